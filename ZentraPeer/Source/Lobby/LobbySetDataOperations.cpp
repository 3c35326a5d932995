/*
 * Runs the two set-data operations and the helpers they share. Each first makes WebApiDataChanger,
 * which checks that this peer is in the lobby (and is its owner, or has its own member entry),
 * applies the changes to the in-memory record, keeps the old values in the data context and sends
 * the web request; its success sets dataChangedInWebApi, after which CreateNextSubOperation makes
 * DataBroadcaster, which asks the lobby's members client to broadcast and finishes when this
 * peer's own change notification comes back. On error, NotifyError uses the kept values to put the
 * record back unless the web service already took the change.
 */
#include "ZentraPeer/Source/Lobby/LobbySetDataOperations.h"

#include <algorithm>

#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/Operations/StepRequest.h"
#include "ZentraPeer/Source/P2P/LobbyMembersRaknetClient.h"

namespace zentra::peer {

namespace {

// Null when the peer context has no lobby context collection or the lobby is not in it; every
// lookup below goes through this, so a lobby left in the meantime reads as not found.
PeerLobbyContext* FindLobbyContext(PeerContext* peerContext, const vyx::LobbyID& lobbyID) {
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*peerContext);
    return contexts ? contexts->Find(lobbyID) : nullptr;
}

// This peer's own entry in the lobby's members, or null.
vyx::LobbyMember* OwnMember(const PeerLobbyContext& context) {
    vyx::LobbyMemberList& members = context.GetLobby()->GetMembers();
    const auto it = members.FindByMemberID(context.GetLobbyMemberID());
    return it == members.end() ? nullptr : &*it;
}

// The properties a set operation changes: the lobby's, or this peer's own
// member entry's; null when the lobby has no context or no own entry.
vyx::Properties* LobbyProperties(PeerContext* peerContext, const vyx::LobbyID& lobbyID) {
    PeerLobbyContext* context = FindLobbyContext(peerContext, lobbyID);
    return context ? &context->GetLobby()->GetProperties() : nullptr;
}
vyx::Properties* OwnMemberProperties(PeerContext* peerContext, const vyx::LobbyID& lobbyID) {
    PeerLobbyContext* context = FindLobbyContext(peerContext, lobbyID);
    vyx::LobbyMember* own = context ? OwnMember(*context) : nullptr;
    return own ? &own->GetProperties() : nullptr;
}

// Writes the changes to the record and hands them to the web service; the
// request is built from the change marks during the call, which are then
// cleared. False when the request could not be started.
template <class Request>
bool ApplyAndSend(vyx::ContextLogger& logger, SetLobbyDataDataContext& data,
                  vyx::Properties& properties, Request&& request) {
    // The changes go into the record first and the old values are kept in data.previous before the
    // request is even tried, so a request that cannot start can still be undone by NotifyError.
    data.previous = ApplyPropertyChanges(properties, data.changes);
    // The request is built from the change marks that the Set and Delete calls just left on the
    // properties; they are cleared only after it returns.
    const bool started = StartRequest(logger, [&] { request(properties); });
    // Cleared whether or not the request started, so the next change begins with no marks left
    // over.
    properties.ResetChanged();
    return started;
}

// A change that the web service did not take was never broadcast: take it
// back so that the record shows what the other members see.
void UndoUnsentChange(vyx::ContextLogger& logger, SetLobbyDataDataContext& data,
                      const SetLobbyDataControlContext& control, vyx::Properties* properties,
                      const char* what) {
    // Nothing to undo once the web service took the change (a later broadcast failure keeps it) or
    // when step 1 stopped before applying anything, for example outside the lobby or not the
    // owner.
    if (control.dataChangedInWebApi || !data.previous) return;
    // Null when the lobby context or the own member entry is gone by the time of the error.
    if (!properties) return;
    RestorePropertyValues(*properties, *data.previous);
    // Reset so that a second call cannot restore the same values again.
    data.previous.reset();
    logger.Warning("The web service did not accept the %s change of lobby %s: undone", what,
                   data.lobbyID.ToString().c_str());
}

// The members client of a lobby this peer is in, or null (with a warning)
// when the peer is not in the lobby or not connected with its server.
ILobbyMembersClient* MembersClientFor(vyx::ContextLogger& logger, PeerContext* peerContext,
                                      const vyx::LobbyID& lobbyID, const char* what) {
    PeerLobbyContext* context = FindLobbyContext(peerContext, lobbyID);
    if (!context) {
        logger.Warning("Try to set %s to lobby %s which we are not in", what,
                       lobbyID.ToString().c_str());
        return nullptr;
    }
    ILobbyMembersClient* members = context->GetLobbyMembersClient();
    if (!members) {
        logger.Warning("Lobby %s has no members client: not connected with its server",
                       lobbyID.ToString().c_str());
    }
    // A null from either check makes the calling DataBroadcaster fail.
    return members;
}

}  // namespace

