// The two user-data operations, each one step with a 10-second time-out:
// - GetUserDataOperation downloads the signed-in user's data of this game
//   and replaces the peer context's copy with it;
// - SetUserDataOperation applies the caller's changes (key to value, an
//   empty value deleting the key) to the peer context's copy in key order and
//   uploads the changed and deleted entries.
// A success sends the caller a copy of the peer context's data. A failure is
// only logged: the caller hears nothing.
//
// A failed or timed-out upload keeps the change marks of the peer context's
// copy, so the next upload sends those changes again; they are cleared only
// when the service has accepted an upload. A request made before any sign-in
// (no users client yet) fails at once.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "VyxUtils/Source/processing/InternalListener.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Operations/TypedInternalOperation.h"
#include "ZentraPeer/Source/WebApi/WebApiListeners.h"

namespace zentra::peer {

// Key to value, ordered by key; an empty value deletes the key.
using UserDataChanges = std::map<std::string, std::string>;

struct GetUserDataDataContext {};
struct GetUserDataControlContext {
    bool retrieved = false;
};

class GetUserDataOperation
    : public TypedInternalOperation<GetUserDataDataContext, GetUserDataControlContext> {
public:
    GetUserDataOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                         PeerContext* peerContext);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    void NotifyFinished() override;
    void NotifyError() override;
};

struct SetUserDataDataContext {
    UserDataChanges changes;
};
struct SetUserDataControlContext {
    bool changed = false;
};

class SetUserDataOperation
    : public TypedInternalOperation<SetUserDataDataContext, SetUserDataControlContext> {
public:
    SetUserDataOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                         PeerContext* peerContext, const UserDataChanges& changes);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    void NotifyFinished() override;
    void NotifyError() override;
};

class DataRetriever
    : public TypedInternalSubOperation<GetUserDataOperation>,
      public common::InternalSelfRegisteringListener<common::IUsersWebApiGetUserDataListener> {
public:
    DataRetriever(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                  GetUserDataOperation* operation);

    void OnGetUserDataSuccess(const vyx::Properties& data) override;
    void OnGetUserDataFailure() override;
};

class WebApiDataChanger
    : public TypedInternalSubOperation<SetUserDataOperation>,
      public common::InternalSelfRegisteringListener<common::IUsersWebApiSetUserDataListener> {
public:
    WebApiDataChanger(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                      SetUserDataOperation* operation);

    void OnSetUserDataSuccess() override;
    void OnSetUserDataFailure() override;
};

}  // namespace zentra::peer
