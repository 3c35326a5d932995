/*
 * Joins a lobby in up to six ordered steps: download its record (skipped when a cached one is
 * given), copy the server address, join in the web service, build the lobby's context and peer,
 * join on the server, and connect to the other members. CreateNextSubOperation picks the first
 * step whose control flag is false. Each step sets its flag and finishes, or fails. A join of a
 * lobby this peer has already entered ends at once with a repeated entered event. The join answer
 * can be followed at once by an entered notification. MultiplayerServerLobbyJoiner keeps it in the
 * data context, and PeersConnector replays it. NotifyError deletes a context only if this join
 * built it.
 */
#include "ZentraPeer/Source/Lobby/LobbyJoinOperation.h"

#include <algorithm>
#include <vector>

#include "ZentraPeer/Source/Backend/Auth/ZentraAuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/P2P/MultiplayerServerLobbyRaknetClient.h"
#include "ZentraPeer/Source/P2P/PeerConnectionsClient.h"

namespace zentra::peer {

namespace {

// Wraps a whole number of seconds as a step timeout.
vyx::TimeInterval Seconds(uint32_t seconds) {
    return vyx::TimeInterval::FromSeconds(seconds);
}

// Returns null when either the context collection or the lobby's context is missing.
PeerLobbyContext* FindContext(PeerContext* peerContext, const vyx::LobbyID& lobbyID) {
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*peerContext);
    return contexts ? contexts->Find(lobbyID) : nullptr;
}

// Appends one member per entry, in the set's order, leaving out this peer's
// own member (already in the list since the web-service join).
void AppendMembers(const common::MemberInfoSet& infos, const vyx::LobbyMemberID& own,
                   vyx::LobbyMemberList& out) {
    // Members added here start with no connection and with their data not yet received. The
    // lobby-data path fills that data in later.
    for (const vyx::ZentraLobbyMemberInfo& info : infos) {
        if (info.GetMemberID() == own) continue;
        vyx::LobbyMember member;
        member.SetInfo(info);
        member.SetConnectionState(vyx::LobbyMember::CONNECTION_NONE);
        member.SetPropertiesReceived(false);
        out.push_back(member);
    }
}

}  // namespace

LobbyJoinOperation::LobbyJoinOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                       PeerContext* peerContext, const vyx::LobbyID& lobbyID,
                                       const std::shared_ptr<vyx::Lobby>& cachedLobby)
    : TypedInternalOperation("LobbyJoinOperation", loggerRoot, peerContext) {
    JoinLobbyDataContext& data = GetDataContext();
    // The joined lobby starts as a fresh record holding only the ID. A cached or downloaded record
    // is kept apart in lobbyData and used only for its server address.
    data.lobby = std::make_shared<vyx::Lobby>();
    data.lobby->SetLobbyID(lobbyID);
    data.lobbyData = cachedLobby;
    // A non-null cached record counts as already downloaded, so the first step is skipped.
    GetControlContext().lobbyDataReceived = cachedLobby != nullptr;
}

std::shared_ptr<InternalSubOperation> LobbyJoinOperation::CreateNextSubOperation() {
    JoinLobbyControlContext& control = GetControlContext();
    const auto root = GetLogger().GetLoggerRoot();
    // The check runs only before step 2 has stored the server address. After that a live context
    // would be this join's own.
    if (!control.serverAddressStored && !GetDataContext().alreadyEntered) {
        PeerLobbyContext* context = FindContext(GetPeerContext(), GetLobbyID());
        if (context != nullptr && context->IsEntered()) {
            // Joining the lobby this peer is in: building a new context would
            // tear down the live one. Report it entered again instead.
            GetLogger().Warning("Lobby %s is already entered: reporting it entered again",
                                GetLobbyID().ToString().c_str());
            GetDataContext().alreadyEntered = true;
            control.result = 0;
            return nullptr;
        }
    }
    // The flags are set only in step order. For example, a cached lobby with no other flags set
    // gives ServerAddressStorer first.
    if (!control.lobbyDataReceived) return std::make_shared<LobbyDataDownloader>(root, this);
    if (!control.serverAddressStored) return std::make_shared<ServerAddressStorer>(root, this);
    if (!control.joinedInWebApi) return std::make_shared<WebApiLobbyJoiner>(root, this);
    if (!control.lobbyPeerInitialized) return std::make_shared<LobbyPeerInitializer>(root, this);
    if (!control.joinedOnServer) return std::make_shared<MultiplayerServerLobbyJoiner>(root, this);
    if (!control.peersConnected) return std::make_shared<PeersConnector>(root, this);
    // Reached only after every flag is set, so a normal join reports result 0.
    control.result = 0;
    return nullptr;
}

