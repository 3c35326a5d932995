/*
 * Leaves a lobby in a single step that does all its work in its constructor. That step looks up
 * the lobby's context, records whether it had been entered, deletes it, and marks the operation as
 * left. The next call to CreateNextSubOperation then returns null and the operation finishes.
 * NotifyFinished posts the left event only for a lobby that had been entered.
 */
#include "ZentraPeer/Source/Lobby/LobbyLeaveOperation.h"

#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"

namespace zentra::peer {

LobbyLeaveOperation::LobbyLeaveOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                         PeerContext* peerContext, const vyx::LobbyID& lobbyID)
    : TypedInternalOperation("LobbyLeaveOperation", loggerRoot, peerContext) {
    GetDataContext().lobbyID = lobbyID;
}

std::shared_ptr<InternalSubOperation> LobbyLeaveOperation::CreateNextSubOperation() {
    // lobbyLeft is set by the step whatever it found, so exactly one step runs, even when the
    // lobby has no context.
    if (GetControlContext().lobbyLeft) return nullptr;
    return std::make_shared<LobbyLeaver>(GetLogger().GetLoggerRoot(), this);
}

void LobbyLeaveOperation::NotifyFinished() {
    GetLogger().Info("NotifyFinished");
    if (!GetDataContext().wasEntered) return;
    const auto& factory = GetPeerContext()->GetLobbyFacadeEventFactory();
    GetPeerContext()->ScheduleFacadeEvent(
        factory ? factory->CreateLeaveLobbyEvent(GetDataContext().lobbyID) : nullptr);
}

void LobbyLeaveOperation::NotifyError() {
    GetLogger().Info("NotifyError");
}

LobbyLeaveOperation::LobbyLeaver::LobbyLeaver(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                              LobbyLeaveOperation* operation)
    : TypedInternalSubOperation("LobbyLeaver", loggerRoot, operation, StepTimeout()) {
    LeaveLobbyDataContext& data = operation->GetDataContext();
    if (PeerLobbyContextCollection* contexts = LobbyContextsOf(*GetPeerContext())) {
        if (PeerLobbyContext* context = contexts->Find(data.lobbyID)) {
            // Read before Delete destroys the context. A lobby without a context keeps wasEntered
            // false, so no left event is posted for it.
            data.wasEntered = context->IsEntered();
            contexts->Delete(data.lobbyID);
        }
    } else {
        GetLogger().Error("No lobby contexts: nothing to leave");
    }
    operation->GetControlContext().lobbyLeft = true;
    Finish();
}

}  // namespace zentra::peer