PreviousPropertyValues ApplyPropertyChanges(vyx::Properties& properties,
                                            const LobbyDataChanges& changes) {
    PreviousPropertyValues previous;
    // Example: properties {a: "1", c: "3"} with changes {a: "", b: "2"} give previous {a: "1", b:
    // none}; a is deleted, b set to "2", c untouched. Names are unique map keys, so each kept
    // value is the one from before this call.
    for (const auto& [name, value] : changes) {
        // Taken anew in each pass, after the previous pass's Set or Delete, so the search runs on
        // the current list.
        const auto& list = properties.GetPropertyList();
        // An init-capture: clang before 16 cannot capture a structured binding.
        const auto it =
            std::find_if(list.begin(), list.end(),
                         [&key = name](const vyx::Property& p) { return p.GetName() == key; });
        // An absent name is kept as nullopt, which RestorePropertyValues turns back into a Delete.
        previous.emplace(
            name, it == list.end() ? std::nullopt : std::optional<std::string>(it->GetValue()));
        if (value.empty()) {
            properties.Delete(name);
        } else {
            properties.Set(name, value);
        }
    }
    return previous;
}

void RestorePropertyValues(vyx::Properties& properties, const PreviousPropertyValues& previous) {
    // Continuing the example: previous {a: "1", b: none} sets a back to "1" and deletes b.
    for (const auto& [name, value] : previous) {
        if (value) {
            properties.Set(name, *value);
        } else {
            properties.Delete(name);
        }
    }
    // The restore is not a change to send, so the marks it leaves are cleared.
    properties.ResetChanged();
}

// ---- LobbySetDataOperation ----

LobbySetDataOperation::LobbySetDataOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                             PeerContext* peerContext, const vyx::LobbyID& lobbyID,
                                             const LobbyDataChanges& changes)
    : TypedInternalOperation("LobbySetDataOperation", loggerRoot, peerContext) {
    GetDataContext().lobbyID = lobbyID;
    // Copied in here; every step reads the lobby ID and changes from the data context.
    GetDataContext().changes = changes;
}

std::shared_ptr<InternalSubOperation> LobbySetDataOperation::CreateNextSubOperation() {
    const auto& logger = GetLogger().GetLoggerRoot();
    // The two flags alone decide the step: web write, then broadcast, then null to end; a step
    // that fails leaves its flag false.
    if (!GetControlContext().dataChangedInWebApi) {
        return std::make_shared<WebApiDataChanger>(logger, this);
    }
    if (!GetControlContext().dataBroadcast) return std::make_shared<DataBroadcaster>(logger, this);
    return nullptr;
}

void LobbySetDataOperation::NotifyFinished() {
    GetLogger().Debug("NotifyFinished");
}

void LobbySetDataOperation::NotifyError() {
    GetLogger().Warning("NotifyError");
    // Properties are looked up again from the lobby ID rather than kept from step 1, so a lobby
    // context dropped since then gives null and the undo is skipped.
    UndoUnsentChange(GetLogger(), GetDataContext(), GetControlContext(),
                     LobbyProperties(GetPeerContext(), GetDataContext().lobbyID), "lobby data");
}