void LobbyJoinOperation::NotifyFinished() {
    GetLogger().Debug("NotifyFinished");
    const vyx::LobbyID lobbyID = GetLobbyID();
    PeerLobbyContext* context = FindContext(GetPeerContext(), lobbyID);
    // For an already entered lobby, the event carries the live context's record, not this
    // operation's fresh one. The context is already marked entered.
    if (GetDataContext().alreadyEntered) {
        if (context == nullptr) return;
        const std::shared_ptr<vyx::Lobby> live = context->GetLobby();
        PostLobbyFacadeEvent(GetPeerContext(), [&](ILobbyFacadeEventFactory& factory) {
            return factory.CreateLobbyEnteredEvent(lobbyID, live, 0);
        });
        return;
    }
    // This is the fresh record that steps 3 to 5 filled in and that the context built in step 4
    // shares.
    const std::shared_ptr<vyx::Lobby>& lobby = GetDataContext().lobby;
    PostLobbyFacadeEvent(GetPeerContext(), [&](ILobbyFacadeEventFactory& factory) {
        return factory.CreateLobbyEnteredEvent(lobbyID, lobby, 0);
    });
    if (context == nullptr) {
        GetLogger().Warning("NotifyFinished: lobby %s not found", lobbyID.ToString().c_str());
        return;
    }
    context->SetEntered(true);
}

void LobbyJoinOperation::NotifyError() {
    GetLogger().Info("NotifyError");
    const vyx::LobbyID lobbyID = GetLobbyID();
    const uint32_t result = GetControlContext().result;
    PostLobbyFacadeEvent(GetPeerContext(), [&](ILobbyFacadeEventFactory& factory) {
        // A failed join posts only an entered event with a null lobby and the failure result.
        return factory.CreateLobbyEnteredEvent(lobbyID, nullptr, result);
    });
    // Only the context this join built goes; another one is left alone.
    if (!GetDataContext().contextCreated) return;
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*GetPeerContext());
    // The context is looked up before deletion, because it may already be gone.
    if (contexts != nullptr && contexts->Find(lobbyID) != nullptr) contexts->Delete(lobbyID);
}

bool LobbyJoinOperation::IsOwnLobby(vyx::ContextLogger& logger, const vyx::LobbyID& lobbyID) const {
    // The lobby ID is fixed at construction, so notifications can be filtered from the very first
    // step.
    if (lobbyID == GetLobbyID()) return true;
    logger.Debug("Ignored a notification about lobby %s", lobbyID.ToString().c_str());
    return false;
}

// ---- Step 1 ----

LobbyJoinOperation::LobbyDataDownloader::LobbyDataDownloader(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbyJoinOperation* operation)
    : LobbyListeningStep("LobbyDataDownloader", loggerRoot, operation, StepTimeout()) {
    // A local copy that the request lambda captures by reference.
    const vyx::LobbyID lobbyID = operation->GetLobbyID();
    SendWebApiRequest(
        [&](common::IPeerMultiplayerWebApiClient& client) { client.GetLobby(lobbyID); });
}

void LobbyJoinOperation::LobbyDataDownloader::OnGetLobbySuccess(
    const std::shared_ptr<vyx::Lobby>& lobby) {
    if (!IsWaiting()) return;
    GetLogger().Debug("OnGetLobbySuccess");
    // A success with a null record is still stored. Step 2 then fails, because it finds no
    // lobbyData.
    GetTypedOperation()->GetControlContext().lobbyDataReceived = true;
    GetTypedOperation()->GetDataContext().lobbyData = lobby;
    Finish();
}

