/*
 * Runs HTTP requests through libcurl on worker threads and hands their results back on the
 * processing thread. SendRequest stamps a request and queues its RequestContext under mutex_. A
 * worker in WorkerLoop takes the context, borrows a pooled easy handle for its endpoint, runs the
 * transfer on the worker's own multi handle and moves the context to the completed list.
 * ProcessData swaps that list out and logs each result with secrets redacted. It then calls the
 * listener, or queues the context again when the request allows a resend. inFlight_ counts a
 * context from SendRequest until delivery and drives GetQuietTime.
 */
#include "ZentraPeer/Source/Backend/Http/HttpClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "VyxUtils/Source/Logging/ILoggerOutput.h"
#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/StringFormat.h"
#include "VyxUtils/Source/base/Time.h"
#include "ZentraPeer/Source/Backend/RandomGenerator.h"

namespace vyx {

namespace {

constexpr const char* kRedacted = "(redacted)";

// Query parameters and JSON members whose values are secrets, or personal: the
// user name is the sign-in login or the player's store persona name.
const char* const kSecretNames[] = {"client_secret", "password",     "refresh_token",
                                    "access_token",  "steam_ticket", "steam_registration_token",
                                    "username"};

// The match is exact and case-sensitive, so "Password" or "client_secret_old" are not treated as
// secret.
bool IsSecretName(const std::string& name) {
    for (const char* secret : kSecretNames) {
        if (name == secret) return true;
    }
    return false;
}

// libcurl's global initialisation, held while any client lives.
std::mutex g_globalInitMutex;
// A reference count under g_globalInitMutex: the first client's constructor calls
// curl_global_init, and the last client's destructor calls curl_global_cleanup.
int g_globalInitCount = 0;

std::string Now() {
    // HTTP-date text from the process-wide time provider, used for the X-Schedule-Time,
    // X-Send-Time and X-Receive-Time stamps.
    return TimeProvider::GetInstance()->GetTime().ToHttpDate();
}

// A cut-off first line of a request: "METHOD /", the method in capitals.
bool LooksLikeRequestLine(const std::string& line) {
    // Needs at least one capital letter followed by " /": "GET /a" qualifies, while "get /a" and
    // "GET" do not.
    size_t i = 0;
    while (i < line.size() && line[i] >= 'A' && line[i] <= 'Z') ++i;
    return i > 0 && i + 1 < line.size() && line[i] == ' ' && line[i + 1] == '/';
}

bool StartsWithNoCase(const std::string& text, size_t position, const char* prefix) {
    // Only the text is lower-cased, so the prefix must be written in lower case. The position must
    // not exceed the text's size.
    const size_t length = std::strlen(prefix);
    if (text.size() - position < length) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[position + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// Replaces the values of secret parameters in a query string ("a=1&b=2").
std::string RedactQuery(const std::string& query) {
    // Walks the items between '&' characters, copying an item without '=' or with a non-secret
    // name unchanged. For example, "a=1&password=x" becomes "a=1&password=(redacted)".
    std::string out;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        const size_t equals = item.find('=');
        if (!out.empty() || start != 0) out += '&';
        if (equals != std::string::npos && IsSecretName(item.substr(0, equals))) {
            out += item.substr(0, equals + 1) + kRedacted;
        } else {
            out += item;
        }
        // The loop ends here rather than at its test, so a trailing '&' yields one last empty item
        // and the text is rebuilt exactly.
        if (end == query.size()) break;
        start = end + 1;
    }
    return out;
}

// Replaces the string values of secret members in JSON text.
std::string RedactJsonMembers(const std::string& text) {
    // This is a text scan, not a JSON parse. For each secret name it finds the quoted key, skips
    // whitespace, and requires ':' and then an opening quote. It then replaces everything up to
    // the closing quote that is not escaped. Values that are not strings, such as numbers or null,
    // are left as they are.
    std::string out = text;
    for (const char* secret : kSecretNames) {
        const std::string key = std::string("\"") + secret + "\"";
        size_t position = 0;
        while ((position = out.find(key, position)) != std::string::npos) {
            size_t cursor = position + key.size();
            while (cursor < out.size() && (out[cursor] == ' ' || out[cursor] == '\t' ||
                                           out[cursor] == '\r' || out[cursor] == '\n')) {
                ++cursor;
            }
            // A match not followed by ':' is skipped, for example a string value that equals a
            // secret name. The search then goes on after it.
            if (cursor >= out.size() || out[cursor] != ':') {
                position = cursor;
                continue;
            }
            ++cursor;
            while (cursor < out.size() && (out[cursor] == ' ' || out[cursor] == '\t' ||
                                           out[cursor] == '\r' || out[cursor] == '\n')) {
                ++cursor;
            }
            if (cursor >= out.size() || out[cursor] != '"') {
                position = cursor;
                continue;
            }
            const size_t valueStart = cursor + 1;
            size_t valueEnd = valueStart;
            while (valueEnd < out.size() && out[valueEnd] != '"') {
                // A backslash skips the character after it, so an escaped quote inside the value
                // does not end it.
                valueEnd += out[valueEnd] == '\\' ? 2 : 1;
            }
            // An escape at the very end can step past the text. The clamp keeps replace inside it,
            // so an unterminated value is redacted up to the end.
            valueEnd = std::min(valueEnd, out.size());
            out.replace(valueStart, valueEnd - valueStart, kRedacted);
            // The scan resumes after the inserted marker, so the marker itself is never scanned
            // again.
            position = valueStart + std::strlen(kRedacted);
        }
    }
    return out;
}

}  // namespace

// ---- callbacks ----

struct HttpClientCallbacks {
    // Refuses the chunk (which ends the transfer with CURLE_WRITE_ERROR) when
    // it would take the body past the limit.
    static size_t Write(char* data, size_t size, size_t count, void* user) {
        // libcurl passes size*count bytes per call. The test subtracts instead of adding, so it
        // cannot overflow while the body stays within bodyLimit. For example, with a limit of 100,
        // a body of 90 and a chunk of 20, the chunk is refused. The flag then lets Deliver fail
        // the request without resending it.
        auto* context = static_cast<HttpClient::RequestContext*>(user);
        const size_t length = size * count;
        std::string& body = context->response.GetBody();
        if (length > context->bodyLimit - body.size()) {
            context->bodyLimitReached = true;
            return 0;
        }
        body.append(data, length);
        return length;
    }

