// libFuzzer target for a lobby's traffic as the whole library meets it: a
// real lobby context (its lobby peer with every client plug-in) under the
// real managers and a caller side, entered as member 1002 of lobby 77 (owner
// 1001, member 1003) on multiplayer server 900, built afresh for each input.
// The input is a sequence of records:
//   op & 7 = 1: a connection event of member (op >> 3) & 7, then a byte: 0
//               connected, 1 closed, 2 lost;
//   op & 7 = 2: the manual clock moves on by the next byte x 50 ms;
//   op & 7 = 3: one caller pass and every caller-side read;
//   op & 7 = 4: a caller action (next byte): a lobby message, lobby data,
//               member data, a packet, a data request, a leave, or the
//               networking listeners registered (or no longer);
//   otherwise:  a packet (messages 135, 136, 137 or anything) from sender
//               (op >> 3) & 7, its length in the next two bytes (at most
//               8191), then its bytes, offered to the plug-ins as RakNet's
//               Receive does.
// Senders: 0 the server, 1 the owner, 2 member 1003, 3 a stranger, 4 a member
// the server may announce (1005), 5 this peer itself, 6 another stranger, 7
// GUID 0. After the records, every caller-side read runs once more. Beyond
// the sanitizers, the reads check that no packet above the size cap reaches
// the caller and that counts and indices agree.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "ZentraPeer/Source/Lobby/MultiplayerServerAddressProvider.h"
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/Lobby/ZentraLobbyPeer.h"
#include "ZentraPeer/Source/P2P/NetworkPacket.h"
#include "platform/raknet/RakPeerInterface.h"
#include "tests/ZentraPeer/lobby/fuzz/FuzzWorld.h"
#include "tests/support/raknet/DeadPort.h"

namespace {

using lobbyfuzz::Fail;
using lobbyfuzz::Guarded;
using zentra::api::ZentraID;

constexpr std::uint64_t kLobby = 77;
constexpr std::uint64_t kServer = 900;
constexpr std::uint64_t kOwner = 1001;
constexpr std::uint64_t kSelf = 1002;
constexpr std::uint64_t kMember = 1003;
constexpr std::uint64_t kSenders[8] = {kServer, kOwner, kMember, 1004, 1005, kSelf, 4000, 0};
const char* const kKeys[] = {"start", "game", "name", "playerName", "", "mode"};

vyx::LobbyID LobbyId() {
    return vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, kLobby));
}
vyx::UserID UserOf(std::uint64_t member) {
    return vyx::UserID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, member));
}
ZentraID Public(const vyx::ZentraID& id) {
    return ZentraID(id.ToUint64());
}

// Where the lobby peer "connects": a loopback port that takes datagrams and
// never answers. The connection is then reported to the plug-ins directly.
raknet_test::DeadPort* deadPort = nullptr;

RakNet::SystemAddress AddressOf(std::uint64_t guid) {
    if (guid == kServer) return RakNet::SystemAddress("127.0.0.1", deadPort->Port());
    return RakNet::SystemAddress("127.0.0.1", static_cast<unsigned short>(20000 + guid % 1000));
}

class Lobby;

// Reads what the listeners are told while they are told it, as a game does.
class Listeners : public zentra::api::ILobbyDataListener,
                  public zentra::api::ILobbyMemberStateListener,
                  public zentra::api::ILobbyOwnerChangeListener,
                  public zentra::api::ILobbyMessageListener,
                  public zentra::api::INetworkingListener,
                  public zentra::api::IServerNetworkingListener,
                  public zentra::api::ILobbyLeftListener {
public:
    explicit Listeners(Lobby& lobby) : lobby_(lobby) {}
    void OnLobbyDataUpdated(const ZentraID& lobbyID, const ZentraID& memberID) override;
    void OnLobbyMemberStateChanged(const ZentraID& lobbyID, const ZentraID&,
                                   zentra::api::LobbyMemberStateChange) override;
    void OnLobbyOwnerChanged(const ZentraID& lobbyID, const ZentraID& owner) override;
    void OnLobbyMessageReceived(const ZentraID& lobbyID, const ZentraID& senderID,
                                uint32_t messageID, uint32_t messageLength) override;
    void OnP2PPacketAvailable(uint32_t msgSize, uint8_t channel) override;
    void OnLobbyLeft(const ZentraID&, bool) override {}

    std::vector<std::uint32_t> messageIds;

private:
    Lobby& lobby_;
};