void LobbyJoinOperation::LobbyDataDownloader::OnGetLobbyFailure(const vyx::LobbyID&) {
    if (!IsWaiting()) return;
    GetLogger().Error("OnGetLobbyFailure");
    Fail();
}

// ---- Step 2 ----

LobbyJoinOperation::ServerAddressStorer::ServerAddressStorer(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbyJoinOperation* operation)
    : TypedInternalSubOperation("ServerAddressStorer", loggerRoot, operation, StepTimeout()) {
    // This step needs no reply: it finishes or fails inside its constructor.
    JoinLobbyDataContext& data = operation->GetDataContext();
    if (!data.lobbyData) {
        Fail();
        return;
    }
    // Only the server address is taken from the downloaded or cached record.
    data.lobby->SetServerAddress(data.lobbyData->GetServerAddress());
    operation->GetControlContext().serverAddressStored = true;
    Finish();
}

// ---- Step 3 ----

LobbyJoinOperation::WebApiLobbyJoiner::WebApiLobbyJoiner(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbyJoinOperation* operation)
    : LobbyListeningStep("WebApiLobbyJoiner", loggerRoot, operation, StepTimeout()) {
    const vyx::LobbyID lobbyID = operation->GetLobbyID();
    SendWebApiRequest(
        [&](common::IPeerMultiplayerWebApiClient& client) { client.JoinLobby(lobbyID); });
}

void LobbyJoinOperation::WebApiLobbyJoiner::OnJoinLobbySuccess(const vyx::LobbyID& lobbyID,
                                                               const vyx::LobbyMemberID& memberID) {
    if (!IsWaiting()) return;
    GetLogger().Debug("[%s:%s] OnJoinLobbySuccess", lobbyID.ToString().c_str(),
                      memberID.ToString().c_str());
    PeerContext* peer = GetPeerContext();
    vyx::UserID userID;
    // Without an identity provider, the own member gets a default UserID.
    if (const auto identity = peer->GetUserIdentityProvider()) userID = identity->GetUserID();
    vyx::LobbyMember own;
    own.SetInfo(vyx::ZentraLobbyMemberInfo(memberID, userID, peer->GetNatType()));
    // The own member is established and its data counts as received from the start, because it
    // describes this peer.
    own.SetConnectionState(vyx::LobbyMember::CONNECTION_ESTABLISHED);
    own.SetPropertiesReceived(true);
    JoinLobbyDataContext& data = GetTypedOperation()->GetDataContext();
    data.lobby->GetMembers().push_back(own);
    // Saved so that step 4 registers the context under it and AppendMembers skips this peer.
    data.ownMemberID = memberID;
    GetTypedOperation()->GetControlContext().joinedInWebApi = true;
    Finish();
}

void LobbyJoinOperation::WebApiLobbyJoiner::OnJoinLobbyFailure(
    const vyx::LobbyID&, common::LobbyJoinFailureReason reason) {
    if (!IsWaiting()) return;
    GetLogger().Error("OnJoinLobbyFailure: reason = %d", static_cast<int>(reason));
    uint32_t& result = GetTypedOperation()->GetControlContext().result;
    // The web service's reason picks the result: not found gives 1 and full gives 2. Any other
    // reason keeps whatever result the control context already holds.
    if (reason == common::kLobbyJoinNotFound) {
        result = 1;
    } else if (reason == common::kLobbyJoinFull) {
        result = 2;
    }
    Fail();
}

// ---- Step 4 ----

LobbyJoinOperation::LobbyPeerInitializer::LobbyPeerInitializer(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbyJoinOperation* operation)
    : LobbyListeningStep("LobbyPeerInitializer", loggerRoot, operation, StepTimeout()) {
    JoinLobbyDataContext& data = operation->GetDataContext();
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*GetPeerContext());
    if (contexts == nullptr) {
        GetLogger().Error("No lobby contexts: cannot build the lobby's peer");
        Fail();
        return;
    }
    // The provider holds exactly one address, the one step 2 copied into the record.
    auto provider = std::make_shared<MultiplayerServerAddressProvider>(
        std::vector<vyx::NetworkAddress>{data.lobby->GetServerAddress()});
    const bool started = StartRequest(GetLogger(), [&] {
        contexts->CreateLobbyContext(data.lobby, data.ownMemberID, provider);
        // The flag is set only inside the request, right after the context is built. If the
        // request never ran, NotifyError leaves any existing context alone.
        data.contextCreated = true;
    });
    if (!started) Fail();
}

