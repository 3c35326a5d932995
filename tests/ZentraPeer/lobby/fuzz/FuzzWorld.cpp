/*
 * Replaces the library's HTTP client factory so that every context shares the one recording
 * FuzzHttpClient, and builds the World around it. Requests wait in that client until the fuzzer
 * answers them in order with AnswerOldest. A World creates the peer context, links its schedulers
 * with the facade context's, then builds the managers and facades, and destroys them in the
 * opposite order. A caller pass first flushes what the facades collected and then runs the facade
 * events. ReadLobby makes every caller-side read of one lobby and aborts the run when a read
 * answers a null text or finds an entry past its count.
 */
#include "tests/ZentraPeer/lobby/fuzz/FuzzWorld.h"

#include <cstdio>
#include <cstdlib>

#include "VyxUtils/Source/Logging/LoggingSetups.h"
#include "ZentraPeer/Source/Backend/Http/ThreadedHttpClient.h"

// The library's HTTP client factory, replaced: every context gets the
// fuzzer's client (the threaded libcurl client is not part of this build).
namespace zentra::common {

// The arguments are ignored. The no-op deleter keeps the function-local static instance from being
// deleted when a context releases its pointer.
std::shared_ptr<vyx::IHttpClient> CreateThreadedHttpClient(const std::shared_ptr<vyx::ILoggerRoot>&,
                                                           vyx::IDataProcessorManager*, uint32_t) {
    return std::shared_ptr<vyx::IHttpClient>(&lobbyfuzz::FuzzHttpClient::Instance(),
                                             [](vyx::IHttpClient*) {});
}

}  // namespace zentra::common