// One entered lobby on a fresh caller side.
class Lobby {
public:
    Lobby() : listeners_(*this) {
        auto lobby = std::make_shared<vyx::Lobby>();
        lobby->SetLobbyID(LobbyId());
        lobby->SetMaxMembers(4);
        lobby->SetOwner(vyx::LobbyMemberID(kOwner));
        lobby->SetServerAddress(vyx::NetworkAddress("127.0.0.1", deadPort->Port()));
        for (std::uint64_t id : {kOwner, kSelf, kMember}) {
            vyx::LobbyMember entry;
            entry.SetInfo(vyx::ZentraLobbyMemberInfo(vyx::LobbyMemberID(id), UserOf(id), 1));
            entry.SetPropertiesReceived(id == kSelf);
            lobby->GetMembers().push_back(entry);
        }
        lobby->SetPropertiesReceived(true);
        world_.Facade().SetZentraID(UserOf(kSelf));
        auto* contexts = zentra::peer::LobbyContextsOf(world_.Peer());
        context_ = contexts->CreateLobbyContext(
            lobby, vyx::LobbyMemberID(kSelf),
            std::make_shared<zentra::peer::MultiplayerServerAddressProvider>(
                std::vector<vyx::NetworkAddress>{lobby->GetServerAddress()}));
        // The server accepts: the clients attach and the lobby is connected.
        Plugin()->OnNewConnection(AddressOf(kServer), RakNet::RakNetGUID(kServer), false);
        if (context_->GetMultiplayerServerLobbyClient() == nullptr) {
            Fail("the lobby peer did not take the server connection");
        }
        for (std::uint64_t id : {kOwner, kMember}) {
            Plugin()->OnNewConnection(AddressOf(id), RakNet::RakNetGUID(id), true);
        }
        context_->SetEntered(true);
        world_.Facade().GetLobbyCache()->Put(std::make_shared<vyx::Lobby>(*lobby));
        world_.Facade().GetEnteredLobbies().insert(LobbyId());
        auto registrar = world_.Facade().GetListenerRegistrar();
        for (auto type : Types()) registrar->Register(type.first, type.second);
        world_.InternalPass();
        world_.CallerPass();
    }
    ~Lobby() {
        auto registrar = world_.Facade().GetListenerRegistrar();
        for (auto type : Types()) registrar->Unregister(type.first, type.second);
        if (networkingListeners_) ToggleNetworkingListeners();
    }
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    lobbyfuzz::World& World() { return world_; }
    ZentraID PublicLobby() const { return Public(LobbyId()); }

    // The lobby's context while it exists (a lost server connection or a
    // leave ends it).
    zentra::peer::PeerLobbyContext* Context() {
        auto* contexts = zentra::peer::LobbyContextsOf(world_.Peer());
        return contexts ? contexts->Find(LobbyId()) : nullptr;
    }

    void Deliver(std::uint64_t sender, const std::string& bytes) {
        zentra::peer::PeerLobbyContext* context = Context();
        if (context == nullptr || bytes.empty()) return;
        RakNet::RakPeerInterface* peer = context->GetLobbyPeer()->GetRakPeer();
        RakNet::Packet* packet = peer->AllocatePacket(static_cast<unsigned>(bytes.size()));
        std::memcpy(packet->data, bytes.data(), bytes.size());
        packet->guid = RakNet::RakNetGUID(sender);
        packet->systemAddress = AddressOf(sender);
        packet->wasGeneratedLocally = false;
        peer->PushBackPacket(packet, false);
        world_.InternalPass();
    }

    void ConnectionEvent(std::uint64_t member, std::uint8_t kind) {
        if (Context() == nullptr) return;
        const RakNet::RakNetGUID guid(member);
        switch (kind % 3) {
            case 0:
                Plugin()->OnNewConnection(AddressOf(member), guid, true);
                break;
            case 1:
                Plugin()->OnClosedConnection(AddressOf(member), guid,
                                             RakNet::LCR_DISCONNECTION_NOTIFICATION);
                break;
            default:
                Plugin()->OnClosedConnection(AddressOf(member), guid, RakNet::LCR_CONNECTION_LOST);
                break;
        }
        world_.InternalPass();
    }