void LobbyJoinOperation::LobbyPeerInitializer::OnLobbyPeerInitialized(const vyx::LobbyID& lobbyID) {
    if (!IsWaiting() || !GetTypedOperation()->IsOwnLobby(GetLogger(), lobbyID)) return;
    GetLogger().Debug("OnLobbyPeerInitialized");
    GetTypedOperation()->GetControlContext().lobbyPeerInitialized = true;
    Finish();
}

void LobbyJoinOperation::LobbyPeerInitializer::OnLobbyPeerError(const vyx::LobbyID& lobbyID) {
    if (!IsWaiting() || !GetTypedOperation()->IsOwnLobby(GetLogger(), lobbyID)) return;
    GetLogger().Error("OnLobbyPeerError");
    Fail();
}

// ---- Step 5 ----

LobbyJoinOperation::MultiplayerServerLobbyJoiner::MultiplayerServerLobbyJoiner(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbyJoinOperation* operation)
    : LobbyListeningStep("MultiplayerServerLobbyJoiner", loggerRoot, operation, Seconds(30)),
      InternalSelfRegisteringListener<common::IMultiplayerServerClientLobbyEnterListener>(
          operation->GetPeerContext()->GetListenerRegistrar()) {
    // Besides its 30-second timeout, this step also registers for lobby-entered notifications, so
    // one that arrives right after the join answer can be kept.
    const vyx::LobbyID lobbyID = operation->GetLobbyID();
    PeerLobbyContext* context = FindContext(GetPeerContext(), lobbyID);
    if (context == nullptr) {
        GetLogger().Warning("MultiplayerServerLobbyJoiner: lobby %s not found",
                            lobbyID.ToString().c_str());
        Fail();
        return;
    }
    IMultiplayerServerLobbyClient* client = context->GetMultiplayerServerLobbyClient();
    if (client == nullptr) {
        GetLogger().Warning("MultiplayerServerLobbyJoiner: lobby %s has no server connection",
                            lobbyID.ToString().c_str());
        Fail();
        return;
    }
    if (!StartRequest(GetLogger(), [&] { client->SendJoinLobbyRequest(); })) Fail();
}

// Called repeatedly while the step waits. A connection failure on the lobby record fails the step
// without waiting for the timeout.
void LobbyJoinOperation::MultiplayerServerLobbyJoiner::Process() {
    if (!IsWaiting()) return;
    if (GetTypedOperation()->GetDataContext().lobby->HasConnectionFailed()) Fail();
}

void LobbyJoinOperation::MultiplayerServerLobbyJoiner::OnLobbyJoined(
    const vyx::LobbyID& lobbyID, const common::MemberInfoSet& members,
    const common::MemberInfoSet& joiningMembers) {
    if (!IsWaiting() || !GetTypedOperation()->IsOwnLobby(GetLogger(), lobbyID)) return;
    JoinLobbyDataContext& data = GetTypedOperation()->GetDataContext();
    // Current members go to the members list and joining ones to the pending list. In both, this
    // peer's own entry, added in step 3, is skipped.
    AppendMembers(members, data.ownMemberID, data.lobby->GetMembers());
    AppendMembers(joiningMembers, data.ownMemberID, data.lobby->GetPendingMembers());
    GetLogger().Debug("OnLobbyJoined");
    GetTypedOperation()->GetControlContext().joinedOnServer = true;
    Finish();
}

void LobbyJoinOperation::MultiplayerServerLobbyJoiner::OnLobbyJoiningError(
    const vyx::LobbyID& lobbyID) {
    // IDs are compared directly here, so an error for another lobby is dropped without the log
    // line that IsOwnLobby writes.
    if (!IsWaiting() || lobbyID != GetTypedOperation()->GetLobbyID()) return;
    GetLogger().Debug("OnLobbyJoiningError");
    Fail();
}

