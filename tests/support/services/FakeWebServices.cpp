/*
 * Serves the token, sign-up, user-name and user-data routes on an HTTPS test server, each handler
 * answering from one shared account list and settings under one mutex. The constructor routes the
 * token and sign-up paths once and makes the default account, whose data map is the public
 * userData. AddAccount appends further accounts with their own maps, and AddRoutes binds each
 * account's three user routes by reference to its list element. Token either replays a scripted
 * answer or matches the grant against the accounts, and Issue mints numbered tokens, records them
 * and tells the observer. HoldUserName and Release gate the user-name handler through a condition
 * variable.
 */
#include "tests/support/services/FakeWebServices.h"

#include <span>
#include <stdexcept>

#include <json/json.h>

#include "platform/steam/SteamStandin.h"

namespace tdtest {

namespace {

// No indentation gives one-line bodies, and non-ASCII text is written as UTF-8 rather than
// escaped.
std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

}  // namespace

FakeWebServices::FakeWebServices(const std::string& name, const TestCertificates& certificates)
    : name_(name), server_(std::make_unique<HttpsTestServer>(certificates)) {
    server_->Route("GET", "token", [this](const RecordedRequest& r) { return Token(r); });
    server_->Route("POST", "users", [this](const RecordedRequest& r) { return SignUp(r); });
    Account& account = accounts_.emplace_back();
    account.identity = {kDefaultLogin, kDefaultPassword, kDefaultDesktopRefreshToken,
                        kDefaultUserRealId, kDefaultUserName};
    // The default account's data is the public userData, so a test can preset and read it
    // directly.
    account.data = &userData;
    AddRoutes(account);
}

FakeWebServices::~FakeWebServices() {
    // Releasing first wakes any user-name handler waiting on the hold, so none is left blocked
    // while the server stops.
    Release();
    server_->Stop();
}

std::string FakeWebServices::Address() const {
    return "127.0.0.1:" + std::to_string(server_->GetPort());
}

std::string FakeWebServices::UserPath(uint64_t userRealId) {
    return "users/" + std::to_string(userRealId);
}

std::string FakeWebServices::UserDataPath(uint64_t userRealId) {
    return UserPath(userRealId) + "/clients/" + kServicesClientId + "/properties";
}

// Any one of login, refresh token or id equal to a known account's throws before anything is
// added, so each lookup by these finds one account.
void FakeWebServices::AddAccount(const ServiceAccount& account) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Account& known : accounts_) {
        if (known.identity.login == account.login ||
            known.identity.refreshToken == account.refreshToken ||
            known.identity.userRealId == account.userRealId) {
            throw std::invalid_argument("the account's login, refresh token or id is taken");
        }
    }
    Account& added = accounts_.emplace_back();
    added.identity = account;
    // ownData lives in the list element, and list elements never move as others are added, so this
    // pointer and the routes' references stay valid.
    added.data = &added.ownData;
    AddRoutes(added);
}

void FakeWebServices::AddRoutes(Account& account) {
    const uint64_t id = account.identity.userRealId;
    server_->Route("GET", UserPath(id),
                   [this, &account](const RecordedRequest&) { return UserName(account); });
    server_->Route("GET", UserDataPath(id),
                   [this, &account](const RecordedRequest&) { return UserDataGet(account); });
    server_->Route("POST", UserDataPath(id),
                   [this, &account](const RecordedRequest& r) { return UserDataSet(account, r); });
}

// Returns a copy taken under the lock; an unknown id gives an empty map, the same as an account
// with no data.
std::map<std::string, std::string> FakeWebServices::UserDataOf(uint64_t userRealId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Account& account : accounts_) {
        if (account.identity.userRealId == userRealId) return *account.data;
    }
    return {};
}

// Resets the cursor so that a new script starts from its first answer.
void FakeWebServices::ScriptToken(std::vector<ScriptedResponse> responses) {
    std::lock_guard<std::mutex> lock(mutex_);
    tokenScript_ = std::move(responses);
    tokenScriptNext_ = 0;
}

void FakeWebServices::SetSteamTicketSecret(std::vector<uint8_t> secret) {
    std::lock_guard<std::mutex> lock(mutex_);
    steamTicketSecret = std::move(secret);
}

void FakeWebServices::HoldUserName() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
}

// Clears the hold and wakes every waiting user-name handler; without a hold it only clears the
// flag.
void FakeWebServices::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    released_.notify_all();
}

// Counts exact method and path matches among the server's recorded requests, with paths as
// UserPath and UserDataPath build them.
size_t FakeWebServices::Count(const std::string& method, const std::string& path) const {
    size_t n = 0;
    for (const RecordedRequest& r : server_->GetRequests()) {
        if (r.method == method && r.path == path) ++n;
    }
    return n;
}

std::vector<std::string> FakeWebServices::RequestLines() const {
    std::vector<std::string> lines;
    for (const RecordedRequest& r : server_->GetRequests())
        lines.push_back(r.method + " " + r.path);
    return lines;
}

void FakeWebServices::SetTokenObserver(TokenObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    tokenObserver_ = std::move(observer);
}

std::vector<std::string> FakeWebServices::Issued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return issued_;
}