namespace lobbyfuzz {

FuzzHttpClient& FuzzHttpClient::Instance() {
    static FuzzHttpClient client;
    return client;
}

// Requests are answered first in, first out. With nothing waiting, the call does nothing.
void FuzzHttpClient::AnswerOldest(int status, const std::string& body) {
    if (calls_.empty()) return;
    // The call is taken off the queue before its listener runs. A request the listener sends while
    // handling the answer then joins the back of the queue and is not the one removed here.
    Call call = std::move(calls_.front());
    calls_.pop_front();
    if (std::getenv("LOBBY_FUZZ_LOG") != nullptr) {
        std::fprintf(stderr, "answering %s with %d: %s\n", call.request.GetPath().c_str(), status,
                     body.c_str());
    }
    // A negative status, such as -1, reports OnFailure with the request and builds no response.
    if (status < 0) {
        call.listener->OnFailure(call.request);
        return;
    }
    vyx::HttpResponse response;
    response.SetStatusCode(status);
    response.SetBody(body);
    call.listener->OnResponse(call.request, response);
}

World::World() {
    // LOBBY_FUZZ_LOG=1 writes the library's log to the console (to study one
    // input); runs log nothing.
    static const bool console = std::getenv("LOBBY_FUZZ_LOG") != nullptr;
    // The environment is read once per process, so every World built in a run logs the same way.
    auto core = console ? vyx::CreateConsoleLoggingCore() : std::make_shared<vyx::LoggingCore>();
    root_ = std::make_shared<vyx::LoggerRoot>(core, "fuzz", "00000001.fuzz");
    facade_ = std::make_shared<zentra::peer::FacadeContext>(root_);
    zentra::peer::PeerContextFactory().Create(peer_, root_, "client", "secret");
    // A NAT-detection client would send datagrams to the detection server.
    peer_->SetNatDetectionClientFactory({});
    // The two contexts are linked both ways: the facade context gets the peer's internal scheduler
    // and the peer gets the facade scheduler.
    facade_->SetInternalScheduler(peer_->GetInternalScheduler());
    peer_->SetFacadeScheduler(facade_->GetFacadeScheduler());
    managers_ = std::make_unique<zentra::peer::PeerManagers>(root_, peer_);
    matchmaking_ = std::make_unique<zentra::peer::facade::MatchmakingFacade>(facade_);
    networking_ = std::make_unique<zentra::peer::facade::NetworkingFacade>(facade_, false);
    // The boolean argument is the only difference between networking_ and serverNetworking_.
    serverNetworking_ = std::make_unique<zentra::peer::facade::NetworkingFacade>(facade_, true);
    user_ = std::make_unique<zentra::peer::facade::UserFacade>(facade_);
}

World::~World() {
    // As IZentra::Shutdown: the facades, then the internal side (managers
    // before the peer context), then the caller's context.
    user_.reset();
    serverNetworking_.reset();
    networking_.reset();
    matchmaking_.reset();
    managers_.reset();
    peer_->ClearLobbyEnteredFlags();
    peer_.reset();
    facade_.reset();
    // The client is a process-wide static that outlives each World. Dropping leftover calls
    // releases the listeners they hold, so the next input never answers a request of a destroyed
    // world.
    FuzzHttpClient::Instance().Drop();
}

void World::CallerPass() {
    // Each send is guarded on its own, so a refused call does not skip the sends after it.
    Guarded([&] { matchmaking_->SendPendingLobbyData(); });
    Guarded([&] { user_->SendPendingUserData(); });
    Guarded([&] { networking_->SendPendingPackets(); });
    Guarded([&] { serverNetworking_->SendPendingPackets(); });
    facade_->GetDataProcessorManager()->ProcessData();
}

// Time-outs that fall due at the new time are handled internally and delivered to the caller
// within the same step.
void World::Advance(std::uint64_t milliseconds) {
    clock_.Advance(vyx::TimeInterval::FromMilliseconds(milliseconds));
    InternalPass();
    CallerPass();
}

void ReadLobby(zentra::api::IMatchmaking& matchmaking, const zentra::api::ZentraID& lobby) {
    // The empty key is read like the others, as an edge case.
    static const char* const keys[] = {"start", "game", "name", "playerName", "", "score"};
    Guarded([&] { (void)matchmaking.GetMaxNumLobbyMembers(lobby); });
    Guarded([&] { (void)matchmaking.GetLobbyOwner(lobby); });
    for (const char* key : keys) Guarded([&] { Text(matchmaking.GetLobbyData(lobby, key)); });
    std::uint32_t count = 0;
    Guarded([&] { count = matchmaking.GetLobbyDataCount(lobby); });
    // The loop goes one index past the count, capped at 300 reads. With a count of 2, indices 0
    // and 1 may be found and index 2 must not be.
    for (std::uint32_t i = 0; i <= count && i < 300; ++i) {
        // The 8-byte key buffer is smaller than some keys, so the by-index read also runs against
        // a too-small buffer.
        char key[8];
        char value[300];
        bool found = false;
        Guarded([&] {
            found = matchmaking.GetLobbyDataByIndex(lobby, i, key, sizeof key, value, sizeof value);
        });
        if (i == count && found) Fail("lobby data read past its count");
    }
    std::uint32_t members = 0;
    Guarded([&] { members = matchmaking.GetNumLobbyMembers(lobby); });
    for (std::uint32_t i = 0; i <= members && i < 300; ++i) {
        zentra::api::ZentraID member;
        // If this call throws, member stays default-constructed and its data is still read.
        Guarded([&] { member = matchmaking.GetLobbyMemberByIndex(lobby, i); });
        for (const char* key : keys) {
            Guarded([&] { Text(matchmaking.GetLobbyMemberData(lobby, member, key)); });
        }
        std::uint32_t data = 0;
        Guarded([&] { data = matchmaking.GetLobbyMemberDataCount(lobby, member); });
        for (std::uint32_t j = 0; j <= data && j < 300; ++j) {
            // The buffer sizes are reversed from the lobby-data loop: a large key buffer and a
            // 4-byte value buffer.
            char key[300];
            char value[4];
            bool found = false;
            Guarded([&] {
                found = matchmaking.GetLobbyMemberDataByIndex(lobby, member, j, key, sizeof key,
                                                              value, sizeof value);
            });
            if (j == data && found) Fail("member data read past its count");
        }
    }
}

}  // namespace lobbyfuzz