void LobbyJoinOperation::MultiplayerServerLobbyJoiner::OnLobbyEntered(
    const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& owner) {
    // Kept for the next step once the join answer is in; before it, an
    // entered notification is out of order and ignored.
    if (!IsFinished() || GetTypedOperation()->GetState() != InternalOperation::kRunning ||
        !GetTypedOperation()->IsOwnLobby(GetLogger(), lobbyID)) {
        return;
    }
    GetLogger().Debug("OnLobbyEntered arrived with the join answer: kept for PeersConnector");
    // PeersConnector's constructor takes this owner and replays it.
    GetTypedOperation()->GetDataContext().earlyEnteredOwner = owner;
}

void LobbyJoinOperation::MultiplayerServerLobbyJoiner::OnLobbyEnteringError(
    const vyx::LobbyID& lobbyID) {
    if (!IsFinished() || GetTypedOperation()->GetState() != InternalOperation::kRunning ||
        !GetTypedOperation()->IsOwnLobby(GetLogger(), lobbyID)) {
        return;
    }
    // Kept as a flag. When both an error and an owner were kept, PeersConnector replays the error.
    GetTypedOperation()->GetDataContext().earlyEnteringError = true;
}

// ---- Step 6 ----

LobbyJoinOperation::PeersConnector::PeersConnector(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbyJoinOperation* operation)
    : LobbyListeningStep("PeersConnector", loggerRoot, operation, Seconds(60)) {
    // This step waits up to 60 seconds for both the entered notification and all members being
    // ready.
    lobbyEntered = false;
    const vyx::LobbyID lobbyID = operation->GetLobbyID();
    PeerLobbyContext* context = FindContext(GetPeerContext(), lobbyID);
    if (context == nullptr) {
        GetLogger().Warning("PeersConnector: lobby %s not found", lobbyID.ToString().c_str());
        Fail();
        return;
    }
    IPeerConnectionsClient* connections = context->GetPeerConnectionsClient();
    if (connections == nullptr) {
        GetLogger().Warning("PeersConnector: lobby %s has no server connection",
                            lobbyID.ToString().c_str());
        Fail();
        return;
    }
    // Connections are opened to every member and pending member except this peer. The own ID is
    // read from the context.
    const vyx::Lobby& lobby = *operation->GetDataContext().lobby;
    const vyx::LobbyMemberID own = context->GetLobbyMemberID();
    const bool started = StartRequest(GetLogger(), [&] {
        for (const vyx::LobbyMember& member : lobby.GetMembers()) {
            if (member.GetInfo().GetMemberID() != own) {
                connections->OpenConnectionWithPeer(member.GetInfo());
            }
        }
        for (const vyx::LobbyMember& member : lobby.GetPendingMembers()) {
            if (member.GetInfo().GetMemberID() != own) {
                connections->OpenConnectionWithPeer(member.GetInfo());
            }
        }
    });
    if (!started) {
        Fail();
        return;
    }
    JoinLobbyDataContext& data = operation->GetDataContext();
    // The kept owner is cleared before it is replayed, so it is handled only once. A replayed
    // error fails the step right away.
    if (data.earlyEnteringError) {
        OnLobbyEnteringError(lobbyID);
    } else if (data.earlyEnteredOwner) {
        const vyx::LobbyMemberID owner = *data.earlyEnteredOwner;
        data.earlyEnteredOwner.reset();
        OnLobbyEntered(lobbyID, owner);
    }
}

// Called repeatedly. Losing the server, or being unable to start a retry, fails the step. The step
// finishes only when the entered notification has arrived and every member is ready.
void LobbyJoinOperation::PeersConnector::Process() {
    if (!IsWaiting()) return;
    vyx::Lobby& lobby = *GetTypedOperation()->GetDataContext().lobby;
    // Without the server nothing can be retried.
    if (!lobby.IsConnectedWithServer() || !RetryFailedConnections(lobby)) {
        Fail();
        return;
    }
    if (lobbyEntered && lobby.AllMembersReady()) {
        GetTypedOperation()->GetControlContext().peersConnected = true;
        Finish();
    }
}

