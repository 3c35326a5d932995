// libFuzzer target for the peer-to-peer handlers of messages 135, 136 and 137:
// every input is one packet from a connected peer. Its first byte picks the
// sender (the multiplayer server, the lobby owner, a listed member, or a
// stranger); the rest is the packet, offered to the plug-ins in the order a
// lobby peer attaches them, as RakNet does inside Receive. Beyond "no crash,
// no sanitizer report", whatever reaches a listener must have passed the
// checks: packets within the size cap and with a sender, member lists within
// their bound, and nothing at all from a stranger.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/P2P/LobbyMembersRaknetClient.h"
#include "ZentraPeer/Source/P2P/MultiplayerServerConnection.h"
#include "ZentraPeer/Source/P2P/MultiplayerServerLobbyRaknetClient.h"
#include "ZentraPeer/Source/P2P/RaknetMessagingClient.h"
#include "ZentraPeer/Source/P2P/RaknetNetworkingClient.h"
#include "ZentraPeer/Source/P2P/ZentraRakPeer.h"

namespace {

using namespace zentra::peer;
using zentra::common::InternalListenerRegistry;
using zentra::common::MemberInfoSet;

// Sender GUIDs for the fuzz inputs. kOwner and kMember are the two members that Context lists, and
// kOwner is also the local peer's own GUID. kServer is the multiplayer server that the lobby
// client is built for, and kStranger appears in no list.
constexpr std::uint64_t kServer = 900;
constexpr std::uint64_t kOwner = 1001;
constexpr std::uint64_t kMember = 1002;
constexpr std::uint64_t kStranger = 1004;

// Aborts instead of returning, so libFuzzer saves the current input as a crash; being noreturn
// lets the checks below call it inside a plain if.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Set by LLVMFuzzerTestOneInput before the packet is offered to the plug-ins; the Checker
// callbacks read it to learn which sender the packet in hand came from.
std::uint64_t currentSender = 0;

// Fixed lobby seen by every client: real lobby id 77, with kOwner and kMember as its only members
// and kOwner as both its owner and the local member.
class Context : public ILobbyClientContext {
public:
    Context(std::shared_ptr<vyx::ILoggerRoot> root, std::shared_ptr<InternalListenerRegistry> reg)
        : root_(std::move(root)),
          registry_(std::move(reg)),
          lobby_(std::make_shared<vyx::Lobby>()) {
        lobby_->SetLobbyID(vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, 77)));
        // Only these two GUIDs become members, and Checker::ListedMember tests against exactly
        // this pair, so kServer and kStranger never count as members.
        for (std::uint64_t id : {kOwner, kMember}) {
            vyx::LobbyMember member;
            member.SetInfo(vyx::ZentraLobbyMemberInfo(
                vyx::LobbyMemberID(id),
                vyx::UserID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, id)), 5));
            lobby_->GetMembers().push_back(member);
        }
        lobby_->SetOwner(vyx::LobbyMemberID(kOwner));
    }
    std::shared_ptr<vyx::Lobby> GetLobby() const override { return lobby_; }
    vyx::LobbyMemberID GetLobbyMemberID() const override { return vyx::LobbyMemberID(kOwner); }
    std::shared_ptr<vyx::ILoggerRoot> GetLoggerRoot() const override { return root_; }
    std::shared_ptr<InternalListenerRegistry> GetListenerRegistry() const override {
        return registry_;
    }

private:
    std::shared_ptr<vyx::ILoggerRoot> root_;
    std::shared_ptr<InternalListenerRegistry> registry_;
    std::shared_ptr<vyx::Lobby> lobby_;
};