    static void KeepTraffic(HttpClient::RequestContext& context, const char* data, size_t size) {
        // room is the cap minus what is already kept, and never below zero. For example, with a
        // cap of 1000 and 990 bytes kept, a 30-byte chunk keeps 10 bytes and adds 20 to
        // trafficDropped, which Deliver reports as cut.
        const size_t room =
            HttpClient::kMaxTrafficBytesPerAttempt -
            std::min(context.traffic.size(), HttpClient::kMaxTrafficBytesPerAttempt);
        const size_t kept = std::min(room, size);
        context.traffic.append(data, kept);
        context.trafficDropped += size - kept;
    }

    static size_t Header(char* data, size_t size, size_t count, void* user) {
        // Each header line arrives on its own, including the status line and the empty line that
        // ends the headers. Lines that ParseHeaderLine refuses are dropped but still acknowledged
        // with their full length, because libcurl aborts the transfer on any other return value.
        auto* context = static_cast<HttpClient::RequestContext*>(user);
        const size_t length = size * count;
        std::string name;
        std::string value;
        if (HttpClient::ParseHeaderLine(std::string(data, length), name, value)) {
            context->response.GetHeaders().emplace(std::move(name), std::move(value));
        }
        return length;
    }

    static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        // Only header and body data, in either direction, are kept; libcurl's informational text
        // and TLS data are ignored. libcurl requires the callback to return 0.
        auto* context = static_cast<HttpClient::RequestContext*>(user);
        switch (type) {
            case CURLINFO_HEADER_IN:
            case CURLINFO_HEADER_OUT:
            case CURLINFO_DATA_IN:
            case CURLINFO_DATA_OUT:
                KeepTraffic(*context, data, size);
                // A synthetic X-Receive-Time line follows the first incoming header chunk of an
                // attempt, so the logged traffic shows when the answer began to arrive.
                if (type == CURLINFO_HEADER_IN && !context->receiveTimeWritten) {
                    context->receiveTimeWritten = true;
                    const std::string line = "X-Receive-Time: " + Now() + "\r\n";
                    KeepTraffic(*context, line.data(), line.size());
                }
                break;
            default:
                break;
        }
        return 0;
    }