// Each failed member goes through two passes. The first pass only schedules a due time. A later
// pass at or after that time counts the attempt, clears the due time, and reopens the connection.
// retries_ is keyed by member ID and never cleared here, so the attempt count keeps growing for a
// member that fails again.
bool LobbyJoinOperation::PeersConnector::RetryFailedConnections(vyx::Lobby& lobby) {
    PeerLobbyContext* context = nullptr;
    IPeerConnectionsClient* connections = nullptr;
    const vyx::TimePoint now = vyx::TimeProvider::GetInstance()->GetTime();
    for (vyx::LobbyMemberList* list : {&lobby.GetMembers(), &lobby.GetPendingMembers()}) {
        for (vyx::LobbyMember& member : *list) {
            if (!member.IsConnectionFailed()) continue;
            const vyx::LobbyMemberID id = member.GetInfo().GetMemberID();
            Retry& retry = retries_[id];
            if (!retry.due.IsSet()) {
                // The delay doubles with each earlier attempt and is capped at kMaxRetryDelayMs.
                // For example, with three earlier attempts it is kFirstRetryDelayMs << 3, which is
                // eight times the first delay unless that is over the cap. The shift is limited to
                // 16.
                const std::uint64_t delayMs =
                    std::min(kFirstRetryDelayMs << std::min<std::uint32_t>(retry.attempts, 16),
                             kMaxRetryDelayMs);
                retry.due = now + vyx::TimeInterval::FromMilliseconds(delayMs);
                GetLogger().Warning("Connection with %s failed; trying again in %llu ms",
                                    id.ToString().c_str(),
                                    static_cast<unsigned long long>(delayMs));
                continue;
            }
            if (now < retry.due) continue;
            // The connections client is looked up at most once per call, and only when some retry
            // is due. If it is missing, the call returns false.
            if (connections == nullptr) {
                context = FindContext(GetPeerContext(), GetTypedOperation()->GetLobbyID());
                connections = context ? context->GetPeerConnectionsClient() : nullptr;
                if (connections == nullptr) return false;
            }
            ++retry.attempts;
            retry.due = vyx::TimePoint();
            // Resetting the state stops the next pass from treating this member as failed and
            // scheduling it again before the new attempt reports back.
            member.SetConnectionState(vyx::LobbyMember::CONNECTION_NONE);
            GetLogger().Info("Retrying the connection with %s (retry %u)", id.ToString().c_str(),
                             retry.attempts);
            const vyx::ZentraLobbyMemberInfo info = member.GetInfo();
            if (!StartRequest(GetLogger(), [&] { connections->OpenConnectionWithPeer(info); })) {
                return false;
            }
        }
    }
    return true;
}

void LobbyJoinOperation::PeersConnector::OnLobbyEntered(const vyx::LobbyID& lobbyID,
                                                        const vyx::LobbyMemberID& owner) {
    if (!IsWaiting() || !GetTypedOperation()->IsOwnLobby(GetLogger(), lobbyID)) return;
    vyx::Lobby& lobby = *GetTypedOperation()->GetDataContext().lobby;
    // The owner must already be in the members list. An unknown owner fails the step.
    if (lobby.GetMembers().FindByMemberID(owner) == lobby.GetMembers().end()) {
        GetLogger().Warning(
            "OnLobbyEntered: could not find the received owner among lobby members");
        Fail();
        return;
    }
    GetLogger().Debug("OnLobbyEntered");
    lobby.SetOwner(owner);
    // Setting the owner and this flag does not finish the step. Process finishes it once all
    // members are ready.
    lobbyEntered = true;
}

void LobbyJoinOperation::PeersConnector::OnLobbyEnteringError(const vyx::LobbyID& lobbyID) {
    // Any entering error for this lobby fails the step, whether it was live or replayed from the
    // previous step.
    if (!IsWaiting() || !GetTypedOperation()->IsOwnLobby(GetLogger(), lobbyID)) return;
    GetLogger().Debug("OnLobbyEnteringError");
    Fail();
}

}  // namespace zentra::peer