LobbySetDataOperation::WebApiDataChanger::WebApiDataChanger(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbySetDataOperation* operation)
    : TypedInternalSubOperation("WebApiDataChanger", loggerRoot, operation, StepTimeout()),
      InternalSelfRegisteringListener(operation->GetPeerContext()->GetListenerRegistrar()) {
    SetLobbyDataDataContext& data = operation->GetDataContext();
    // Built once for the two warnings below.
    const std::string lobby = data.lobbyID.ToString();
    // Checks run in order: in the lobby, owner, signed in; a failure at any of them comes before
    // ApplyAndSend, so previous stays unset and NotifyError has nothing to undo.
    PeerLobbyContext* context = FindLobbyContext(GetPeerContext(), data.lobbyID);
    if (!context) {
        GetLogger().Warning("Try to set data to lobby %s which we are not in", lobby.c_str());
        Fail();
        return;
    }
    // Only the owner may change lobby data: this peer's member ID in the lobby must equal the
    // owner in the record.
    if (context->GetLobbyMemberID() != context->GetLobby()->GetOwner()) {
        GetLogger().Warning("Try to set data to lobby %s which we are not the owner",
                            lobby.c_str());
        Fail();
        return;
    }
    const auto web = GetPeerContext()->GetPeerMultiplayerWebApiClient();
    if (!web) {
        GetLogger().Error("No lobby web-service client: nobody has signed in");
        Fail();
        return;
    }
    // A failure here comes after ApplyAndSend has set previous, so NotifyError undoes the change
    // just written.
    if (!ApplyAndSend(GetLogger(), data, context->GetLobby()->GetProperties(),
                      [&](const vyx::Properties& p) { web->SetLobbyProperties(data.lobbyID, p); }))
        Fail();
}

void LobbySetDataOperation::WebApiDataChanger::OnSetLobbyPropertiesSuccess(const vyx::LobbyID&) {
    if (!IsWaiting()) return;
    GetLogger().Debug("OnSetLobbyPropertiesSuccess");
    // This flag moves CreateNextSubOperation on to DataBroadcaster and makes UndoUnsentChange keep
    // the change from now on.
    GetTypedOperation()->GetControlContext().dataChangedInWebApi = true;
    Finish();
}

void LobbySetDataOperation::WebApiDataChanger::OnSetLobbyPropertiesFailure(const vyx::LobbyID&) {
    if (!IsWaiting()) return;
    GetLogger().Error("OnSetLobbyPropertiesFailure");
    // dataChangedInWebApi stays false, so NotifyError undoes the change applied in the
    // constructor.
    Fail();
}

LobbySetDataOperation::DataBroadcaster::DataBroadcaster(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbySetDataOperation* operation)
    : TypedInternalSubOperation("DataBroadcaster", loggerRoot, operation, StepTimeout()),
      InternalSelfRegisteringListener(operation->GetPeerContext()->GetListenerRegistrar()) {
    // A failure here comes after the web service took the change, so the record keeps it even
    // though it was not broadcast.
    ILobbyMembersClient* members = MembersClientFor(GetLogger(), GetPeerContext(),
                                                    operation->GetDataContext().lobbyID, "data");
    if (!members) {
        Fail();
        return;
    }
    // The step does not finish here; it waits for OnLobbyPropertiesChanged for this lobby.
    members->BroadcastLobbyProperties();
}

void LobbySetDataOperation::DataBroadcaster::OnLobbyPropertiesChanged(const vyx::LobbyID& lobbyID,
                                                                      const vyx::Properties&,
                                                                      std::uint32_t) {
    if (!IsWaiting()) return;
    GetLogger().Debug("OnLobbyPropertiesChanged");
    // Notifications for other lobbies are ignored and the step keeps waiting; the first one for
    // this lobby finishes it.
    if (lobbyID != GetTypedOperation()->GetDataContext().lobbyID) return;
    GetTypedOperation()->GetControlContext().dataBroadcast = true;
    Finish();
}

// ---- LobbySetMemberDataOperation ----

LobbySetMemberDataOperation::LobbySetMemberDataOperation(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext,
    const vyx::LobbyID& lobbyID, const LobbyDataChanges& changes)
    : TypedInternalOperation("LobbySetMemberDataOperation", loggerRoot, peerContext) {
    GetDataContext().lobbyID = lobbyID;
    GetDataContext().changes = changes;
}

std::shared_ptr<InternalSubOperation> LobbySetMemberDataOperation::CreateNextSubOperation() {
    const auto& logger = GetLogger().GetLoggerRoot();
    // Same order as LobbySetDataOperation: web write, then broadcast.
    if (!GetControlContext().dataChangedInWebApi) {
        return std::make_shared<WebApiDataChanger>(logger, this);
    }
    if (!GetControlContext().dataBroadcast) return std::make_shared<DataBroadcaster>(logger, this);
    return nullptr;
}

void LobbySetMemberDataOperation::NotifyFinished() {
    GetLogger().Debug("NotifyFinished");
}

