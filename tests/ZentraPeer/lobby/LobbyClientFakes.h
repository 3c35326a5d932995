// Stand-ins for the clients a lobby context holds (networking, messaging,
// members, multiplayer-server lobby, peer connections) and for the lobby
// web-service client, each writing what it was asked to do as a line of
// text, and a fixture that builds lobby contexts with them installed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VyxUtils/Source/base/Errors.h"
#include "ZentraPeer/Source/P2P/LobbyMembersRaknetClient.h"
#include "ZentraPeer/Source/P2P/MultiplayerServerLobbyRaknetClient.h"
#include "ZentraPeer/Source/P2P/PeerConnectionsClient.h"
#include "ZentraPeer/Source/P2P/RaknetMessagingClient.h"
#include "ZentraPeer/Source/P2P/RaknetNetworkingClient.h"
#include "ZentraPeer/Source/WebApi/PeerMultiplayerWebApiHttpClient.h"
#include "tests/ZentraPeer/lobby/LobbyTestSupport.h"

namespace lobbytest {

// Builds a user id of type TYPE_USER from a real id.
inline vyx::UserID UserOf(std::uint64_t realId) {
    return vyx::UserID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, realId));
}

// "k=v" for each changed property, then "-k" for each deleted name.
inline std::string Changes(const vyx::Properties& properties) {
    std::string text;
    for (auto it = properties.ChangedBegin(); it != properties.ChangedEnd(); ++it) {
        text += (text.empty() ? "" : " ") + it->GetName() + "=" + it->GetValue();
    }
    for (const std::string& name : properties.GetDeletedNames()) {
        text += (text.empty() ? "-" : " -") + name;
    }
    return text;
}

// "k=v" for every property, in order.
inline std::string Values(const vyx::Properties& properties) {
    std::string text;
    for (const vyx::Property& p : properties) {
        text += (text.empty() ? "" : " ") + p.GetName() + "=" + p.GetValue();
    }
    return text;
}

// Only the two property setters record a request line; every other web call is ignored.
class FakeLobbyWebApi : public zentra::common::IPeerMultiplayerWebApiClient {
public:
    void GetServerList() override {}
    void GetLobbyList(const zentra::common::LobbyFilterSet&) override {}
    void GetLobby(const vyx::LobbyID&) override {}
    void JoinLobby(const vyx::LobbyID&) override {}
    void CreateLobby(uint32_t, uint32_t) override {}
    void SetLobbyProperties(const vyx::LobbyID& lobbyID,
                            const vyx::Properties& properties) override {
        // Records the lobby id followed by only the changed and deleted properties, as Changes
        // formats them.
        requests.push_back("lobby " + lobbyID.ToString() + ": " + Changes(properties));
    }
    void SetLobbyMemberProperties(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& memberID,
                                  const vyx::Properties& properties) override {
        requests.push_back("member " + lobbyID.ToString() + "/" + memberID.ToString() + ": " +
                           Changes(properties));
    }
    std::vector<std::string> requests;
};

// Everything a lobby context's clients were asked to do, in order.
struct FakeLobbyClients : zentra::peer::INetworkingClient,
                          zentra::peer::IMessagingClient,
                          zentra::peer::ILobbyMembersClient,
                          zentra::peer::IMultiplayerServerLobbyClient,
                          zentra::peer::IPeerConnectionsClient {
    explicit FakeLobbyClients(const vyx::LobbyID& lobby) : lobby(lobby) {}

    // A lobby id other than this lobby's is refused as the real client does.
    bool SendP2PPacket(const vyx::ZentraID& recipient, const void* data, std::uint32_t size,
                       bool reliable, bool fromServer, std::uint8_t channel) override {
        // The own lobby id and user ids pass; a packet is recorded as, e.g., "packet <id> hi
        // reliable server ch0".
        if (recipient.GetIdType() == vyx::ZentraID::TYPE_LOBBY && recipient != lobby) {
            throw vyx::InvalidArgumentError("Not the ID of a user");
        }
        calls.push_back("packet " + recipient.ToString() + " " +
                        std::string(static_cast<const char*>(data), size) +
                        (reliable ? " reliable" : " unreliable") + (fromServer ? " server" : "") +
                        " ch" + std::to_string(channel));
        return true;
    }
    // Every recipient counts as reachable.
    bool CanSendTo(const vyx::ZentraID&) override { return true; }
    // Pings are keyed by the member's 64-bit id; a member not in the map gives -1.
    int GetPingWith(const vyx::LobbyMemberID& member) override {
        const auto it = pings.find(member.ToUint64());
        return it == pings.end() ? -1 : it->second;
    }
    void SendLobbyMessage(const std::shared_ptr<zentra::peer::LobbyMessage>& message) override {
        calls.push_back("message " + message->GetText());
    }
    void BroadcastLobbyProperties() override { calls.push_back("broadcast lobby data"); }
    void BroadcastLobbyMemberProperties() override { calls.push_back("broadcast member data"); }
    void SendLobbyProperties(const vyx::LobbyMemberID& member) override {
        calls.push_back("lobby data to " + member.ToString());
    }
    void SendLobbyMemberProperties(const vyx::LobbyMemberID& member) override {
        calls.push_back("member data to " + member.ToString());
    }
    void SendCreateLobbyRequest() override { calls.push_back("create"); }
    void SendJoinLobbyRequest() override { calls.push_back("join"); }
    void SendNewLobbyOwnerVote(const vyx::LobbyMemberID& candidate) override {
        calls.push_back("vote " + candidate.ToString());
    }
    void SendReportPeerConnectionStateChange(const vyx::LobbyMemberID& member,
                                             std::uint32_t stateChange) override {
        calls.push_back("report " + member.ToString() + " " + std::to_string(stateChange));
    }
    void OpenConnectionWithPeer(const vyx::ZentraLobbyMemberInfo& member) override {
        calls.push_back("open " + member.GetMemberID().ToString());
    }
    void CloseConnectionWithPeer(const vyx::LobbyMemberID& member) override {
        calls.push_back("close " + member.ToString());
    }

    // The only lobby id SendP2PPacket accepts as a recipient.
    vyx::LobbyID lobby;
    std::map<std::uint64_t, int> pings;
    // One list shared by all five client roles, so the order across roles is kept.
    std::vector<std::string> calls;
};

