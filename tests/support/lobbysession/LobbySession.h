// Library peers in one lobby over loopback, each as the library assembles
// itself (the context factory's peer context with the internal thread's
// managers, the matchmaking and client networking facades on a caller side),
// joined through the scripted multiplayer server and connected with each
// other by their peer-connections clients. The lobby web service's data
// routes are scripted on a plain loopback HTTP server.
//
// Until a lobby web service fixture exists, the lobby contexts are built
// directly: the first node asks the server to create the lobby, the others to
// join it, each record lists the members as the web service would, and the
// caller sides are marked as entered.
//
// Pass runs one internal pass and one caller-side pass of a node on the
// calling thread; StartInternalThread instead runs the internal side on its
// own thread every millisecond, as the library does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "ZentraPeer/Source/Api/MatchmakingFacade.h"
#include "ZentraPeer/Source/Api/NetworkingFacade.h"
#include "ZentraPeer/Source/Api/PeerThread.h"
#include "ZentraPeer/Source/Lobby/MultiplayerServerAddressProvider.h"
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/P2P/MultiplayerServerLobbyRaknetClient.h"
#include "ZentraPeer/Source/P2P/PeerConnectionsClient.h"
#include "ZentraPeer/Source/WebApi/PeerMultiplayerWebApiHttpClient.h"
#include "platform/raknet/NatTypeDetectionCommon.h"
#include "tests/support/https/HttpsTestServer.h"
#include "tests/support/multiplayer/ScriptedMultiplayerServer.h"

namespace lobbysession {

inline vyx::LobbyID LobbyOf(std::uint64_t realId) {
    return vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, realId));
}
// The scripted server's user of a member: the member id as real id.
inline vyx::UserID UserOfMember(std::uint64_t memberId) {
    return vyx::UserID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, memberId));
}
inline zentra::api::ZentraID Public(const vyx::ZentraID& id) {
    return zentra::api::ZentraID(id.ToUint64());
}

