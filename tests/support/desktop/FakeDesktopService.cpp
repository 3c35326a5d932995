/*
 * Serves the fake desktop service. Start binds a loopback socket and starts Run on a worker
 * thread, which polls the listener and every client, accepts or drops connections as the script
 * says, and passes received bytes to HandleInput. HandleInput cuts out complete frames, records
 * each oseq under mutex_ for the getters, and calls Answer, which writes one framed reply.
 * clients_, held_ and answered_ belong to the worker thread while it runs, and Stop clears the
 * first two only after joining it. stop_ and answerHeld_ are the atomics other threads use to
 * steer the loop.
 */
#include "tests/support/desktop/FakeDesktopService.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZentraProtocols/Source/vyx_pb.pb.h"
#include "ZentraProtocols/Source/zentra_desktop_service.pb.h"

namespace tdtest {

namespace pb = vyx::protocols::pb;
namespace ds = zentra::protocols::desktop_service;

FakeDesktopService::FakeDesktopService(FakeDesktopServiceOptions options)
    : options_(std::move(options)), port_(options_.port) {
    Start();
}

FakeDesktopService::~FakeDesktopService() {
    Stop();
}

void FakeDesktopService::Start() {
    // A second Start while the thread runs does nothing.
    if (thread_.joinable()) return;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(listenFd_);
        throw std::runtime_error(std::string("bind failed: ") + std::strerror(errno));
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    // With port 0 the kernel picked a free port; reading it back makes GetPort report the real
    // one.
    port_ = ntohs(address.sin_port);
    // A bound socket that does not listen refuses connections: the delayed
    // script starts listening only once its delay has passed.
    if (options_.script != DesktopScript::kAcceptAfterDelay) ::listen(listenFd_, 16);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void FakeDesktopService::Stop() {
    // Run checks stop_ on each pass, so it leaves its loop after at most one more 2 ms poll and
    // join returns.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // Client sockets are closed only after join, so the worker never polls or reads an fd closed
    // under it.
    for (Client& client : clients_) ::close(client.fd);
    clients_.clear();
    held_.clear();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

std::vector<std::uint32_t> FakeDesktopService::GetRequestSequences() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sequences_;
}

std::size_t FakeDesktopService::GetRequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sequences_.size();
}

void FakeDesktopService::AnswerHeld() {
    answerHeld_ = true;
}

void FakeDesktopService::Run() {
    const auto started = std::chrono::steady_clock::now();
    bool listening = options_.script != DesktopScript::kAcceptAfterDelay;
    while (!stop_) {
        // acceptDelay is measured from the start of Run, that is, from Start.
        if (!listening && std::chrono::steady_clock::now() - started >= options_.acceptDelay) {
            ::listen(listenFd_, 16);
            listening = true;
        }
        // exchange(false) consumes one AnswerHeld call. Held requests get the refresh-token answer
        // whatever the configured script is.
        if (answerHeld_.exchange(false)) {
            for (const Held& held : held_)
                Answer(held.fd, held.sequence, DesktopScript::kRefreshToken);
            held_.clear();
        }
        std::vector<pollfd> descriptors;
        // A negative fd makes poll ignore the entry, so index 0 stays the listener's slot even
        // while it is not listening, and descriptors[i] matches clients_[i - 1].
        descriptors.push_back({listening ? listenFd_ : -1, POLLIN, 0});
        for (const Client& client : clients_) descriptors.push_back({client.fd, POLLIN, 0});
        // The 2 ms timeout keeps stop_, the accept delay and answerHeld_ checked often; when
        // nothing is ready, or poll fails, the loop starts its next pass.
        if (::poll(descriptors.data(), descriptors.size(), 2) <= 0) continue;
        if (descriptors[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ++accepts_;
                if (options_.script == DesktopScript::kAcceptThenClose) {
                    ::close(fd);
                } else if (options_.script == DesktopScript::kSpeakThenClose) {
                    // Sort 1, type 9, no content.
                    static const char frame[] = {0x00, 0x04, 0x08, 0x01, 0x10, 0x09};
                    ::send(fd, frame, sizeof frame, MSG_NOSIGNAL);
                    ::close(fd);
                } else {
                    // TCP_NODELAY sends each small answer frame at once.
                    const int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    clients_.push_back({fd, {}});
                }
            }
        }
        for (std::size_t i = 1; i < descriptors.size(); ++i) {
            // POLLHUP and POLLERR lead to a recv as well, which then returns 0 or an error and
            // closes the client.
            if (!(descriptors[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Client& client = clients_[i - 1];
            char buffer[4096];
            const ssize_t count = ::recv(client.fd, buffer, sizeof buffer, 0);
            if (count <= 0) {
                ::close(client.fd);
                // fd -1 marks the client for the erase_if below; erasing here would shift clients_
                // against descriptors.
                client.fd = -1;
                continue;
            }
            client.input.append(buffer, static_cast<std::size_t>(count));
            HandleInput(client);
        }
        std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
    }
}

void FakeDesktopService::HandleInput(Client& client) {
    for (;;) {
        if (client.input.size() < 2) return;
        // The length is big-endian: bytes 0x01 0x2c give 256 + 44 = 300.
        const std::size_t length = (static_cast<unsigned char>(client.input[0]) << 8) |
                                   static_cast<unsigned char>(client.input[1]);
        // An incomplete frame stays in input until more bytes arrive.
        if (client.input.size() < 2 + length) return;
        pb::Header header;
        if (!header.ParseFromArray(client.input.data() + 2, static_cast<int>(length))) {
            ::close(client.fd);
            client.fd = -1;
            return;
        }
        // header.size() counts the content bytes after the header. The frame is consumed only once
        // all of them have arrived, and the content itself is never parsed.
        if (client.input.size() < 2 + length + header.size()) return;
        client.input.erase(0, 2 + length + header.size());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Every complete frame is recorded, whatever its sort and type.
            sequences_.push_back(header.oseq());
        }
        if (header.sort() != 1 || header.type() != ds::AUTH_INFO_REQUEST) continue;
        if (options_.script == DesktopScript::kNoAnswer) {
            held_.push_back({client.fd, header.oseq()});
            continue;
        }
        DesktopScript script = options_.script;
        if (script == DesktopScript::kServerErrorOnce) {
            // answered_ counts across connections: the first AUTH_INFO_REQUEST served gets the
            // error, and each later one gets the refresh token.
            script =
                answered_++ == 0 ? DesktopScript::kServerErrorOnce : DesktopScript::kRefreshToken;
        }
        Answer(client.fd, header.oseq(), script);
    }
}

void FakeDesktopService::Answer(int fd, std::uint32_t sequence, DesktopScript script) {
    pb::Header header;
    header.set_sort(1);
    // kWrongType keeps an OK code and valid content, so only the type differs.
    header.set_type(script == DesktopScript::kWrongType ? 2 : ds::AUTH_INFO_RESPONSE);
    header.SetExtension(pb::Response::rseq, sequence);
    std::string content;
    switch (script) {
        case DesktopScript::kNotFound:
            header.SetExtension(pb::Response::code, pb::Response::NOT_FOUND);
            break;
        case DesktopScript::kServerErrorOnce:
            header.SetExtension(pb::Response::code, pb::Response::UNAVAILABLE);
            header.SetExtension(pb::Response::retry_after, options_.retryAfter);
            break;
        case DesktopScript::kMalformedContent:
            header.SetExtension(pb::Response::code, pb::Response::OK);
            content = std::string("\x0a\xff\xff\xff\xff\x0f", 6);
            break;
        case DesktopScript::kUnknownCode:
            // An unknown varint field 101 with value 201 is added and the known code extension
            // stays unset; the content is still a valid AuthInfoResponse.
            header.mutable_unknown_fields()->AddVarint(101, 201);
            [[fallthrough]];
        default: {
            if (script != DesktopScript::kUnknownCode) {
                header.SetExtension(pb::Response::code, pb::Response::OK);
            }
            ds::AuthInfoResponse answer;
            answer.set_refresh_token(options_.refreshToken);
            answer.set_environment_type(static_cast<ds::EnvironmentType>(options_.environment));
            answer.SerializeToString(&content);
            break;
        }
    }
    // size is set only when there is content, so kNotFound sends a header with no size.
    if (!content.empty()) header.set_size(static_cast<std::uint32_t>(content.size()));
    std::string bytes(2, '\0');
    header.AppendToString(&bytes);
    // The two zero bytes reserved first are overwritten with the header length once the header is
    // serialised.
    const std::size_t length = bytes.size() - 2;
    bytes[0] = static_cast<char>(length >> 8);
    bytes[1] = static_cast<char>(length & 0xff);
    bytes += content;
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

}  // namespace tdtest