    void Act(lobbyfuzz::Input& input) {
        auto& matchmaking = world_.Matchmaking();
        const std::uint8_t action = input.Byte();
        const std::string text = input.Bytes(input.Byte());
        const char* key = kKeys[input.Byte() % 6];
        switch (action % 8) {
            case 0:
                Guarded([&] {
                    matchmaking.SendLobbyMessage(PublicLobby(), text.data(),
                                                 static_cast<uint32_t>(text.size()));
                });
                break;
            case 1:
                Guarded([&] { matchmaking.SetLobbyData(PublicLobby(), key, text.c_str()); });
                break;
            case 2:
                Guarded([&] { matchmaking.SetLobbyMemberData(PublicLobby(), key, text.c_str()); });
                break;
            case 3: {
                const std::uint64_t target = kSenders[action >> 3 & 7];
                Guarded([&] {
                    world_.Networking().SendP2PPacket(
                        Public(UserOf(target)), text.data(), static_cast<uint32_t>(text.size()),
                        static_cast<zentra::api::P2PSendType>(action >> 6 & 1),
                        static_cast<uint8_t>(action % 64));
                });
                break;
            }
            case 4:
                Guarded([&] { matchmaking.RequestLobbyData(PublicLobby()); });
                break;
            case 5:
                Guarded([&] { matchmaking.DeleteLobbyData(PublicLobby(), key); });
                break;
            case 6:
                Guarded([&] { matchmaking.LeaveLobby(PublicLobby()); });
                break;
            default:
                ToggleNetworkingListeners();
                break;
        }
    }

    // With networking listeners, the library drops each packet once they
    // have been told of it; without (as in the game) packets wait to be read.
    void ToggleNetworkingListeners() {
        auto registrar = world_.Facade().GetListenerRegistrar();
        for (std::uint32_t type : {zentra::api::NETWORKING, zentra::api::SERVER_NETWORKING}) {
            auto* listener =
                type == zentra::api::NETWORKING
                    ? static_cast<zentra::api::IZentraListener*>(
                          static_cast<zentra::api::INetworkingListener*>(&listeners_))
                    : static_cast<zentra::api::IZentraListener*>(
                          static_cast<zentra::api::IServerNetworkingListener*>(&listeners_));
            if (networkingListeners_) {
                registrar->Unregister(type, listener);
            } else {
                registrar->Register(type, listener);
            }
        }
        networkingListeners_ = !networkingListeners_;
    }

    // Every caller-side read of the lobby, its members, its messages and
    // both packet queues.
    void ReadAll() {
        ReadLobby();
        for (std::uint32_t id : listeners_.messageIds) ReadMessage(id);
        ReadMessage(0);
        ReadMessage(0xffffffffu);
        listeners_.messageIds.clear();
        for (unsigned channel = 0; channel < 66; ++channel) {
            ReadPackets(world_.Networking(), static_cast<std::uint8_t>(channel));
            ReadPackets(world_.ServerNetworking(), static_cast<std::uint8_t>(channel));
        }
        for (std::uint64_t id : kSenders) {
            Guarded([&] { (void)world_.Networking().GetPingWith(Public(UserOf(id))); });
        }
    }

    void ReadLobby() { lobbyfuzz::ReadLobby(world_.Matchmaking(), PublicLobby()); }

    void ReadMessage(std::uint32_t id) {
        ZentraID sender;
        char text[64];
        Guarded([&] {
            (void)world_.Matchmaking().GetLobbyMessage(PublicLobby(), id, sender, text,
                                                       sizeof text);
        });
        static std::vector<char> large(70000);
        Guarded([&] {
            (void)world_.Matchmaking().GetLobbyMessage(PublicLobby(), id, sender, large.data(),
                                                       static_cast<uint32_t>(large.size()));
        });
    }

