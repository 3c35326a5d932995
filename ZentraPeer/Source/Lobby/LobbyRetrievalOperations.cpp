/*
 * Runs each fetch as one step: the step's constructor sends the web request, its listener callback
 * stores the answer in the data context and sets the control flag, and the operation then asks for
 * its next step and reports through a facade event. The control flag is the only thing that tells
 * CreateNextSubOperation the fetch is done, and only the success callback sets it, so a failed or
 * unanswered step leaves it false.
 */
#include "ZentraPeer/Source/Lobby/LobbyRetrievalOperations.h"

namespace zentra::peer {

// ---- LobbyGetDataOperation ----

LobbyGetDataOperation::LobbyGetDataOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                             PeerContext* peerContext, const vyx::LobbyID& lobbyID)
    : TypedInternalOperation("LobbyGetDataOperation", loggerRoot, peerContext) {
    GetDataContext().lobbyID = lobbyID;
}

std::shared_ptr<InternalSubOperation> LobbyGetDataOperation::CreateNextSubOperation() {
    // Null once the record is stored; until then a call makes a retriever, and creating it is what
    // sends the request.
    if (GetControlContext().lobbyRetrieved) return nullptr;
    return std::make_shared<DataRetriever>(GetLogger().GetLoggerRoot(), this);
}

void LobbyGetDataOperation::NotifyFinished() {
    GetLogger().Debug("NotifyFinished");
    const std::shared_ptr<vyx::Lobby>& lobby = GetDataContext().lobby;
    PostLobbyFacadeEvent(GetPeerContext(), [&](ILobbyFacadeEventFactory& factory) {
        return factory.CreateLobbyDataUpdatedEvent(
            lobby, vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, 0));
    });
}

void LobbyGetDataOperation::NotifyError() {
    GetLogger().Info("NotifyError");
}

LobbyGetDataOperation::DataRetriever::DataRetriever(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbyGetDataOperation* operation)
    : LobbyListeningStep("DataRetriever", loggerRoot, operation, StepTimeout()) {
    // Read from the operation's data context, which the constructor filled before any step exists;
    // the request is sent from this constructor, and SendWebApiRequest fails the step when nobody
    // is signed in or the request cannot start.
    const vyx::LobbyID lobbyID = operation->GetDataContext().lobbyID;
    SendWebApiRequest(
        [&](common::IPeerMultiplayerWebApiClient& client) { client.GetLobby(lobbyID); });
}

void LobbyGetDataOperation::DataRetriever::OnGetLobbySuccess(
    const std::shared_ptr<vyx::Lobby>& lobby) {
    // Answers arriving after the step stopped waiting are ignored, so they neither overwrite the
    // stored record nor finish the step twice.
    if (!IsWaiting()) return;
    GetLogger().Debug("OnGetLobbySuccess");
    // Record and flag are written before Finish; the flag makes the next CreateNextSubOperation
    // return null.
    GetTypedOperation()->GetDataContext().lobby = lobby;
    GetTypedOperation()->GetControlContext().lobbyRetrieved = true;
    Finish();
}

void LobbyGetDataOperation::DataRetriever::OnGetLobbyFailure(const vyx::LobbyID&) {
    if (!IsWaiting()) return;
    GetLogger().Error("OnGetLobbyFailure");
    Fail();
}

// ---- LobbyGetListOperation ----

LobbyGetListOperation::LobbyGetListOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                             PeerContext* peerContext,
                                             const common::LobbyFilterSet& filters)
    : TypedInternalOperation("LobbyGetListOperation", loggerRoot, peerContext) {
    GetDataContext().filters = filters;
}

std::shared_ptr<InternalSubOperation> LobbyGetListOperation::CreateNextSubOperation() {
    if (GetControlContext().lobbyListRetrieved) return nullptr;
    return std::make_shared<ListRetriever>(GetLogger().GetLoggerRoot(), this);
}

void LobbyGetListOperation::NotifyFinished() {
    GetLogger().Debug("NotifyFinished");
    // Here lobbies holds what OnGetLobbyListSuccess stored, and false marks the event as not
    // failed.
    const auto& lobbies = GetDataContext().lobbies;
    PostLobbyFacadeEvent(GetPeerContext(), [&](ILobbyFacadeEventFactory& factory) {
        return factory.CreateLobbyListEvent(lobbies, false);
    });
}

void LobbyGetListOperation::NotifyError() {
    GetLogger().Info("NotifyError");
    // Only OnGetLobbyListSuccess writes lobbies, so after a failed fetch the event carries the
    // empty default list with the failure flag true.
    const auto& lobbies = GetDataContext().lobbies;
    PostLobbyFacadeEvent(GetPeerContext(), [&](ILobbyFacadeEventFactory& factory) {
        return factory.CreateLobbyListEvent(lobbies, true);
    });
}

LobbyGetListOperation::ListRetriever::ListRetriever(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbyGetListOperation* operation)
    : LobbyListeningStep("ListRetriever", loggerRoot, operation, StepTimeout()) {
    // Held by reference: the filters live in the operation's data context, which outlives this
    // call.
    const common::LobbyFilterSet& filters = operation->GetDataContext().filters;
    SendWebApiRequest(
        [&](common::IPeerMultiplayerWebApiClient& client) { client.GetLobbyList(filters); });
}

void LobbyGetListOperation::ListRetriever::OnGetLobbyListSuccess(
    const std::vector<std::shared_ptr<vyx::Lobby>>& lobbies) {
    // A late answer after the step finished or failed is dropped, so the stored list is not
    // replaced.
    if (!IsWaiting()) return;
    GetLogger().Debug("OnGetLobbyListSuccess");
    GetTypedOperation()->GetDataContext().lobbies = lobbies;
    GetTypedOperation()->GetControlContext().lobbyListRetrieved = true;
    Finish();
}

void LobbyGetListOperation::ListRetriever::OnGetLobbyListFailure() {
    if (!IsWaiting()) return;
    GetLogger().Error("OnGetLobbyListFailure");
    Fail();
}

}  // namespace zentra::peer