// Checks run in this order: a script overrides everything, then the client id and secret, then the
// Steam ticket grant, then password and refresh-token grants.
ScriptedResponse FakeWebServices::Token(const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tokenScript_.empty()) {
        // With script {A, B}: the first request gets A and the cursor moves to 1; the next gets B
        // and, since 1 + 1 is not below 2, the cursor stays, so B repeats.
        const ScriptedResponse response = tokenScript_[tokenScriptNext_];
        if (tokenScriptNext_ + 1 < tokenScript_.size()) ++tokenScriptNext_;
        return response;
    }
    if (r.Query("client_id") != kServicesClientId ||
        r.Query("client_secret") != kServicesClientSecret) {
        return ScriptedResponse::Json(401, R"({"error":"invalid_client"})");
    }
    const std::string grant = r.Query("grant_type");
    if (grant == "steam_ticket") {
        const std::string ticket = r.Query("steam_ticket");
        const bool known =
            steamTicketSecret.empty()
                ? ticket == kDefaultSteamTicket
                : steamstub::checkTicket(
                      std::span(reinterpret_cast<const uint8_t*>(ticket.data()), ticket.size()),
                      steamTicketSecret)
                      .has_value();
        if (!known) return ScriptedResponse::Json(401, R"({"error":"invalid_grant"})");
        // An unknown account answers 404 with the registration token that the sign-up route then
        // requires.
        if (!accountExists) {
            return ScriptedResponse::Json(404, std::string(R"({"steam_registration_token":")") +
                                                   kDefaultRegistrationToken + "\"}");
        }
        // A Steam ticket always signs in the front account, which the constructor made the default
        // one.
        return Issue(accounts_.front());
    }
    for (const Account& account : accounts_) {
        // Password grants compare login and password, refresh-token grants the refresh token; any
        // other grant matches no account and falls through to 401.
        const bool match = grant == "password"
                               ? r.Query("username") == account.identity.login &&
                                     r.Query("password") == account.identity.password
                               : grant == "refresh_token" &&
                                     r.Query("refresh_token") == account.identity.refreshToken;
        if (match) return Issue(account);
    }
    return ScriptedResponse::Json(401, R"({"error":"invalid_grant"})");
}

// Runs with mutex_ held by Token, observer included; serial_ rises per issue, so the third issue
// under name "X" gives "X-ACCESS-3-SECRET" and "X-REFRESH-3-SECRET".
ScriptedResponse FakeWebServices::Issue(const Account& account) {
    ++serial_;
    const std::string access = name_ + "-ACCESS-" + std::to_string(serial_) + "-SECRET";
    const std::string refresh = name_ + "-REFRESH-" + std::to_string(serial_) + "-SECRET";
    issued_.push_back(access);
    issued_.push_back(refresh);
    if (tokenObserver_) tokenObserver_(access, account.identity.userRealId);
    return ScriptedResponse::Json(200, "{\"access_token\":\"" + access + "\",\"refresh_token\":\"" +
                                           refresh + "\",\"expires_in\":3600,\"user_id\":\"" +
                                           std::to_string(account.identity.userRealId) + "\"}");
}

ScriptedResponse FakeWebServices::SignUp(const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (r.Header("Authorization") !=
        std::string("SteamRegistrationToken ") + kDefaultRegistrationToken) {
        return ScriptedResponse::Json(401, R"({"error":"invalid_token"})");
    }
    // A 2xx or 409 status with signUpCreatesAccount set makes later Steam ticket grants succeed;
    // e.g. 500 leaves accountExists as it was.
    if ((signUpStatus / 100 == 2 || signUpStatus == 409) && signUpCreatesAccount) {
        accountExists = true;
    }
    return ScriptedResponse::Json(signUpStatus, "{}");
}

ScriptedResponse FakeWebServices::UserName(const Account& account) {
    // Counted before taking the lock, so a held request shows in userNameArrivals while it waits.
    ++userNameArrivals;
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for drops the lock while waiting, so other routes and Release can run; after 20 seconds
    // it answers even with the hold still set.
    released_.wait_for(lock, std::chrono::seconds(20), [this] { return !hold_; });
    if (userNameStatus != 200) return ScriptedResponse::Json(userNameStatus, "{}");
    Json::Value body;
    body["user_id"] = std::to_string(account.identity.userRealId);
    body["username"] = account.identity.userName;
    return ScriptedResponse::Json(200, Compact(body));
}

ScriptedResponse FakeWebServices::UserDataGet(const Account& account) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (userDataGetStatus != 200) return ScriptedResponse::Json(userDataGetStatus, "{}");
    Json::Value body(Json::objectValue);
    // e.g. stored {"lang": "en"} gives the body {"lang":{"value":"en"}}.
    for (const auto& [name, value] : *account.data) body[name]["value"] = value;
    return ScriptedResponse::Json(200, Compact(body));
}

ScriptedResponse FakeWebServices::UserDataSet(Account& account, const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A non-2xx status is returned without reading the body or storing; any 2xx stores and is
    // echoed back.
    if (userDataSetStatus / 100 != 2) return ScriptedResponse::Json(userDataSetStatus, "{}");
    // An accepted upload: {"name":{"value":"text"}} sets, {"name":null} deletes.
    Json::Value body;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // A body that is not valid JSON or not an object answers 400 and changes nothing.
    if (!reader->parse(r.body.data(), r.body.data() + r.body.size(), &body, &errors) ||
        !body.isObject()) {
        return ScriptedResponse::Json(400, R"({"error":"invalid_body"})");
    }
    for (const std::string& name : body.getMemberNames()) {
        const Json::Value& entry = body[name];
        // Entries that are neither null nor an object with a string value are skipped; the body's
        // other entries still apply.
        if (entry.isNull()) {
            account.data->erase(name);
        } else if (entry.isObject() && entry["value"].isString()) {
            (*account.data)[name] = entry["value"].asString();
        }
    }
    return ScriptedResponse::Json(userDataSetStatus, "{}");
}

}  // namespace tdtest