    // Adds the extra CAs to the trust store libcurl has already filled with
    // the system's CAs.
    static CURLcode SslContext(CURL*, void* sslContext, void* user) {
        // libcurl calls this before each TLS handshake. Any error the additions leave on OpenSSL's
        // error queue is cleared, and the handshake goes on with whatever was added.
        auto* client = static_cast<HttpClient*>(user);
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
        for (X509* certificate : client->extraCas_) X509_STORE_add_cert(store, certificate);
        ERR_clear_error();
        return CURLE_OK;
    }
};

// ---- settings ----

HttpClientSettings HttpClientSettings::FromLookup(
    const std::function<std::optional<std::string>(const std::string&)>& lookup) {
    HttpClientSettings s;
    // The path is taken as given. An empty value later means no extra CAs, as LoadExtraCas shows.
    if (std::optional<std::string> file = lookup("ZENTRA_EXTRA_CA_FILE")) s.extraCaFile = *file;
    if (std::optional<std::string> text = lookup("ZENTRA_HTTP_MAX_BODY_BYTES")) {
        // Decimal digits only; more than ten of them are beyond the largest value.
        if (!text->empty() && text->size() <= 10 &&
            text->find_first_not_of("0123456789") == std::string::npos) {
            const uint64_t value = std::stoull(*text);
            if (value >= kMinMaxBodyBytes && value <= kMaxMaxBodyBytes) s.maxBodyBytes = value;
        }
    }
    return s;
}

const HttpClientSettings& HttpClientSettings::FromEnvironment() {
    // A function-local static: the variables are read once, on the first call, and later changes
    // are not seen.
    static const HttpClientSettings settings =
        FromLookup([](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            if (value == nullptr) return std::nullopt;
            return std::string(value);
        });
    return settings;
}

// ---- contexts ----

HttpClient::EndpointContext::~EndpointContext() {
    // Only idle handles are in this pool, because a worker removes a handle while using it and
    // puts it back afterwards.
    for (CURL* handle : handles) curl_easy_cleanup(handle);
}

void HttpClient::RequestContext::ResetForResend() {
    // Clears everything from the finished attempt except the request, its listener and the traffic
    // already logged. The resent attempt therefore starts fresh, while its log still repeats the
    // earlier attempts.
    response = HttpResponse();
    traffic.clear();
    trafficDropped = 0;
    receiveTimeWritten = false;
    bodyLimitReached = false;
    result = 0;
    total = nameLookup = tcpConnect = sslHandshake = requestProcessing = 0;
    address.clear();
}

// ---- client ----

HttpClient::HttpClient(const std::shared_ptr<ILoggerRoot>& loggerRoot,
                       IDataProcessorManager* manager, const HttpClientSettings& settings)
    : SelfRegisteringDataProcessor(manager),
      logger_("HttpClient", loggerRoot),
      trafficLogger_("HttpClientTraffic", loggerRoot),
      settings_(settings) {
    // Raw traffic reaches only outputs at DEBUG or below; without one,
    // libcurl is spared collecting it.
    for (const LoggerOutputPtr& output : loggerRoot->GetOutputs()) {
        if (output && output->GetLevel() <= LOG_LEVEL_DEBUG) collectTraffic_ = true;
    }
    {
        std::lock_guard<std::mutex> lock(g_globalInitMutex);
        // Only the first client initialises libcurl. If that throws, the count stays 0, so the
        // next client tries again.
        if (g_globalInitCount == 0 && curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
            throw RuntimeError("curl global initialization failed");
        }
        ++g_globalInitCount;
    }
    LoadExtraCas();
}

HttpClient::~HttpClient() {
    // Stop wakes the workers so they leave their loops at their next wait. The queued contexts are
    // then dropped without any listener being called.
    Stop();
    // Dropped outside the lock: releasing a listener runs its destructor.
    RequestList pending;
    RequestList completed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending.swap(pendingRequests_);
        completed.swap(completedRequests_);
    }
    pending.clear();
    completed.clear();
    // The pooled easy handles are freed by the destructor of each EndpointContext.
    endpointContexts_.clear();
    // The extra CAs are freed only here, because SslContext reads extraCas_ during handshakes.
    for (X509* certificate : extraCas_) X509_free(certificate);
    std::lock_guard<std::mutex> lock(g_globalInitMutex);
    if (--g_globalInitCount == 0) curl_global_cleanup();
}

