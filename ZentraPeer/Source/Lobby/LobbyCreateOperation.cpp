/*
 * Creates a lobby as four steps run in a fixed order: fetch the server list, create the lobby in
 * the web service, build the lobby's context and peer, and create the lobby on a multiplayer
 * server. CreateNextSubOperation returns the first step whose control flag is still false. Each
 * step sends its request from its constructor, and its reply callback either sets that flag and
 * calls Finish or calls Fail. The data context carries the address provider from step 1 to step 3
 * and the lobby record from step 2 onward. NotifyFinished and NotifyError read the same contexts
 * once the chain ends.
 */
#include "ZentraPeer/Source/Lobby/LobbyCreateOperation.h"

#include <vector>

#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/P2P/MultiplayerServerLobbyRaknetClient.h"

namespace zentra::peer {

LobbyCreateOperation::LobbyCreateOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                           PeerContext* peerContext, uint32_t lobbyType,
                                           uint32_t maxMemberCount)
    : TypedInternalOperation("LobbyCreateOperation", loggerRoot, peerContext) {
    // Kept only for step 2, which reads both values when it sends the web-service create request.
    GetDataContext().lobbyType = lobbyType;
    GetDataContext().maxMemberCount = maxMemberCount;
}

// The flags are set only in the order the steps run, so the first false flag names the next step.
// For example, with the server list received and the web lobby created, this returns
// LobbyPeerInitializer.
std::shared_ptr<InternalSubOperation> LobbyCreateOperation::CreateNextSubOperation() {
    CreateLobbyControlContext& control = GetControlContext();
    const auto root = GetLogger().GetLoggerRoot();
    if (!control.serverListReceived) {
        return std::make_shared<MultiplayerServerAddressProviderCreator>(root, this);
    }
    if (!control.lobbyCreatedInWebApi) return std::make_shared<WebApiLobbyCreator>(root, this);
    if (!control.lobbyPeerInitialized) return std::make_shared<LobbyPeerInitializer>(root, this);
    if (!control.lobbyCreatedOnServer) {
        return std::make_shared<MultiplayerServerLobbyCreator>(root, this);
    }
    // Reached only once all four flags are set. The result moves from its error default to 0, and
    // returning null ends the chain.
    control.result = 0;
    return nullptr;
}

void LobbyCreateOperation::NotifyFinished() {
    GetLogger().Debug("NotifyFinished()");
    // Step 2 only sets lobbyCreatedInWebApi with a non-null record, so the record exists here.
    // "Created" is posted before "entered", and both carry result 0.
    const std::shared_ptr<vyx::Lobby>& lobby = GetDataContext().lobby;
    PostLobbyFacadeEvent(GetPeerContext(), [&](ILobbyFacadeEventFactory& factory) {
        return factory.CreateLobbyCreatedEvent(lobby, 0);
    });
    PostLobbyFacadeEvent(GetPeerContext(), [&](ILobbyFacadeEventFactory& factory) {
        return factory.CreateLobbyEnteredEvent(lobby->GetLobbyID(), lobby, 0);
    });
    // The events above are already posted, so a missing collection or context only logs a warning
    // and leaves nothing to mark entered.
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*GetPeerContext());
    PeerLobbyContext* context = contexts ? contexts->Find(lobby->GetLobbyID()) : nullptr;
    if (context == nullptr) {
        GetLogger().Warning("NotifyFinished: lobby %s not found",
                            lobby->GetLobbyID().ToString().c_str());
        return;
    }
    context->SetEntered(true);
}

void LobbyCreateOperation::NotifyError() {
    GetLogger().Info("NotifyError");
    // Nothing in this operation sets the result to anything but 0, and only at the end, so the
    // error events carry the default value.
    const uint32_t result = GetControlContext().result;
    PostLobbyFacadeEvent(GetPeerContext(), [&](ILobbyFacadeEventFactory& factory) {
        return factory.CreateLobbyCreatedEvent(nullptr, result);
    });
    // Drops the provider if step 3 never ran and took it. Otherwise it is already empty.
    GetDataContext().addressProvider.reset();
    // Before the web service created the lobby there is no lobby record and no context to remove.
    if (!GetControlContext().lobbyCreatedInWebApi) return;
    if (PeerLobbyContextCollection* contexts = LobbyContextsOf(*GetPeerContext())) {
        contexts->Delete(GetDataContext().lobby->GetLobbyID());
    }
}

