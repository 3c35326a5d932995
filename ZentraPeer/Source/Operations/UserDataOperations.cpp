/*
 * Runs the two user-data operations as one step each. GetUserDataOperation builds a DataRetriever,
 * which asks the users web API client for the data; the answer replaces the peer context's copy
 * and sets the retrieved flag. SetUserDataOperation builds a WebApiDataChanger, which writes the
 * caller's changes into that copy and uploads it; acceptance clears the change marks and sets the
 * changed flag. Each step sets its flag before Finish, so the next CreateNextSubOperation call
 * returns nullptr, and a finished operation sends the caller the copy through
 * SendUserDataToCaller.
 */
#include "ZentraPeer/Source/Operations/UserDataOperations.h"

#include <exception>

#include "VyxUtils/Source/base/Errors.h"
#include "ZentraPeer/Source/Operations/StepRequest.h"

namespace zentra::peer {

namespace {

// A copy of the peer context's user data for the caller's side.
void SendUserDataToCaller(PeerContext* context) {
    // The update event is built only when the peer context holds a facade event factory, and it
    // carries the peer context's current copy.
    const auto& factory = context->GetFacadeEventFactory();
    context->ScheduleFacadeEvent(
        factory ? factory->CreateUpdateUserDataEvent(context->GetUserData()) : nullptr);
}

}  // namespace

// ---- GetUserDataOperation ----

GetUserDataOperation::GetUserDataOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                           PeerContext* peerContext)
    : TypedInternalOperation("GetUserDataOperation", loggerRoot, peerContext) {}

// Returns a retriever until the retrieved flag is set, then nullptr, so a retrieval that succeeded
// is never repeated.
std::shared_ptr<InternalSubOperation> GetUserDataOperation::CreateNextSubOperation() {
    if (GetControlContext().retrieved) return nullptr;
    return std::make_shared<DataRetriever>(GetLogger().GetLoggerRoot(), this);
}

void GetUserDataOperation::NotifyFinished() {
    GetLogger().Debug("NotifyFinished");
    SendUserDataToCaller(GetPeerContext());
}

void GetUserDataOperation::NotifyError() {
    GetLogger().Error("NotifyError");
}

DataRetriever::DataRetriever(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                             GetUserDataOperation* operation)
    : TypedInternalSubOperation("DataRetriever", loggerRoot, operation, StepTimeout()),
      InternalSelfRegisteringListener(operation->GetPeerContext()->GetListenerRegistrar()) {
    const auto users = GetPeerContext()->GetUsersWebApiClient();
    // Without a users client no request can start, so the step fails in its constructor instead of
    // waiting out its time-out.
    if (!users) {
        GetLogger().Error("No users client: nobody has signed in");
        Fail();
        return;
    }
    // A request that throws makes StartRequest log the error and return false, and the step fails
    // at once.
    if (!StartRequest(GetLogger(), [&] { users->GetUserData(); })) Fail();
}

void DataRetriever::OnGetUserDataSuccess(const vyx::Properties& data) {
    if (!IsWaiting()) return;
    GetLogger().Debug("OnGetUserDataSuccess");
    PeerContext* context = GetPeerContext();
    context->SetUserData(data);
    // The service's own data holds no local change to upload.
    context->GetUserData().ResetChanged();
    // The flag must be set before Finish, because it is what makes the next CreateNextSubOperation
    // call return nullptr.
    GetTypedOperation()->GetControlContext().retrieved = true;
    Finish();
}

void DataRetriever::OnGetUserDataFailure() {
    if (!IsWaiting()) return;
    GetLogger().Error("OnGetUserDataFailure");
    Fail();
}

// ---- SetUserDataOperation ----

SetUserDataOperation::SetUserDataOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                           PeerContext* peerContext, const UserDataChanges& changes)
    : TypedInternalOperation("SetUserDataOperation", loggerRoot, peerContext) {
    GetDataContext().changes = changes;
}

std::shared_ptr<InternalSubOperation> SetUserDataOperation::CreateNextSubOperation() {
    if (GetControlContext().changed) return nullptr;
    return std::make_shared<WebApiDataChanger>(GetLogger().GetLoggerRoot(), this);
}

void SetUserDataOperation::NotifyFinished() {
    GetLogger().Debug("NotifyFinished");
    SendUserDataToCaller(GetPeerContext());
}

void SetUserDataOperation::NotifyError() {
    GetLogger().Warning("NotifyError");
    GetLogger().Warning(
        "The user data changes were not stored; they stay marked and go with the next upload");
}

WebApiDataChanger::WebApiDataChanger(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                     SetUserDataOperation* operation)
    : TypedInternalSubOperation("WebApiDataChanger", loggerRoot, operation, StepTimeout()),
      InternalSelfRegisteringListener(operation->GetPeerContext()->GetListenerRegistrar()) {
    PeerContext* context = GetPeerContext();
    vyx::Properties& userData = context->GetUserData();
    // Example: the changes {"a": "", "b": "5"} first delete a, then set b to 5 in the peer
    // context's copy.
    for (const auto& [key, value] : operation->GetDataContext().changes) {
        if (value.empty()) {
            userData.Delete(key);
        } else {
            userData.Set(key, value);
        }
    }
    // The changes are applied before this check, so even without a users client they stay in the
    // local copy.
    const auto users = context->GetUsersWebApiClient();
    if (!users) {
        GetLogger().Error("No users client: nobody has signed in");
        Fail();
        return;
    }
    // The body is built from the record during this call. The change marks
    // stay until the service has accepted it.
    if (!StartRequest(GetLogger(), [&] { users->SetUserData(userData); })) Fail();
}

void WebApiDataChanger::OnSetUserDataSuccess() {
    if (!IsWaiting()) return;
    GetLogger().Debug("OnSetUserDataSuccess");
    GetPeerContext()->GetUserData().ResetChanged();
    GetTypedOperation()->GetControlContext().changed = true;
    Finish();
}

void WebApiDataChanger::OnSetUserDataFailure() {
    if (!IsWaiting()) return;
    GetLogger().Error("OnSetUserDataFailure");
    Fail();
}

}  // namespace zentra::peer