void HttpClient::LoadExtraCas() {
    if (settings_.extraCaFile.empty()) return;
    BIO* bio = BIO_new_file(settings_.extraCaFile.c_str(), "r");
    if (bio == nullptr) {
        logger_.Error("Cannot read the extra CA file '%s'", settings_.extraCaFile.c_str());
        ERR_clear_error();
        return;
    }
    // Certificates are read until the first failure, which at the end of the file is the normal
    // way out. The error that failure leaves on the queue is cleared below.
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        extraCas_.push_back(certificate);
    }
    BIO_free(bio);
    ERR_clear_error();
    // A readable file that holds no certificate is only logged. Requests then use libcurl's
    // default trust store alone, because SslContext is never installed.
    if (extraCas_.empty()) {
        logger_.Error("No certificate in the extra CA file '%s'", settings_.extraCaFile.c_str());
    }
}

void HttpClient::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unlike Shutdown, Stop lets a transfer in progress finish. The worker then leaves its loop at
    // its next check, and requests still queued are never started.
    if (running_) {
        running_ = false;
        condition_.notify_all();
    }
}

void HttpClient::Shutdown() {
    // Run reads aborting_ between polls without taking the lock, so it is set first. Each running
    // transfer then ends as CURLE_ABORTED_BY_CALLBACK and is dropped at delivery.
    aborting_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    condition_.notify_all();
    // A wake-up is kept until the next wait, so a worker between its check
    // of the flag and its wait still returns at once.
    for (CURLM* multi : workerMultis_) curl_multi_wakeup(multi);
}

void HttpClient::SendRequest(HttpRequest& request,
                             const std::shared_ptr<IResponseListener>& listener) {
    // Stamped when queued. X-Send-Time is added as each attempt starts, so the two stamps show how
    // long the request waited.
    request.ReplaceHeader("X-Schedule-Time", Now());
    if (request.GetVersion() == HttpMessage::HTTP_1_0) {
        // HTTP/1.0 closes the connection after each answer unless asked otherwise, so this header
        // lets the pooled connection be used again.
        request.ReplaceHeader("Connection", "keep-alive");
    }
    auto context = std::make_unique<RequestContext>();
    context->request = request;
    context->listener = listener;
    // Counted before the request is queued, so GetQuietTime never reports idle while this request
    // exists.
    inFlight_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    pendingRequests_.push_back(std::move(context));
    // The idle spin in WorkerLoop watches enqueued_, so a request sent just after an answer is
    // picked up without a wake-up.
    enqueued_.fetch_add(1, std::memory_order_release);
    condition_.notify_one();
}

