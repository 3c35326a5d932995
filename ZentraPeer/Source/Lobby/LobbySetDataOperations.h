// The two operations that write lobby data (owner only) and this peer's own
// member data (any member). Each has two steps: the change is applied to the
// lobby record and written to the lobby web service, then broadcast to the
// members over the lobby's peer, and the step waits until this peer's own
// copy of the broadcast has come back. Neither posts a facade event: the
// caller hears of the change through the lobby data manager when the
// broadcast comes back.
//
// A change the web service refuses (or that gets no answer) never reached
// the other members, so it is undone in the lobby record and logged: the
// record keeps showing what the other members see.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/Properties.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Operations/TypedInternalOperation.h"
#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraPeer/Source/WebApi/WebApiListeners.h"

namespace zentra::peer {

// Property name to new value, in name order; an empty value deletes.
using LobbyDataChanges = std::map<std::string, std::string>;
// The values the changed names had before a change (none: absent).
using PreviousPropertyValues = std::map<std::string, std::optional<std::string>>;

// Applies the changes in name order (empty value: Properties::Delete) and
// returns what the changed names held before.
PreviousPropertyValues ApplyPropertyChanges(vyx::Properties& properties,
                                            const LobbyDataChanges& changes);
// Puts the previous values back and clears the change marks.
void RestorePropertyValues(vyx::Properties& properties, const PreviousPropertyValues& previous);

struct SetLobbyDataDataContext {
    vyx::LobbyID lobbyID;
    LobbyDataChanges changes;
    // Set once step 1 has applied the changes to the lobby record.
    std::optional<PreviousPropertyValues> previous;
};
struct SetLobbyDataControlContext {
    bool dataChangedInWebApi = false;
    bool dataBroadcast = false;
};
using SetLobbyMemberDataDataContext = SetLobbyDataDataContext;
using SetLobbyMemberDataControlContext = SetLobbyDataControlContext;

class LobbySetDataOperation
    : public TypedInternalOperation<SetLobbyDataDataContext, SetLobbyDataControlContext> {
public:
    LobbySetDataOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          PeerContext* peerContext, const vyx::LobbyID& lobbyID,
                          const LobbyDataChanges& changes);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    void NotifyFinished() override;
    // Undoes a change that the web service did not accept.
    void NotifyError() override;

    class WebApiDataChanger : public TypedInternalSubOperation<LobbySetDataOperation>,
                              public common::InternalSelfRegisteringListener<
                                  common::IPeerMultiplayerWebApiLobbyPropertiesListener> {
    public:
        WebApiDataChanger(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          LobbySetDataOperation* operation);
        void OnSetLobbyPropertiesSuccess(const vyx::LobbyID& lobbyID) override;
        void OnSetLobbyPropertiesFailure(const vyx::LobbyID& lobbyID) override;
    };

    class DataBroadcaster
        : public TypedInternalSubOperation<LobbySetDataOperation>,
          public common::InternalSelfRegisteringListener<common::ILobbyMembersClientListener> {
    public:
        DataBroadcaster(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                        LobbySetDataOperation* operation);
        void OnLobbyPropertiesChanged(const vyx::LobbyID& lobbyID,
                                      const vyx::Properties& properties,
                                      std::uint32_t memberMaxCount) override;
        void OnLobbyMemberPropertiesChanged(const vyx::LobbyID&, const vyx::LobbyMemberID&,
                                            const vyx::Properties&) override {}
    };
};

class LobbySetMemberDataOperation
    : public TypedInternalOperation<SetLobbyMemberDataDataContext,
                                    SetLobbyMemberDataControlContext> {
public:
    LobbySetMemberDataOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                PeerContext* peerContext, const vyx::LobbyID& lobbyID,
                                const LobbyDataChanges& changes);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    void NotifyFinished() override;
    // Undoes a change that the web service did not accept.
    void NotifyError() override;

    class WebApiDataChanger : public TypedInternalSubOperation<LobbySetMemberDataOperation>,
                              public common::InternalSelfRegisteringListener<
                                  common::IPeerMultiplayerWebApiLobbyMemberPropertiesListener> {
    public:
        WebApiDataChanger(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          LobbySetMemberDataOperation* operation);
        void OnSetLobbyMemberPropertiesSuccess(const vyx::LobbyID& lobbyID,
                                               const vyx::LobbyMemberID& memberID) override;
        void OnSetLobbyMemberPropertiesFailure(const vyx::LobbyID& lobbyID,
                                               const vyx::LobbyMemberID& memberID) override;
    };

    class DataBroadcaster
        : public TypedInternalSubOperation<LobbySetMemberDataOperation>,
          public common::InternalSelfRegisteringListener<common::ILobbyMembersClientListener> {
    public:
        DataBroadcaster(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                        LobbySetMemberDataOperation* operation);
        void OnLobbyPropertiesChanged(const vyx::LobbyID&, const vyx::Properties&,
                                      std::uint32_t) override {}
        void OnLobbyMemberPropertiesChanged(const vyx::LobbyID& lobbyID,
                                            const vyx::LobbyMemberID& memberID,
                                            const vyx::Properties& properties) override;
    };
};

}  // namespace zentra::peer