bool LobbyCreateOperation::IsOwnLobby(vyx::ContextLogger& logger,
                                      const vyx::LobbyID& lobbyID) const {
    // A null record, which is the case before step 2 succeeds, never matches, so early
    // notifications are ignored.
    if (GetDataContext().lobby && lobbyID == GetDataContext().lobby->GetLobbyID()) return true;
    logger.Debug("Ignored a notification about lobby %s", lobbyID.ToString().c_str());
    return false;
}

// ---- Step 1 ----

LobbyCreateOperation::MultiplayerServerAddressProviderCreator::
    MultiplayerServerAddressProviderCreator(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                            LobbyCreateOperation* operation)
    : LobbyListeningStep("MultiplayerServerAddressProviderCreator", loggerRoot, operation,
                         StepTimeout()) {
    // The request goes out as soon as the step is built, and the answer arrives through the two
    // callbacks below.
    SendWebApiRequest([](common::IPeerMultiplayerWebApiClient& client) { client.GetServerList(); });
}

void LobbyCreateOperation::MultiplayerServerAddressProviderCreator::OnGetServerListSuccess(
    const std::list<vyx::NetworkAddress>& servers) {
    // Once the step is no longer waiting, for example after it finished or timed out, a late
    // answer is dropped.
    if (!IsWaiting()) return;
    GetLogger().Debug("OnGetServerListSuccess");
    // An empty list leaves the lobby peer no server to use, so the step fails instead of storing
    // an empty provider.
    if (servers.empty()) {
        GetLogger().Warning("Received empty server list while creating lobby");
        Fail();
        return;
    }
    // The list is copied into a vector in the same order. For example, two addresses give a
    // provider holding those two.
    GetTypedOperation()->GetDataContext().addressProvider =
        std::make_shared<MultiplayerServerAddressProvider>(
            std::vector<vyx::NetworkAddress>(servers.begin(), servers.end()));
    GetTypedOperation()->GetControlContext().serverListReceived = true;
    Finish();
}

void LobbyCreateOperation::MultiplayerServerAddressProviderCreator::OnGetServerListFailure() {
    if (!IsWaiting()) return;
    GetLogger().Error("OnGetServerListFailure");
    Fail();
}

// ---- Step 2 ----

LobbyCreateOperation::WebApiLobbyCreator::WebApiLobbyCreator(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbyCreateOperation* operation)
    : LobbyListeningStep("WebApiLobbyCreator", loggerRoot, operation, StepTimeout()) {
    // The reference capture reads the type and member limit that the operation's constructor
    // stored.
    const CreateLobbyDataContext& data = operation->GetDataContext();
    SendWebApiRequest([&](common::IPeerMultiplayerWebApiClient& client) {
        client.CreateLobby(data.lobbyType, data.maxMemberCount);
    });
}

void LobbyCreateOperation::WebApiLobbyCreator::OnCreateLobbySuccess(
    const std::shared_ptr<vyx::Lobby>& lobby) {
    if (!IsWaiting()) return;
    // A success without a record fails the step. This keeps the lobbyCreatedInWebApi flag a
    // promise that the record is non-null.
    if (!lobby) {
        GetLogger().Error("OnCreateLobbySuccess without a lobby record");
        Fail();
        return;
    }
    GetLogger().Debug("[%s:%s] OnCreateLobbySuccess", lobby->GetLobbyID().ToString().c_str(),
                      lobby->GetOwner().ToString().c_str());
    GetTypedOperation()->GetDataContext().lobby = lobby;
    GetTypedOperation()->GetControlContext().lobbyCreatedInWebApi = true;
    Finish();
}

void LobbyCreateOperation::WebApiLobbyCreator::OnCreateLobbyFailure() {
    if (!IsWaiting()) return;
    GetLogger().Error("OnCreateLobbyFailure");
    Fail();
}

// ---- Step 3 ----

