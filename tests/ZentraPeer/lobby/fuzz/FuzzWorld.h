// What both lobby-layer fuzzers stand on: the peer library assembled as its
// internal thread and a caller side assemble it (the context factory's peer
// context, the managers, the user, matchmaking and networking facades on a
// facade context), run by the fuzzer's one thread on a manual clock, with an
// HTTP client whose every answer the fuzzer gives. Nothing here sends to the
// network: the HTTP client only records, and no NAT-detection client is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/Time.h"
#include "Zentra/Errors.h"
#include "ZentraPeer/Source/Api/MatchmakingFacade.h"
#include "ZentraPeer/Source/Api/NetworkingFacade.h"
#include "ZentraPeer/Source/Api/PeerThread.h"
#include "ZentraPeer/Source/Api/UserFacade.h"
#include "ZentraPeer/Source/Backend/Http/HttpClient.h"

namespace lobbyfuzz {

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Reads the fuzzer's input front to back; past the end every read gives 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return position_ >= size_; }
    std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    std::uint16_t Word() {
        const std::uint16_t high = Byte();
        return static_cast<std::uint16_t>(high << 8 | Byte());
    }
    std::string Bytes(std::size_t count) {
        const std::size_t take = std::min(count, size_ - std::min(position_, size_));
        std::string out(reinterpret_cast<const char*>(data_ + position_), take);
        position_ += take;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// The one HTTP client of the process (the library asks its factory for it):
// keeps each request with its listener until the fuzzer answers it.
class FuzzHttpClient : public vyx::IHttpClient {
public:
    struct Call {
        vyx::HttpRequest request;
        std::shared_ptr<IResponseListener> listener;
    };

    static FuzzHttpClient& Instance();

    void SendRequest(vyx::HttpRequest& request,
                     const std::shared_ptr<IResponseListener>& listener) override {
        if (listener) calls_.push_back({request, listener});
    }
    std::size_t Pending() const { return calls_.size(); }
    // Answers (or fails, with status < 0) the oldest request still waiting.
    void AnswerOldest(int status, const std::string& body);
    void Drop() { calls_.clear(); }

private:
    std::deque<Call> calls_;
};

// One caller side over one peer context, as IZentra::Init assembles them.
class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    zentra::peer::PeerContext& Peer() { return *peer_; }
    zentra::peer::FacadeContext& Facade() { return *facade_; }
    zentra::peer::facade::MatchmakingFacade& Matchmaking() { return *matchmaking_; }
    zentra::peer::facade::NetworkingFacade& Networking() { return *networking_; }
    zentra::peer::facade::NetworkingFacade& ServerNetworking() { return *serverNetworking_; }
    zentra::peer::facade::UserFacade& User() { return *user_; }
    const std::shared_ptr<vyx::ILoggerRoot>& Root() const { return root_; }

    // One internal pass.
    void InternalPass() { peer_->GetDataProcessorManager()->ProcessData(); }
    // What IZentra::ProcessData does: hand over what the facades collected,
    // then run the facade events.
    void CallerPass();
    // The manual clock moves on, then one internal and one caller pass.
    void Advance(std::uint64_t milliseconds);

private:
    vyx::ManualTimeProvider clock_;
    vyx::ScopedTimeProvider installed_{&clock_};
    std::shared_ptr<vyx::ILoggerRoot> root_;
    std::shared_ptr<zentra::peer::FacadeContext> facade_;
    std::shared_ptr<zentra::peer::PeerContext> peer_;
    std::unique_ptr<zentra::peer::PeerManagers> managers_;
    std::unique_ptr<zentra::peer::facade::MatchmakingFacade> matchmaking_;
    std::unique_ptr<zentra::peer::facade::NetworkingFacade> networking_;
    std::unique_ptr<zentra::peer::facade::NetworkingFacade> serverNetworking_;
    std::unique_ptr<zentra::peer::facade::UserFacade> user_;
};

// Runs a caller-side call, letting through only the error kinds the facades
// throw for arguments they refuse; anything else escapes and ends the run.
template <class Call>
void Guarded(Call&& call) {
    try {
        call();
    } catch (const vyx::IError&) {
    } catch (const zentra::api::IError&) {
    }
}

// A text the facades answered: never null.
inline void Text(const char* text) {
    if (text == nullptr) Fail("a read answered a null text");
    (void)std::strlen(text);
}

// Every caller-side read of one lobby: its limits and owner, its data by key
// and by index (into buffers too small and large enough), its members and
// each member's data. Reads past a count must find nothing.
void ReadLobby(zentra::api::IMatchmaking& matchmaking, const zentra::api::ZentraID& lobby);

}  // namespace lobbyfuzz