void HttpClient::WorkerLoop() {
    // The worker's transfers run on its own multi handle, which keeps its
    // connections for the next transfer and lets Shutdown interrupt a wait.
    CURLM* multi = curl_multi_init();
    std::unique_lock<std::mutex> lock(mutex_);
    // A worker whose multi handle could not be made still takes requests, but Run fails each of
    // its transfers as CURLE_OUT_OF_MEMORY.
    if (multi != nullptr) workerMultis_.push_back(multi);
    for (;;) {
        // The flag is read under the lock the stopper takes, so a stop can
        // neither be missed nor race with the wait.
        condition_.wait(lock, [this] { return !running_ || !pendingRequests_.empty(); });
        // A stop wins over pending work: requests still queued stay queued until the destructor
        // drops them.
        if (!running_) break;
        std::unique_ptr<RequestContext> context = std::move(pendingRequests_.front());
        pendingRequests_.pop_front();
        // Idle easy handles are pooled per endpoint. The first request to an endpoint creates its
        // empty entry.
        EndpointContext& endpoint = endpointContexts_[context->request.GetEndpoint()];
        CURL* handle = nullptr;
        if (!endpoint.handles.empty()) {
            handle = endpoint.handles.front();
            endpoint.handles.pop_front();
        }
        lock.unlock();
        if (handle != nullptr) {
            // curl_easy_reset clears every option from the previous request, so Perform sets
            // everything it needs again.
            curl_easy_reset(handle);
        } else {
            // The result may be null; Perform then fails the attempt as
            // CURLE_BAD_FUNCTION_ARGUMENT.
            handle = curl_easy_init();
        }
        try {
            Perform(*context, handle, multi);
        } catch (...) {
            // Nothing may leave the worker's loop; the attempt counts as a
            // transport failure and is resent like one.
            context->result = CURLE_OUT_OF_MEMORY;
        }
        lock.lock();
        // A handle that could not be created is never pooled.
        if (handle != nullptr) endpoint.handles.push_back(handle);
        completedRequests_.push_back(std::move(context));
        completedCount_.fetch_add(1, std::memory_order_release);
        if (pendingRequests_.empty()) {
            // Callers often send the next request as soon as they have the
            // answer to the previous one: stay awake briefly, so that it
            // costs no sleep and wake-up of this thread.
            const uint64_t seen = enqueued_.load(std::memory_order_acquire);
            lock.unlock();
            const auto deadline = std::chrono::steady_clock::now() + kIdleSpin;
            while (enqueued_.load(std::memory_order_acquire) == seen &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            lock.lock();
        }
    }
    if (multi != nullptr) {
        // The multi handle is unregistered before it is cleaned up, so Shutdown never wakes a
        // freed handle.
        workerMultis_.erase(std::find(workerMultis_.begin(), workerMultis_.end(), multi));
    }
    lock.unlock();
    if (multi != nullptr) curl_multi_cleanup(multi);
}

std::string HttpClient::Escape(const std::string& text) {
    // Percent-encodes every byte except letters, digits and "-._~". It works byte by byte, so
    // UTF-8 text stays intact. For example, "a b/é" becomes "a%20b%2F%C3%A9".
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string HttpClient::BuildUrl(HttpRequest& request) {
    const ServiceEndpoint& endpoint = request.GetEndpoint();
    std::string url = endpoint.secure ? "https" : "http";
    url += "://";
    url += endpoint.host;
    if (endpoint.port != 0) {
        url += ':';
        url += std::to_string(endpoint.port);
    }
    // The path is added as given, without escaping, after a single '/'.
    url += "/";
    url += request.GetPath();
    // Each call sets a fresh random _vyx_request_id on the request itself, so every attempt,
    // resends included, carries its own id. Because that parameter is always present, the '?' is
    // always written.
    const uint64_t id =
        zentra::common::RandomGenerator::Draw64(0, std::numeric_limits<uint64_t>::max() - 1);
    request.ReplaceQueryParameter("_vyx_request_id",
                                  FormatString("%llx", static_cast<unsigned long long>(id)));
    url += "?";
    bool first = true;
    for (const auto& [name, value] : request.GetQueryParameters()) {
        if (!first) url += "&";
        first = false;
        url += Escape(name);
        // A parameter with an empty value is written as its bare name, for example "flag" rather
        // than "flag=".
        if (!value.empty()) {
            url += '=';
            url += Escape(value);
        }
    }
    return url;
}

std::string HttpClient::RedactUrl(const std::string& url) {
    // Only the query part is redacted; scheme, host and path are logged as they are.
    const size_t question = url.find('?');
    if (question == std::string::npos) return url;
    return url.substr(0, question + 1) + RedactQuery(url.substr(question + 1));
}

std::string HttpClient::RedactTraffic(const std::string& traffic) {
    // Works line by line: Authorization values are replaced and the queries of request lines are
    // redacted. Secret JSON members anywhere in the text are redacted last.
    std::string out;
    out.reserve(traffic.size());
    size_t start = 0;
    while (start < traffic.size()) {
        size_t end = traffic.find('\n', start);
        end = end == std::string::npos ? traffic.size() : end + 1;
        std::string line = traffic.substr(start, end - start);
        // The traffic may be cut anywhere: its last line can be unfinished.
        const bool unfinished = end == traffic.size() && line.back() != '\n';
        if (StartsWithNoCase(line, 0, "authorization:")) {
            // Keeps the header name as sent ("authorization:" is 14 characters) and the line's own
            // ending. A line that was cut off gets "\n" added.
            line = line.substr(0, 14) + " " + kRedacted +
                   (line.size() >= 2 && line[line.size() - 2] == '\r' ? "\r\n" : "\n");
        } else {
            // A request line: "METHOD /path?query HTTP/1.1".
            const size_t question = line.find('?');
            size_t version = line.rfind(" HTTP/");
            // A request line cut off before its " HTTP/" part is still redacted up to the cut, as
            // long as it looks like "METHOD /".
            if (version == std::string::npos && unfinished && LooksLikeRequestLine(line)) {
                version = line.size();
            }
            if (question != std::string::npos && version != std::string::npos &&
                question < version && line.find(' ') < question) {
                line = line.substr(0, question + 1) +
                       RedactQuery(line.substr(question + 1, version - question - 1)) +
                       line.substr(version);
            }
        }
        out += line;
        start = end;
    }
    return RedactJsonMembers(out);
}

bool HttpClient::ParseHeaderLine(const std::string& line, std::string& name, std::string& value) {
    return SplitHeaderLine(line, name, value);
}

void HttpClient::Perform(RequestContext& context, CURL* handle, CURLM* multi) {
    HttpRequest& request = context.request;
    // BuildUrl writes the request id into the request, so each attempt's URL differs. The URL is
    // kept in the context for the log.
    context.address = BuildUrl(request);
    request.ReplaceHeader("X-Send-Time", Now());
    // A missing handle still gets a URL and a send time, so its failure is logged with an address.
    // The failure then goes through Deliver like any transport failure, resends included.
    if (handle == nullptr) {
        context.result = CURLE_BAD_FUNCTION_ARGUMENT;
        return;
    }

    // Needed when libcurl runs on several threads, so that it uses no signals for its time-outs.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (request.GetVersion() == HttpMessage::HTTP_1_0) {
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    } else if (request.GetVersion() == HttpMessage::HTTP_1_1) {
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    }
    switch (request.GetMethod()) {
        case HttpRequest::GET:
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            break;
        case HttpRequest::HEAD:
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "HEAD");
            break;
        case HttpRequest::POST:
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            break;
        case HttpRequest::PUT:
            // PUT is sent as a POST with its method name replaced, so its body goes out through
            // the same POSTFIELDS path.
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
            break;
        case HttpRequest::DELETE:
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
    }
    curl_easy_setopt(handle, CURLOPT_URL, context.address.c_str());

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.GetHeaders()) {
        // A failed append keeps the list built so far, so the request goes out with the headers
        // added before the failure rather than with none.
        curl_slist* next = curl_slist_append(headers, (name + ": " + value).c_str());
        if (next != nullptr) headers = next;
    }
    // An empty list, which is null, sends only libcurl's own headers.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    if (request.GetMethod() == HttpRequest::POST || request.GetMethod() == HttpRequest::PUT) {
        // libcurl keeps a pointer to the body and does not copy it, so the body must stay
        // unchanged until Run returns. Run returns only after the transfer has ended.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE,
                         static_cast<long>(request.GetBody().size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.GetBody().data());
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpClientCallbacks::Write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HttpClientCallbacks::Header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &context);
    // A limit of 0 means the receive speed is not limited.
    if (request.GetReceiveSpeedLimit() != 0) {
        curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE,
                         static_cast<curl_off_t>(request.GetReceiveSpeedLimit()));
    }
    // A declared length past the limit fails the transfer before its body
    // (CURLE_FILESIZE_EXCEEDED); the write callback enforces the limit on
    // what actually arrives.
    context.bodyLimit = settings_.maxBodyBytes;
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(settings_.maxBodyBytes));
    // Redirects are bounded and stay on HTTP(S); after an HTTPS request only
    // on HTTPS, so that no answer comes over plain HTTP in its place.
    const char* protocols = request.GetEndpoint().secure ? "https" : "http,https";
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // Peer and host-name checks are on for every transfer, and TLS 1.2 is the lowest version
    // allowed.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // The callback is installed only when extra CAs were loaded; otherwise libcurl's default trust
    // store is used alone.
    if (!extraCas_.empty()) {
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &HttpClientCallbacks::SslContext);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, this);
    }
    if (collectTraffic_) {
        // The debug callback is only called in verbose mode, so both are set together.
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &HttpClientCallbacks::Debug);
        curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &context);
    }

    context.result = Run(context, handle, multi);
    // This lets Deliver treat a declared oversized length like an oversized body that arrived: the
    // request fails without resends.
    if (context.result == CURLE_FILESIZE_EXCEEDED) context.bodyLimitReached = true;

    double connect = 0;
    double appConnect = 0;
    curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME, &context.total);
    curl_easy_getinfo(handle, CURLINFO_NAMELOOKUP_TIME, &context.nameLookup);
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME, &connect);
    curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME, &appConnect);
    // libcurl's times all count from the start, so each phase is a difference. For example, lookup
    // 0.02 s, connect 0.05 s, TLS 0.15 s and total 0.40 s give tcpConnect 0.03 s, sslHandshake
    // 0.10 s and requestProcessing 0.25 s. Plain HTTP has no TLS time, so the processing phase is
    // counted from the connect instead.
    context.tcpConnect = connect - context.nameLookup;
    if (appConnect > 0) {
        context.sslHandshake = appConnect - connect;
        context.requestProcessing = context.total - appConnect;
    } else {
        context.sslHandshake = 0;
        context.requestProcessing = context.total - connect;
    }
    // The status code is read only on success; a failed attempt keeps the empty response set by
    // ResetForResend or by construction.
    if (context.result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        context.response.SetStatusCode(static_cast<int>(status));
    }
    // The list is freed only now, because libcurl uses it for the whole transfer.
    curl_slist_free_all(headers);
}