// Checks what each listener is handed.
class Checker : public zentra::common::ILobbyMembersClientListener,
                public zentra::common::IMultiplayerServerClientLobbyCreateListener,
                public zentra::common::IMultiplayerServerClientLobbyJoinListener,
                public zentra::common::IMultiplayerServerClientLobbyEnterListener,
                public zentra::common::IMultiplayerServerClientLobbyMembersListener,
                public zentra::common::INetworkingClientListener,
                public zentra::common::IMessagingClientListener {
public:
    // Aborts unless the packet in hand came from exactly the allowed GUID; the server-only
    // callbacks below pass kServer.
    void Sender(std::uint64_t allowed) const {
        if (currentSender != allowed) Fail("a listener heard a message from the wrong sender");
    }
    // Member data is accepted only from the two GUIDs that Context lists; any other sender aborts
    // the run.
    void ListedMember() const {
        if (currentSender != kOwner && currentSender != kMember) {
            Fail("member data accepted from a GUID the server never listed");
        }
    }
    void OnLobbyPropertiesChanged(const vyx::LobbyID&, const vyx::Properties& p,
                                  std::uint32_t) override {
        ListedMember();
        // Adding into sink makes each value the listener is handed actually get read, so
        // sanitizers see any bad memory behind it.
        sink += p.GetCount();
    }
    void OnLobbyMemberPropertiesChanged(const vyx::LobbyID&, const vyx::LobbyMemberID&,
                                        const vyx::Properties& p) override {
        ListedMember();
        sink += p.GetCount();
    }
    void OnLobbyCreated(const vyx::LobbyID&) override { Sender(kServer); }
    void OnLobbyCreatingError(const vyx::LobbyID&) override { Sender(kServer); }
    void OnLobbyJoined(const vyx::LobbyID&, const MemberInfoSet& members,
                       const MemberInfoSet& joining) override {
        Sender(kServer);
        // A join answer must carry at least one member, and neither list may exceed 256 entries.
        if (members.empty() || members.size() > 256 || joining.size() > 256) {
            Fail("join answer with member lists out of bounds");
        }
    }
    void OnLobbyJoiningError(const vyx::LobbyID&) override { Sender(kServer); }
    void OnLobbyEntered(const vyx::LobbyID&, const vyx::LobbyMemberID&) override {
        Sender(kServer);
    }
    void OnLobbyEnteringError(const vyx::LobbyID&) override { Sender(kServer); }
    void OnMemberJoined(const vyx::LobbyID&, const vyx::ZentraLobbyMemberInfo& info) override {
        Sender(kServer);
        // The joining member must have an ID, and its NAT type must lie in 0..7 inclusive.
        if (info.GetMemberID().IsNone() || info.GetNatType() < 0 || info.GetNatType() > 7) {
            Fail("member joined with an invalid member info");
        }
    }
    void OnMemberLeft(const vyx::LobbyID&, const vyx::LobbyMemberID&) override { Sender(kServer); }
    void OnNewOwnerVotingResult(const vyx::LobbyID&, const vyx::LobbyMemberID&) override {
        Sender(kServer);
    }
    void OnP2PPacketReceived(const std::shared_ptr<INetworkPacket>& packet) override {
        ListedMember();
        if (packet->GetSize() > kMaxCustomPacketSize) Fail("packet above the size cap");
        // The server flag is allowed only on packets from kOwner, the lobby owner; from any other
        // listed member it breaks the invariant.
        if (packet->IsFromServer() && currentSender != kOwner) Fail("server flag from a member");
        // Reading every byte up to GetSize lets sanitizers catch a size that runs past the
        // packet's real data.
        for (std::uint32_t i = 0; i < packet->GetSize(); ++i) sink += packet->GetData()[i];
    }
    void OnLobbyMessageReceived(const vyx::LobbyID&,
                                const std::shared_ptr<LobbyMessage>& message) override {
        ListedMember();
        sink += message->GetText().size();
    }

    std::uint64_t sink = 0;
};

// Replaces the base class's plug-in attach and detach hooks with nothing, so World decides which
// handlers go on the RakPeer.
class FuzzPeer : public ZentraRakPeer {
public:
    using ZentraRakPeer::ZentraRakPeer;
    void AttachPlugins() override {}
    void DetachPlugins() override {}
};