// Lobby contexts whose lobby peers reach no server, with fake clients
// installed and the lobby web service replaced by a recorder.
class FakeClientsFixture : public LobbyFixture {
protected:
    // web_ is set by its default initializer before this body runs, so a live recorder is
    // installed.
    FakeClientsFixture() { peer_->SetPeerMultiplayerWebApiClient(web_); }
    // The destructor body runs before members are destroyed, so the contexts and the peer's
    // pointer to them are gone before fakes_ frees the clients they hold.
    ~FakeClientsFixture() override {
        // The contexts go before the fakes they point to.
        contexts_.reset();
        peer_->SetLobbyContexts(nullptr);
    }

    // A context of `lobbyId` for this peer as member `own`, listing
    // `members` (member id, user real id) with the owner; connected with its
    // server and entered unless told otherwise.
    FakeLobbyClients& Enter(std::uint64_t lobbyId, std::uint64_t own,
                            const std::vector<std::pair<std::uint64_t, std::uint64_t>>& members,
                            std::uint64_t owner, bool entered = true, bool connected = true) {
        // The context starts with no members; the listed members are appended afterwards, then the
        // owner and the server and entered flags are set.
        zentra::peer::PeerLobbyContext* context = Create(lobbyId, own, {});
        auto& lobby = *context->GetLobby();
        for (const auto& [member, user] : members) {
            vyx::LobbyMember entry;
            entry.SetInfo(vyx::ZentraLobbyMemberInfo(vyx::LobbyMemberID(member), UserOf(user), 0));
            lobby.GetMembers().push_back(entry);
        }
        lobby.SetOwner(vyx::LobbyMemberID(owner));
        lobby.SetConnectedWithServer(connected);
        context->SetEntered(entered);
        // Each fake is held by unique_ptr, so the returned reference stays valid when fakes_ grows
        // on later Enter calls.
        auto& clients = *fakes_.emplace_back(std::make_unique<FakeLobbyClients>(LobbyOf(lobbyId)));
        // One fake object fills all five client roles of the context.
        context->SetNetworkingClient(&clients);
        context->SetMessagingClient(&clients);
        context->SetLobbyMembersClient(&clients);
        context->SetMultiplayerServerLobbyClient(&clients);
        context->SetPeerConnectionsClient(&clients);
        return clients;
    }
    // There is no check on the Find result: a context for lobbyId must already exist, for example
    // one made by Enter.
    vyx::Lobby& Record(std::uint64_t lobbyId) {
        return *contexts_->Find(LobbyOf(lobbyId))->GetLobby();
    }
    // The member must be in the lobby's list; the FindByMemberID result is dereferenced without a
    // check.
    vyx::LobbyMember& Member(std::uint64_t lobbyId, std::uint64_t member) {
        return *Record(lobbyId).GetMembers().FindByMemberID(vyx::LobbyMemberID(member));
    }

    template <class I, class Call>
    void Notify(Call call) {
        peer_->GetListenerRegistry()->NotifyListeners<I>(call);
    }
    // Queues the operation, then calls the fixture's Pass.
    void Run(const std::shared_ptr<zentra::peer::InternalOperation>& operation) {
        peer_->GetOperationRunner()->AddOperation(operation);
        Pass();
    }
    // How many operations the peer's runner still holds in its queue.
    std::size_t Queued() const { return peer_->GetOperationRunner()->GetQueuedCount(); }

    std::shared_ptr<FakeLobbyWebApi> web_ = std::make_shared<FakeLobbyWebApi>();
    std::vector<std::unique_ptr<FakeLobbyClients>> fakes_;
};

}  // namespace lobbytest