LobbyCreateOperation::LobbyPeerInitializer::LobbyPeerInitializer(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbyCreateOperation* operation)
    : LobbyListeningStep("LobbyPeerInitializer", loggerRoot, operation, StepTimeout()) {
    // The creator is registered under the owner member ID taken from the web-service record.
    CreateLobbyDataContext& data = operation->GetDataContext();
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*GetPeerContext());
    if (contexts == nullptr) {
        GetLogger().Error("No lobby contexts: cannot build the lobby's peer");
        Fail();
        return;
    }
    // The creator is the lobby's owner.
    const bool started = StartRequest(GetLogger(), [&] {
        contexts->CreateLobbyContext(data.lobby, data.lobby->GetOwner(), data.addressProvider);
    });
    // The reset happens whether or not the request started, so this step never leaves the provider
    // behind in the data context.
    data.addressProvider.reset();  // the lobby context holds it now
    // If the request never started, no initialized or error notification will come, so the step
    // fails at once.
    if (!started) Fail();
}

void LobbyCreateOperation::LobbyPeerInitializer::OnLobbyPeerInitialized(
    const vyx::LobbyID& lobbyID) {
    // Lobby-peer notifications about any other lobby are logged by IsOwnLobby and do not end this
    // step.
    if (!IsWaiting() || !GetTypedOperation()->IsOwnLobby(GetLogger(), lobbyID)) return;
    GetLogger().Debug("OnLobbyPeerInitialized");
    GetTypedOperation()->GetControlContext().lobbyPeerInitialized = true;
    Finish();
}

void LobbyCreateOperation::LobbyPeerInitializer::OnLobbyPeerError(const vyx::LobbyID& lobbyID) {
    if (!IsWaiting() || !GetTypedOperation()->IsOwnLobby(GetLogger(), lobbyID)) return;
    GetLogger().Error("OnLobbyPeerError");
    Fail();
}

// ---- Step 4 ----

LobbyCreateOperation::MultiplayerServerLobbyCreator::MultiplayerServerLobbyCreator(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbyCreateOperation* operation)
    : LobbyListeningStep("MultiplayerServerLobbyCreator", loggerRoot, operation, StepTimeout()) {
    // The record is non-null here, because step 2 sets its flag only after storing one.
    const vyx::LobbyID lobbyID = operation->GetDataContext().lobby->GetLobbyID();
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*GetPeerContext());
    PeerLobbyContext* context = contexts ? contexts->Find(lobbyID) : nullptr;
    if (context == nullptr) {
        GetLogger().Warning("MultiplayerServerLobbyCreator: lobby %s not found",
                            lobbyID.ToString().c_str());
        Fail();
        return;
    }
    // The server client comes from the context built in step 3. Without it there is nothing to
    // send the create request through.
    IMultiplayerServerLobbyClient* client = context->GetMultiplayerServerLobbyClient();
    if (client == nullptr) {
        GetLogger().Warning("MultiplayerServerLobbyCreator: lobby %s has no server connection",
                            lobbyID.ToString().c_str());
        Fail();
        return;
    }
    // The answer comes back through OnLobbyCreated or OnLobbyCreatingError, filtered by lobby ID.
    if (!StartRequest(GetLogger(), [&] { client->SendCreateLobbyRequest(); })) Fail();
}

void LobbyCreateOperation::MultiplayerServerLobbyCreator::OnLobbyCreated(
    const vyx::LobbyID& lobbyID) {
    // Only a confirmation for this lobby sets the last flag, after which CreateNextSubOperation
    // reports success.
    if (!IsWaiting() || !GetTypedOperation()->IsOwnLobby(GetLogger(), lobbyID)) return;
    GetLogger().Debug("OnLobbyCreated");
    GetTypedOperation()->GetControlContext().lobbyCreatedOnServer = true;
    Finish();
}

void LobbyCreateOperation::MultiplayerServerLobbyCreator::OnLobbyCreatingError(
    const vyx::LobbyID& lobbyID) {
    if (!IsWaiting() || !GetTypedOperation()->IsOwnLobby(GetLogger(), lobbyID)) return;
    GetLogger().Error("OnLobbyCreatingError");
    Fail();
}

}  // namespace zentra::peer