    static void ReadPackets(zentra::api::INetworking& networking, std::uint8_t channel) {
        static std::vector<char> buffer(zentra::peer::kMaxCustomPacketSize + 16);
        for (int i = 0; i < 1100; ++i) {
            std::uint32_t size = 0;
            bool available = false;
            Guarded([&] { available = networking.IsP2PPacketAvailable(&size, channel); });
            if (!available) return;
            if (size > zentra::peer::kMaxCustomPacketSize) Fail("a packet above the size cap");
            ZentraID sender;
            std::uint32_t read = 0;
            Guarded([&] { networking.PeekP2PPacket(buffer.data(), 3, &read, sender, channel); });
            bool taken = false;
            Guarded([&] {
                taken = networking.ReadP2PPacket(
                    buffer.data(), static_cast<uint32_t>(buffer.size()), &read, sender, channel);
            });
            if (taken && read != size) Fail("a packet read with another size than announced");
            if (taken && std::getenv("LOBBY_FUZZ_LOG") != nullptr) {
                std::fprintf(stderr, "read a packet of %u bytes on channel %u from %llu\n", read,
                             channel, static_cast<unsigned long long>(sender.ToUint64()));
            }
            if (!taken) Guarded([&] { networking.PopP2PPacket(channel); });
        }
    }

private:
    std::vector<std::pair<std::uint32_t, zentra::api::IZentraListener*>> Types() {
        return {
            {zentra::api::LOBBY_DATA, static_cast<zentra::api::ILobbyDataListener*>(&listeners_)},
            {zentra::api::LOBBY_MEMBER_STATE,
             static_cast<zentra::api::ILobbyMemberStateListener*>(&listeners_)},
            {zentra::api::LOBBY_OWNER_CHANGE,
             static_cast<zentra::api::ILobbyOwnerChangeListener*>(&listeners_)},
            {zentra::api::LOBBY_MESSAGE,
             static_cast<zentra::api::ILobbyMessageListener*>(&listeners_)},
            {zentra::api::LOBBY_LEFT, static_cast<zentra::api::ILobbyLeftListener*>(&listeners_)}};
    }

    RakNet::PluginInterface2* Plugin() {
        zentra::peer::PeerLobbyContext* context = Context();
        if (context == nullptr) Fail("no lobby context");
        return context->GetLobbyPeer()->GetConnectionsManagerPlugin();
    }

    lobbyfuzz::World world_;
    Listeners listeners_;
    zentra::peer::PeerLobbyContext* context_ = nullptr;
    bool networkingListeners_ = false;
};

void Listeners::OnLobbyDataUpdated(const ZentraID&, const ZentraID&) {
    lobby_.ReadLobby();
}
void Listeners::OnLobbyMemberStateChanged(const ZentraID&, const ZentraID&,
                                          zentra::api::LobbyMemberStateChange) {
    lobby_.ReadLobby();
}
void Listeners::OnLobbyOwnerChanged(const ZentraID&, const ZentraID&) {
    lobby_.ReadLobby();
}
void Listeners::OnLobbyMessageReceived(const ZentraID&, const ZentraID& sender, uint32_t messageID,
                                       uint32_t length) {
    if (std::getenv("LOBBY_FUZZ_LOG") != nullptr) {
        std::fprintf(stderr, "lobby message %u of %u bytes from %llu\n", messageID, length,
                     static_cast<unsigned long long>(sender.ToUint64()));
    }
    lobby_.ReadMessage(messageID);
    if (messageIds.size() < 64) messageIds.push_back(messageID);
}
void Listeners::OnP2PPacketAvailable(uint32_t msgSize, uint8_t) {
    if (msgSize > zentra::peer::kMaxCustomPacketSize) Fail("a packet above the size cap");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler(nullptr);
    deadPort = new raknet_test::DeadPort();  // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lobbyfuzz::Input input(data, size);
    Lobby lobby;
    int records = 0;
    while (!input.Empty() && ++records <= 64) {
        const std::uint8_t op = input.Byte();
        const std::uint64_t who = kSenders[op >> 3 & 7];
        switch (op & 7) {
            case 1:
                lobby.ConnectionEvent(who, input.Byte());
                break;
            case 2:
                lobby.World().Advance(std::uint64_t{input.Byte()} * 50);
                break;
            case 3:
                lobby.World().CallerPass();
                lobby.ReadAll();
                break;
            case 4:
                lobby.Act(input);
                break;
            default:
                lobby.Deliver(who, input.Bytes(input.Word() & 0x1fff));
                break;
        }
    }
    lobby.World().InternalPass();
    lobby.World().CallerPass();
    lobby.ReadAll();
    return 0;
}