void LobbySetMemberDataOperation::NotifyError() {
    GetLogger().Warning("NotifyError");
    // Uses the own member entry's properties, looked up afresh; when the entry or the lobby
    // context is gone the undo is skipped.
    UndoUnsentChange(GetLogger(), GetDataContext(), GetControlContext(),
                     OwnMemberProperties(GetPeerContext(), GetDataContext().lobbyID),
                     "member data");
}

LobbySetMemberDataOperation::WebApiDataChanger::WebApiDataChanger(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbySetMemberDataOperation* operation)
    : TypedInternalSubOperation("WebApiDataChanger", loggerRoot, operation, StepTimeout()),
      InternalSelfRegisteringListener(operation->GetPeerContext()->GetListenerRegistrar()) {
    SetLobbyDataDataContext& data = operation->GetDataContext();
    PeerLobbyContext* context = FindLobbyContext(GetPeerContext(), data.lobbyID);
    if (!context) {
        GetLogger().Warning("Try to set data to lobby %s which we are not in",
                            data.lobbyID.ToString().c_str());
        Fail();
        return;
    }
    // Any member may change its own data, so instead of an owner check this needs the peer's own
    // entry in the record.
    vyx::LobbyMember* own = OwnMember(*context);
    if (!own) {
        GetLogger().Warning("Lobby %s does not list our own member %s",
                            data.lobbyID.ToString().c_str(),
                            context->GetLobbyMemberID().ToString().c_str());
        Fail();
        return;
    }
    const auto web = GetPeerContext()->GetPeerMultiplayerWebApiClient();
    if (!web) {
        GetLogger().Error("No lobby web-service client: nobody has signed in");
        Fail();
        return;
    }
    // The web request names the member by the same ID that OwnMember searched with.
    const vyx::LobbyMemberID memberID = context->GetLobbyMemberID();
    if (!ApplyAndSend(GetLogger(), data, own->GetProperties(), [&](const vyx::Properties& p) {
            web->SetLobbyMemberProperties(data.lobbyID, memberID, p);
        }))
        Fail();
}

void LobbySetMemberDataOperation::WebApiDataChanger::OnSetLobbyMemberPropertiesSuccess(
    const vyx::LobbyID&, const vyx::LobbyMemberID&) {
    if (!IsWaiting()) return;
    GetLogger().Debug("OnSetLobbyMemberPropertiesSuccess");
    // Moves the operation on to DataBroadcaster; from here on the change is no longer undone.
    GetTypedOperation()->GetControlContext().dataChangedInWebApi = true;
    Finish();
}

void LobbySetMemberDataOperation::WebApiDataChanger::OnSetLobbyMemberPropertiesFailure(
    const vyx::LobbyID&, const vyx::LobbyMemberID&) {
    if (!IsWaiting()) return;
    GetLogger().Error("OnSetLobbyMemberPropertiesFailure");
    // dataChangedInWebApi stays false, so NotifyError restores the member entry's previous values.
    Fail();
}

LobbySetMemberDataOperation::DataBroadcaster::DataBroadcaster(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, LobbySetMemberDataOperation* operation)
    : TypedInternalSubOperation("DataBroadcaster", loggerRoot, operation, StepTimeout()),
      InternalSelfRegisteringListener(operation->GetPeerContext()->GetListenerRegistrar()) {
    ILobbyMembersClient* members = MembersClientFor(
        GetLogger(), GetPeerContext(), operation->GetDataContext().lobbyID, "member data");
    if (!members) {
        Fail();
        return;
    }
    // The step then waits for the member-properties notification of this peer's own entry.
    members->BroadcastLobbyMemberProperties();
}

void LobbySetMemberDataOperation::DataBroadcaster::OnLobbyMemberPropertiesChanged(
    const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& memberID, const vyx::Properties&) {
    if (!IsWaiting()) return;
    GetLogger().Debug("OnLobbyMemberPropertiesChanged");
    // Only this lobby and this peer's own member ID finish the step; changes of other members
    // arriving meanwhile are ignored.
    if (lobbyID != GetTypedOperation()->GetDataContext().lobbyID) return;
    // Looked up again because the peer may have left the lobby while waiting; then the step just
    // keeps waiting.
    PeerLobbyContext* context = FindLobbyContext(GetPeerContext(), lobbyID);
    if (!context || memberID != context->GetLobbyMemberID()) return;
    GetTypedOperation()->GetControlContext().dataBroadcast = true;
    Finish();
}

}  // namespace zentra::peer