struct World {
    // Built once, in dependency order: the logger root, the scheduler over manager, the registry,
    // the peer, then Context and the clients that share it, and finally the Checker registrations.
    World() {
        auto core = std::make_shared<vyx::LoggingCore>();
        root = std::make_shared<vyx::LoggerRoot>(core, "fuzz", "00000001.fuzz");
        scheduler = std::make_unique<vyx::Scheduler>(&manager, vyx::TimeProvider::GetInstance());
        registry = std::make_shared<InternalListenerRegistry>(root);
        RakPeerConfiguration configuration;
        configuration.host = "127.0.0.1";
        configuration.connectionMaxCount = 4;
        configuration.timeout = 5000;
        // The local GUID is kOwner, matching Context::GetLobbyMemberID, so the peer acts as the
        // lobby owner.
        configuration.guid = kOwner;
        peer =
            std::make_unique<FuzzPeer>("FuzzPeer", root, &manager, scheduler.get(), configuration);
        context = std::make_unique<Context>(root, registry);
        connection = std::make_unique<MultiplayerServerConnection>(root, registry,
                                                                   peer->GetConnectionManager());
        networking = std::make_unique<RaknetNetworkingClient>(root, context.get());
        lobbyClient = std::make_unique<MultiplayerServerLobbyRaknetClient>(
            root, MultiplayerServerID(kServer), context.get(), 5);
        members = std::make_unique<LobbyMembersRaknetClient>(root, context.get());
        messaging = std::make_unique<RaknetMessagingClient>(root, context.get());
        // This order is the order in which LLVMFuzzerTestOneInput offers each packet, and it
        // mirrors the attach order of a lobby peer.
        plugins = {peer->GetConnectionsManagerPlugin(),
                   connection.get(),
                   networking.get(),
                   lobbyClient.get(),
                   members.get(),
                   messaging.get()};
        // plugins[0], the peer's connections manager plugin, is not attached here, but it is still
        // offered every packet first by the loop in LLVMFuzzerTestOneInput.
        for (RakNet::PluginInterface2* plugin : plugins) {
            if (plugin != plugins[0]) peer->GetRakPeer()->AttachPlugin(plugin);
        }
        // Tracked connections, so pings and pongs reach their handlers.
        for (std::uint64_t id : {kServer, kMember, kStranger}) {
            peer->GetConnectionManager()->SetPingEnabled(RakNet::RakNetGUID(id), true);
        }
        // One Checker serves all seven listener interfaces. Each static_cast picks the matching
        // base subobject, so the registry stores the correctly adjusted IListener pointer for that
        // type number.
        const std::pair<std::uint32_t, zentra::common::IListener*> listeners[] = {
            {3, static_cast<zentra::common::ILobbyMembersClientListener*>(&checker)},
            {15,
             static_cast<zentra::common::IMultiplayerServerClientLobbyCreateListener*>(&checker)},
            {16, static_cast<zentra::common::IMultiplayerServerClientLobbyJoinListener*>(&checker)},
            {17,
             static_cast<zentra::common::IMultiplayerServerClientLobbyEnterListener*>(&checker)},
            {18,
             static_cast<zentra::common::IMultiplayerServerClientLobbyMembersListener*>(&checker)},
            {19, static_cast<zentra::common::INetworkingClientListener*>(&checker)},
            {23, static_cast<zentra::common::IMessagingClientListener*>(&checker)}};
        for (const auto& [type, listener] : listeners) registry->Register(type, listener);
    }

    // manager is declared first, so it exists before the constructor body hands its address to the
    // scheduler and the peer.
    vyx::DataProcessorManager manager;
    std::shared_ptr<vyx::ILoggerRoot> root;
    std::unique_ptr<vyx::Scheduler> scheduler;
    std::shared_ptr<InternalListenerRegistry> registry;
    std::unique_ptr<FuzzPeer> peer;
    std::unique_ptr<Context> context;
    std::unique_ptr<MultiplayerServerConnection> connection;
    std::unique_ptr<RaknetNetworkingClient> networking;
    std::unique_ptr<MultiplayerServerLobbyRaknetClient> lobbyClient;
    std::unique_ptr<LobbyMembersRaknetClient> members;
    std::unique_ptr<RaknetMessagingClient> messaging;
    std::vector<RakNet::PluginInterface2*> plugins;
    Checker checker;
};

// Created in LLVMFuzzerInitialize and never deleted, so every input runs against the same peer,
// registry, lobby and handler state.
World* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A null handler makes protobuf discard its log messages, which keeps the fuzzer's output
    // readable.
    google::protobuf::SetLogHandler(nullptr);
    world = new World();  // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An input needs a selector byte plus at least one packet byte; anything shorter is skipped.
    if (size < 2) return 0;
    static const std::uint64_t senders[] = {kServer, kOwner, kMember, kStranger};
    // The low two bits choose the sender; for example, a first byte of 0x06 gives 6 & 3 = 2, which
    // is kMember.
    currentSender = senders[data[0] & 3];
    // The copy holds exactly size-1 bytes on the heap, so sanitizers catch any read past the
    // packet's end.
    std::vector<unsigned char> bytes(data + 1, data + size);
    RakNet::Packet packet;
    packet.guid = RakNet::RakNetGUID(currentSender);
    packet.systemAddress = RakNet::SystemAddress("127.0.0.1", 40000);
    packet.data = bytes.data();
    packet.length = static_cast<unsigned int>(bytes.size());
    packet.bitSize = packet.length * 8;
    // The vector owns the bytes, so nothing may free packet.data; both the packet and its bytes
    // live only for this call.
    packet.deleteData = false;
    // Mirrors RakNet's receive loop: continue to the next plug-in, stop at the first that
    // deallocates, and abort if one keeps the packet, because this packet is gone when the call
    // returns.
    for (RakNet::PluginInterface2* plugin : world->plugins) {
        const RakNet::PluginReceiveResult result = plugin->OnReceive(&packet);
        if (result == RakNet::RR_STOP_PROCESSING) Fail("a handler kept a packet");
        if (result == RakNet::RR_STOP_PROCESSING_AND_DEALLOCATE) break;
    }
    return 0;
}
