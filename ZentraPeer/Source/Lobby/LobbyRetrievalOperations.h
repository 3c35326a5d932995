// Two single-step operations that fetch lobby records from the lobby web
// service: the record of one lobby (for the caller's lobby cache) and the list
// of lobbies that match the caller's filters. Each ends with one facade event;
// a failed record fetch is only logged, a failed list is reported to the
// lobby-list listener as an I/O failure.
#pragma once

#include <memory>
#include <vector>

#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "ZentraPeer/Source/Backend/Records/LobbyFilter.h"
#include "ZentraPeer/Source/Lobby/LobbyOperationSupport.h"
#include "ZentraPeer/Source/WebApi/WebApiListeners.h"

namespace zentra::peer {

struct GetLobbyDataDataContext {
    vyx::LobbyID lobbyID;
    std::shared_ptr<vyx::Lobby> lobby;
};
struct GetLobbyDataControlContext {
    bool lobbyRetrieved = false;
};

class LobbyGetDataOperation
    : public TypedInternalOperation<GetLobbyDataDataContext, GetLobbyDataControlContext> {
public:
    LobbyGetDataOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          PeerContext* peerContext, const vyx::LobbyID& lobbyID);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    void NotifyFinished() override;
    void NotifyError() override;

    class DataRetriever
        : public LobbyListeningStep<LobbyGetDataOperation,
                                    common::IPeerMultiplayerWebApiLobbyDataListener> {
    public:
        DataRetriever(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                      LobbyGetDataOperation* operation);
        void OnGetLobbySuccess(const std::shared_ptr<vyx::Lobby>& lobby) override;
        void OnGetLobbyFailure(const vyx::LobbyID& lobbyID) override;
    };
};

struct GetLobbyListDataContext {
    common::LobbyFilterSet filters;
    std::vector<std::shared_ptr<vyx::Lobby>> lobbies;
};
struct GetLobbyListControlContext {
    bool lobbyListRetrieved = false;
};

class LobbyGetListOperation
    : public TypedInternalOperation<GetLobbyListDataContext, GetLobbyListControlContext> {
public:
    LobbyGetListOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          PeerContext* peerContext, const common::LobbyFilterSet& filters);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    void NotifyFinished() override;
    // Reports the failure to the lobby-list listener.
    void NotifyError() override;

    class ListRetriever
        : public LobbyListeningStep<LobbyGetListOperation,
                                    common::IPeerMultiplayerWebApiLobbyListListener> {
    public:
        ListRetriever(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                      LobbyGetListOperation* operation);
        void OnGetLobbyListSuccess(
            const std::vector<std::shared_ptr<vyx::Lobby>>& lobbies) override;
        void OnGetLobbyListFailure() override;
    };
};

}  // namespace zentra::peer
