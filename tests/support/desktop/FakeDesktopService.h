// A fake local desktop service: listens on 127.0.0.1 (a free port unless one
// is given), reads framed protobuf requests (2-byte big-endian header length,
// vyx_pb Header, content) on a thread of its own and answers each
// AUTH_INFO_REQUEST as its script says. Started by the constructor, stopped
// by Stop or the destructor; it can be started again on the same port to
// play a service restart.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tdtest {

enum class DesktopScript {
    kRefreshToken,      // 200, sort 1, type 4, an AuthInfoResponse
    kNotFound,          // 404, no content
    kMalformedContent,  // 200, sort 1, type 4, bytes that are no AuthInfoResponse
    kNoAnswer,          // reads the request, answers only when AnswerHeld is called
    kAcceptThenClose,   // accepts and closes at once
    kSpeakThenClose,    // accepts, sends one ad-hoc frame of its own and closes
    kAcceptAfterDelay,  // refuses connections until the accept delay has passed, then
                        // answers like kRefreshToken
    kUnknownCode,       // a 2xx code the schema does not list (201), valid content
    kWrongType,         // 200 with type 2
    kServerErrorOnce,   // 503 with retry_after (1 unless set) to the first request,
                        // then like kRefreshToken
};

struct FakeDesktopServiceOptions {
    DesktopScript script = DesktopScript::kRefreshToken;
    std::string refreshToken = "refresh-token-1";
    std::uint32_t environment = 1;
    std::chrono::milliseconds acceptDelay{2000};
    std::uint16_t port = 0;        // 0: a free port
    std::uint32_t retryAfter = 1;  // kServerErrorOnce's retry_after, in seconds
};

class FakeDesktopService {
public:
    explicit FakeDesktopService(FakeDesktopServiceOptions options = {});
    ~FakeDesktopService();

    FakeDesktopService(const FakeDesktopService&) = delete;
    FakeDesktopService& operator=(const FakeDesktopService&) = delete;

    // Closes the listening socket and every connection, and ends the thread.
    void Stop();
    // Binds the same port again (after Stop) and starts serving.
    void Start();

    std::uint16_t GetPort() const { return port_; }
    // Requests received so far (their oseq values, in arrival order).
    std::vector<std::uint32_t> GetRequestSequences() const;
    std::size_t GetRequestCount() const;
    std::size_t GetAcceptCount() const { return accepts_.load(); }
    // Answers every request held so far (kNoAnswer) with a refresh token.
    void AnswerHeld();

private:
    struct Client {
        int fd;
        std::string input;
    };
    struct Held {
        int fd;
        std::uint32_t sequence;
    };

    void Run();
    void HandleInput(Client& client);
    void Answer(int fd, std::uint32_t sequence, DesktopScript script);

    FakeDesktopServiceOptions options_;
    std::uint16_t port_ = 0;
    int listenFd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> answerHeld_{false};
    std::atomic<std::size_t> accepts_{0};
    std::vector<Client> clients_;
    std::vector<Held> held_;
    std::size_t answered_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> sequences_;
    std::thread thread_;
};

}  // namespace tdtest