// Drives one transfer on the worker's multi handle until it finishes, fails, is aborted or passes
// its deadline. It returns a CURLcode as an int, and the -1 used as "no result yet" never leaves
// the function.
int HttpClient::Run(RequestContext& context, CURL* handle, CURLM* multi) {
    if (multi == nullptr || curl_multi_add_handle(multi, handle) != CURLM_OK) {
        return CURLE_OUT_OF_MEMORY;
    }
    ITimeProvider* clock = TimeProvider::GetInstance();
    // Another clock than the system's (a test's) may be moved at any moment:
    // look at it often rather than sleeping through the time-out.
    const bool systemClock = clock == TimeProvider::GetSystemInstance();
    TimePoint deadline;  // not set: no time-out
    if (context.request.GetTimeout() > 0) {
        // The time-out counts in units of timeoutUnitMilliseconds. For example, a time-out of 5
        // with 1000 ms units sets a deadline 5 s after the start. A time-out of 0 means no
        // deadline.
        deadline = clock->GetTime() + TimeInterval::FromMilliseconds(
                                          static_cast<uint64_t>(context.request.GetTimeout()) *
                                          static_cast<uint64_t>(settings_.timeoutUnitMilliseconds));
    }
    int result = -1;
    while (result < 0) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        int left = 0;
        // All messages are drained, but only the message for this transfer's handle sets the
        // result.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
            }
        }
        if (result >= 0) break;
        if (running == 0) {
            // Nothing left to run, yet no result: count it as a lost answer.
            result = CURLE_RECV_ERROR;
            break;
        }
        // Checked after every poll, which ends early when Shutdown calls curl_multi_wakeup.
        if (aborting_.load(std::memory_order_acquire)) {
            context.aborted = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int waitMilliseconds = 1000;
        if (deadline.IsSet()) {
            const TimePoint now = clock->GetTime();
            if (now >= deadline) {
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // One extra millisecond keeps the last poll from ending just short of the deadline.
            // The wait is at most one second with the system clock, and at most
            // kOtherClockWaitMilliseconds with another clock.
            const uint64_t remaining = (deadline - now).ToMilliseconds() + 1;
            waitMilliseconds = static_cast<int>(
                std::min<uint64_t>(remaining, systemClock ? 1000u : kOtherClockWaitMilliseconds));
        }
        if (curl_multi_poll(multi, nullptr, 0, waitMilliseconds, nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    // Removing an unfinished transfer closes its connection.
    curl_multi_remove_handle(multi, handle);
    return result;
}

std::string HttpClient::StatsText(const RequestContext& c) const {
    return FormatString(
        "total: %3.3f s, nameLookup: %3.3f s, tcpConnect: %3.3f s, sslHandshake: %3.3f s, "
        "requestProcessing: %3.3f s",
        c.total, c.nameLookup, c.tcpConnect, c.sslHandshake, c.requestProcessing);
}

void HttpClient::ProcessData() {
    // Most passes find nothing: look without taking the workers' lock.
    if (completedCount_.load(std::memory_order_acquire) == 0) return;
    RequestList contexts;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        contexts.swap(completedRequests_);
        // The counter is reset together with the swap under the lock. Any later increment by a
        // worker therefore belongs to a context in the new list.
        completedCount_.store(0, std::memory_order_release);
    }
    if (contexts.empty()) return;
    RequestList resends;
    // What Deliver handed over (or dropped) is no longer in flight; what it
    // left or set aside for resending still is.
    const size_t taken = contexts.size();
    try {
        Deliver(contexts, resends);
    } catch (...) {
        // The delivered contexts are those taken, minus those left, minus those set aside for
        // resending. For example, 5 are taken and the third listener throws: 2 are left and none
        // is set aside, so 3 leave inFlight_, the one that threw among them.
        inFlight_.fetch_sub(taken - contexts.size() - resends.size(), std::memory_order_relaxed);
        // A listener threw: what is left is delivered in the next pass.
        std::lock_guard<std::mutex> lock(mutex_);
        completedCount_.fetch_add(contexts.size(), std::memory_order_release);
        // The contexts left go back to the front, ahead of any that completed meanwhile, so they
        // are delivered in their original order.
        completedRequests_.splice(completedRequests_.begin(), contexts);
        // Contexts already set aside for resending are queued even when a listener threw, so none
        // is lost.
        for (auto& context : resends) {
            pendingRequests_.push_back(std::move(context));
            enqueued_.fetch_add(1, std::memory_order_release);
        }
        condition_.notify_all();
        throw;
    }
    // Contexts set aside for resending stay counted as in flight until their next delivery.
    inFlight_.fetch_sub(taken - resends.size(), std::memory_order_relaxed);
    QueueResends(resends);
}

TimeInterval HttpClient::GetQuietTime(TimePoint) const {
    // While any request is in flight, every pass of the processing loop asks for a call without
    // pause.
    return inFlight_.load(std::memory_order_relaxed) == 0 ? NothingPending() : TimeInterval();
}

void HttpClient::Deliver(RequestList& contexts, RequestList& resends) {
    while (!contexts.empty()) {
        std::unique_ptr<RequestContext> context = std::move(contexts.front());
        contexts.pop_front();
        // Cut short by Shutdown: the client is going, nobody hears of it.
        if (context->aborted) continue;
        if (collectTraffic_) {
            // Each attempt's traffic is redacted once and kept; the log
            // repeats the earlier attempts before the new one.
            std::string attempt = RedactTraffic(context->traffic);
            if (context->trafficDropped != 0) {
                // Puts the cut marker on a line of its own.
                if (!attempt.empty() && attempt.back() != '\n') attempt += "\r\n";
                attempt += FormatString("[traffic cut: %llu more bytes not logged]\r\n",
                                        static_cast<unsigned long long>(context->trafficDropped));
            }
            context->loggedTraffic += attempt;
            context->traffic.clear();
            context->trafficDropped = 0;
            // Every attempt writes the whole accumulated log, so the last entry for a request
            // shows all its attempts.
            trafficLogger_.WriteRaw(context->loggedTraffic);
        }
        const std::string address = RedactUrl(context->address);
        const bool failed = context->result != CURLE_OK;
        if (failed) {
            logger_.Warning("Request failed with CURL result %d, curlResultStr '%s', address '%s'",
                            context->result,
                            curl_easy_strerror(static_cast<CURLcode>(context->result)),
                            address.c_str());
        } else if (context->response.IsServerError()) {
            logger_.Warning("Request finished with code %u, address '%s'",
                            static_cast<unsigned>(context->response.GetStatusCode()),
                            address.c_str());
        } else {
            logger_.Debug("Request finished with code %u, address: '%s'",
                          static_cast<unsigned>(context->response.GetStatusCode()),
                          address.c_str());
        }
        // Only transport failures and server-error answers are candidates for resending. Other
        // answers reach the listener as responses.
        if (failed || context->response.IsServerError()) {
            logger_.Warning("Request stats: %s", StatsText(*context).c_str());
            if (failed && context->bodyLimitReached) {
                // The same answer would come again: fail without resends.
                logger_.Warning("Response body exceeds the limit of %llu bytes, address '%s'",
                                static_cast<unsigned long long>(context->bodyLimit),
                                address.c_str());
            } else if (context->request.PrepareResend()) {
                context->ResetForResend();
                resends.push_back(std::move(context));
                continue;
            } else {
                logger_.Trace(
                    "Not scheduling a request for resending in spite of an error: resending not "
                    "desired");
            }
        }
        // Without a listener the result is only logged.
        if (context->listener) {
            if (failed) {
                // A server error that may not be resent still reaches OnResponse, because
                // OnFailure is called only for transport failures.
                context->listener->OnFailure(context->request);
            } else {
                context->listener->OnResponse(context->request, context->response);
            }
        }
    }
}

void HttpClient::QueueResends(RequestList& resends) {
    if (resends.empty()) return;
    // Logged first: the mutex is never held while writing a log line.
    for (size_t i = 0; i < resends.size(); ++i) {
        logger_.Debug("Scheduling a request for resending due to an error");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& context : resends) {
        pendingRequests_.push_back(std::move(context));
        enqueued_.fetch_add(1, std::memory_order_release);
        // One notify per context, so that each queued resend can wake a separate worker.
        condition_.notify_one();
    }
}

}  // namespace vyx