// Runs `step` until `done` holds or the real time runs out.
inline bool Until(const std::function<void()>& step, const std::function<bool()>& done,
                  int realTimeoutMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    for (;;) {
        step();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

class Node {
public:
    Node(std::uint64_t memberId, const std::shared_ptr<vyx::ILoggerRoot>& root,
         const tdtest::HttpsTestServer& web)
        : memberId_(memberId), root_(root) {
        facade_ = std::make_shared<zentra::peer::FacadeContext>(root);
        zentra::peer::PeerContextFactory().Create(peer_, root, "client", "secret");
        facade_->SetInternalScheduler(peer_->GetInternalScheduler());
        peer_->SetFacadeScheduler(facade_->GetFacadeScheduler());
        facade_->SetZentraID(User());
        // Both ends can be punched through on loopback.
        peer_->SetNatType(RakNet::NAT_TYPE_FULL_CONE);
        vyx::ServiceEndpoint endpoint;
        endpoint.host = "127.0.0.1";
        endpoint.port = web.GetPort();
        peer_->SetPeerMultiplayerWebApiClient(
            std::make_shared<zentra::common::PeerMultiplayerWebApiHttpClient>(
                root, peer_->GetHttpClient(), endpoint, peer_->GetListenerRegistry()));
        managers_ = std::make_unique<zentra::peer::PeerManagers>(root, peer_);
        matchmaking_ = std::make_unique<zentra::peer::facade::MatchmakingFacade>(facade_);
        networking_ = std::make_unique<zentra::peer::facade::NetworkingFacade>(facade_, false);
    }
    ~Node() {
        StopInternalThread();
        networking_.reset();
        matchmaking_.reset();
        // As the internal thread stops: the managers, then the peer context.
        managers_.reset();
        peer_.reset();
        facade_.reset();
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    std::uint64_t MemberId() const { return memberId_; }
    vyx::UserID User() const { return UserOfMember(memberId_); }
    zentra::peer::PeerContext& Peer() { return *peer_; }
    zentra::peer::FacadeContext& Facade() { return *facade_; }
    zentra::peer::facade::MatchmakingFacade& Matchmaking() { return *matchmaking_; }
    zentra::peer::facade::NetworkingFacade& Networking() { return *networking_; }
    zentra::peer::PeerLobbyContext* Context(std::uint64_t lobby) {
        auto* contexts = zentra::peer::LobbyContextsOf(*peer_);
        return contexts ? contexts->Find(LobbyOf(lobby)) : nullptr;
    }

    // What IZentra::ProcessData hands over, then one internal pass (unless
    // the internal side runs on its own thread), then the caller's events.
    void Pass() {
        Flush();
        if (!thread_.joinable()) InternalPass();
        facade_->GetDataProcessorManager()->ProcessData();
    }
    void Flush() {
        matchmaking_->SendPendingLobbyData();
        networking_->SendPendingPackets();
    }
    void InternalPass() { peer_->GetDataProcessorManager()->ProcessData(); }

    void StartInternalThread() {
        stop_ = false;
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                InternalPass();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void StopInternalThread() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
    }

private:
    std::uint64_t memberId_;
    std::shared_ptr<vyx::ILoggerRoot> root_;
    std::shared_ptr<zentra::peer::FacadeContext> facade_;
    std::shared_ptr<zentra::peer::PeerContext> peer_;
    std::unique_ptr<zentra::peer::PeerManagers> managers_;
    std::unique_ptr<zentra::peer::facade::MatchmakingFacade> matchmaking_;
    std::unique_ptr<zentra::peer::facade::NetworkingFacade> networking_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// One lobby of up to a few nodes; the first node added owns it.
class Session {
public:
    static constexpr std::uint64_t kLobby = 77;
    static constexpr std::uint32_t kMaxMembers = 4;

    explicit Session(const std::shared_ptr<vyx::ILoggerRoot>& root) : root_(root) {
        // Every data set is accepted unless a test scripts otherwise.
        web_.Route("POST", "lobbies/" + LobbyOf(kLobby).ToString(),
                   [](const tdtest::RecordedRequest&) {
                       return tdtest::ScriptedResponse::Json(200, "{}");
                   });
    }

    tdtest::HttpsTestServer& Web() { return web_; }
    mp_test::ScriptedMultiplayerServer& Server() { return server_; }
    static std::string LobbyDataPath() { return "lobbies/" + LobbyOf(kLobby).ToString(); }
    static std::string MemberDataPath(std::uint64_t member) {
        return "lobbies/" + LobbyOf(kLobby).ToString() + "/members/" + std::to_string(member);
    }

    Node& Add(std::uint64_t memberId) {
        nodes_.push_back(std::make_unique<Node>(memberId, root_, web_));
        web_.Route("POST", MemberDataPath(memberId), [](const tdtest::RecordedRequest&) {
            return tdtest::ScriptedResponse::Json(200, "{}");
        });
        return *nodes_.back();
    }
    std::vector<std::unique_ptr<Node>>& Nodes() { return nodes_; }

    void PassAll() {
        for (auto& node : nodes_) node->Pass();
    }
    bool PumpUntil(const std::function<bool()>& done, int realTimeoutMs = 10000) {
        return Until([this] { PassAll(); }, done, realTimeoutMs);
    }

    // Brings every node into the lobby and connects each guest with every
    // member before it. False when a step did not complete in time.
    bool Enter() {
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (!EnterOne(*nodes_[i], i == 0)) return false;
        }
        for (std::size_t i = 1; i < nodes_.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                Node& guest = *nodes_[i];
                Node& member = *nodes_[j];
                guest.Context(kLobby)->GetPeerConnectionsClient()->OpenConnectionWithPeer(
                    vyx::ZentraLobbyMemberInfo(vyx::LobbyMemberID(member.MemberId()), member.User(),
                                               RakNet::NAT_TYPE_FULL_CONE));
            }
        }
        // Connected both ways, and every member's data has arrived.
        return PumpUntil([this] {
            for (auto& node : nodes_) {
                for (const auto& m : node->Context(kLobby)->GetLobby()->GetMembers()) {
                    if (m.GetInfo().GetMemberID().ToUint64() == node->MemberId()) continue;
                    if (!m.IsReady()) return false;
                }
                if (node->Context(kLobby)->GetLobby()->GetMembers().size() != nodes_.size())
                    return false;
            }
            return true;
        });
    }

private:
    bool EnterOne(Node& node, bool owner) {
        auto lobby = std::make_shared<vyx::Lobby>();
        lobby->SetLobbyID(LobbyOf(kLobby));
        lobby->SetMaxMembers(kMaxMembers);
        lobby->SetOwner(vyx::LobbyMemberID(nodes_.front()->MemberId()));
        lobby->SetServerAddress(vyx::NetworkAddress("127.0.0.1", server_.GetAddress().GetPort()));
        // The members the web service lists: everyone already in, then this
        // node (as the join's web step adds it). Data counts as received.
        for (auto& other : nodes_) {
            vyx::LobbyMember entry;
            entry.SetInfo(vyx::ZentraLobbyMemberInfo(vyx::LobbyMemberID(other->MemberId()),
                                                     other->User(), RakNet::NAT_TYPE_FULL_CONE));
            entry.SetPropertiesReceived(other.get() == &node);
            lobby->GetMembers().push_back(entry);
            if (other.get() == &node) break;
        }
        lobby->SetPropertiesReceived(true);
        auto* contexts = zentra::peer::LobbyContextsOf(node.Peer());
        zentra::peer::PeerLobbyContext* context = contexts->CreateLobbyContext(
            lobby, vyx::LobbyMemberID(node.MemberId()),
            std::make_shared<zentra::peer::MultiplayerServerAddressProvider>(
                std::vector<vyx::NetworkAddress>{lobby->GetServerAddress()}));
        if (!PumpUntil([&] { return context->GetMultiplayerServerLobbyClient() != nullptr; }))
            return false;
        const std::size_t before = server_.MembersOf(LobbyOf(kLobby).ToUint64()).size();
        if (owner) {
            context->GetMultiplayerServerLobbyClient()->SendCreateLobbyRequest();
        } else {
            context->GetMultiplayerServerLobbyClient()->SendJoinLobbyRequest();
        }
        if (!PumpUntil(
                [&] { return server_.MembersOf(LobbyOf(kLobby).ToUint64()).size() == before + 1; }))
            return false;
        context->SetEntered(true);
        node.Facade().GetLobbyCache()->Put(std::make_shared<vyx::Lobby>(*lobby));
        node.Facade().GetEnteredLobbies().insert(LobbyOf(kLobby));
        return true;
    }

    std::shared_ptr<vyx::ILoggerRoot> root_;
    tdtest::HttpsTestServer web_;
    mp_test::ScriptedMultiplayerServer server_{900};
    std::vector<std::unique_ptr<Node>> nodes_;
};

}  // namespace lobbysession
