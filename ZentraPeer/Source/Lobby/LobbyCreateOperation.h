// Creates a lobby and enters it: gets the multiplayer servers from the lobby
// web service, creates the lobby there (this peer becomes its owner member),
// builds the lobby's context whose lobby peer connects to one of the servers,
// and creates the lobby on that server. Success posts "created" then
// "entered" (result 0) and marks the context entered; failure posts only
// "created" with result 1 and deletes the context when one may exist.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "ZentraPeer/Source/Lobby/LobbyOperationSupport.h"
#include "ZentraPeer/Source/Lobby/LobbyPeerListener.h"
#include "ZentraPeer/Source/Lobby/MultiplayerServerAddressProvider.h"
#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraPeer/Source/WebApi/WebApiListeners.h"

namespace zentra::peer {

struct CreateLobbyDataContext {
    uint32_t lobbyType = 0;
    uint32_t maxMemberCount = 0;
    // Built from the server list; handed to the lobby context in step 3.
    std::shared_ptr<MultiplayerServerAddressProvider> addressProvider;
    // The record the web service returned, shared with the lobby context.
    std::shared_ptr<vyx::Lobby> lobby;
};

struct CreateLobbyControlContext {
    bool serverListReceived = false;
    bool lobbyCreatedInWebApi = false;
    bool lobbyPeerInitialized = false;
    bool lobbyCreatedOnServer = false;
    uint32_t result = 1;  // LobbyCreateResult: 0 success, 1 error
};

class LobbyCreateOperation
    : public TypedInternalOperation<CreateLobbyDataContext, CreateLobbyControlContext> {
public:
    LobbyCreateOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                         PeerContext* peerContext, uint32_t lobbyType, uint32_t maxMemberCount);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    void NotifyFinished() override;
    void NotifyError() override;

    class MultiplayerServerAddressProviderCreator
        : public LobbyListeningStep<LobbyCreateOperation,
                                    common::IPeerMultiplayerWebApiServerListListener> {
    public:
        MultiplayerServerAddressProviderCreator(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                                LobbyCreateOperation* operation);
        void OnGetServerListSuccess(const std::list<vyx::NetworkAddress>& servers) override;
        void OnGetServerListFailure() override;
    };

    class WebApiLobbyCreator
        : public LobbyListeningStep<LobbyCreateOperation,
                                    common::IPeerMultiplayerWebApiLobbyCreateListener> {
    public:
        WebApiLobbyCreator(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                           LobbyCreateOperation* operation);
        void OnCreateLobbySuccess(const std::shared_ptr<vyx::Lobby>& lobby) override;
        void OnCreateLobbyFailure() override;
    };

    class LobbyPeerInitializer
        : public LobbyListeningStep<LobbyCreateOperation, common::IZentraLobbyPeerListener> {
    public:
        LobbyPeerInitializer(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                             LobbyCreateOperation* operation);
        void OnLobbyPeerInitialized(const vyx::LobbyID& lobbyID) override;
        void OnLobbyPeerError(const vyx::LobbyID& lobbyID) override;
    };

    class MultiplayerServerLobbyCreator
        : public LobbyListeningStep<LobbyCreateOperation,
                                    common::IMultiplayerServerClientLobbyCreateListener> {
    public:
        MultiplayerServerLobbyCreator(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                      LobbyCreateOperation* operation);
        void OnLobbyCreated(const vyx::LobbyID& lobbyID) override;
        void OnLobbyCreatingError(const vyx::LobbyID& lobbyID) override;
    };

private:
    // Whether a lobby-peer notification is about the lobby being created;
    // another lobby's notification is logged and ignored.
    bool IsOwnLobby(vyx::ContextLogger& logger, const vyx::LobbyID& lobbyID) const;
};

}  // namespace zentra::peer
