// Joins a lobby and enters it: gets the lobby's record from the lobby web
// service unless the caller side had it, takes the lobby's multiplayer-server
// address from it, joins in the web service (which assigns this peer's member
// id), builds the lobby's context whose lobby peer connects to that server,
// joins on the server, and connects to every other member. The lobby is
// entered once the server has said so and the owner's and every member's
// connection and data have arrived. Failure posts "entered" with result 1
// (not found), 2 (full) or 3 (any other) and deletes the context this
// operation built.
//
// Three things differ from a plain step-by-step reading: the server's entered
// notification may arrive in the same pass as its join answer, before the
// step that waits for it exists, so the join step keeps it for that step; a
// join of a lobby this peer is already in reports it entered again without
// touching the live lobby; and a failed member connection is retried until
// the last step's time-out instead of failing the join at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "ZentraPeer/Source/Lobby/LobbyOperationSupport.h"
#include "ZentraPeer/Source/Lobby/LobbyPeerListener.h"
#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraPeer/Source/WebApi/WebApiListeners.h"

namespace zentra::peer {

struct JoinLobbyDataContext {
    // The record this join builds, shared with the lobby context.
    std::shared_ptr<vyx::Lobby> lobby;
    vyx::LobbyMemberID ownMemberID;
    // The lobby's record as the web service knows it.
    std::shared_ptr<const vyx::Lobby> lobbyData;
    // The server's entered notification (owner), or its entering error, when
    // it came before the step that waits for it.
    std::optional<vyx::LobbyMemberID> earlyEnteredOwner;
    bool earlyEnteringError = false;
    // The lobby already had an entered context when the join started.
    bool alreadyEntered = false;
    // This join built the lobby's context (and so may delete it).
    bool contextCreated = false;
};

struct JoinLobbyControlContext {
    bool lobbyDataReceived = false;
    bool serverAddressStored = false;
    bool joinedInWebApi = false;
    bool lobbyPeerInitialized = false;
    bool joinedOnServer = false;
    bool peersConnected = false;
    uint32_t result = 3;  // LobbyEnterResult: 0 success, 1 not found, 2 full, 3 error
};

class LobbyJoinOperation
    : public TypedInternalOperation<JoinLobbyDataContext, JoinLobbyControlContext> {
public:
    LobbyJoinOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                       PeerContext* peerContext, const vyx::LobbyID& lobbyID,
                       const std::shared_ptr<vyx::Lobby>& cachedLobby);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    void NotifyFinished() override;
    void NotifyError() override;

    const vyx::LobbyID& GetLobbyID() const { return GetDataContext().lobby->GetLobbyID(); }

    class LobbyDataDownloader
        : public LobbyListeningStep<LobbyJoinOperation,
                                    common::IPeerMultiplayerWebApiLobbyDataListener> {
    public:
        LobbyDataDownloader(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                            LobbyJoinOperation* operation);
        void OnGetLobbySuccess(const std::shared_ptr<vyx::Lobby>& lobby) override;
        void OnGetLobbyFailure(const vyx::LobbyID& lobbyID) override;
    };

    // Finishes or fails in its constructor.
    class ServerAddressStorer : public TypedInternalSubOperation<LobbyJoinOperation> {
    public:
        ServerAddressStorer(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                            LobbyJoinOperation* operation);
    };

    class WebApiLobbyJoiner
        : public LobbyListeningStep<LobbyJoinOperation,
                                    common::IPeerMultiplayerWebApiLobbyJoinListener> {
    public:
        WebApiLobbyJoiner(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          LobbyJoinOperation* operation);
        void OnJoinLobbySuccess(const vyx::LobbyID& lobbyID,
                                const vyx::LobbyMemberID& memberID) override;
        void OnJoinLobbyFailure(const vyx::LobbyID& lobbyID,
                                common::LobbyJoinFailureReason reason) override;
    };

    class LobbyPeerInitializer
        : public LobbyListeningStep<LobbyJoinOperation, common::IZentraLobbyPeerListener> {
    public:
        LobbyPeerInitializer(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                             LobbyJoinOperation* operation);
        void OnLobbyPeerInitialized(const vyx::LobbyID& lobbyID) override;
        void OnLobbyPeerError(const vyx::LobbyID& lobbyID) override;
    };

    // Also listens for the entered notification, which it keeps for the next
    // step when it comes before that step exists.
    class MultiplayerServerLobbyJoiner
        : public LobbyListeningStep<LobbyJoinOperation,
                                    common::IMultiplayerServerClientLobbyJoinListener>,
          public common::InternalSelfRegisteringListener<
              common::IMultiplayerServerClientLobbyEnterListener> {
    public:
        MultiplayerServerLobbyJoiner(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                     LobbyJoinOperation* operation);
        void Process() override;
        void OnLobbyJoined(const vyx::LobbyID& lobbyID, const common::MemberInfoSet& members,
                           const common::MemberInfoSet& joiningMembers) override;
        void OnLobbyJoiningError(const vyx::LobbyID& lobbyID) override;
        void OnLobbyEntered(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& owner) override;
        void OnLobbyEnteringError(const vyx::LobbyID& lobbyID) override;
    };

    // A member connection that fails is tried again, after a pause that
    // doubles from kFirstRetryDelayMs up to kMaxRetryDelayMs, until the step's
    // time-out: one attempt can fail on a lossy link (its handshake lost).
    class PeersConnector
        : public LobbyListeningStep<LobbyJoinOperation,
                                    common::IMultiplayerServerClientLobbyEnterListener> {
    public:
        static constexpr std::uint64_t kFirstRetryDelayMs = 1000;
        static constexpr std::uint64_t kMaxRetryDelayMs = 8000;

        PeersConnector(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                       LobbyJoinOperation* operation);
        void Process() override;
        void OnLobbyEntered(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& owner) override;
        void OnLobbyEnteringError(const vyx::LobbyID& lobbyID) override;

    private:
        struct Retry {
            std::uint32_t attempts = 0;  // retries made so far
            vyx::TimePoint due;          // unset until the failure has been seen
        };
        // Schedules and makes the retries of failed member connections;
        // false when the lobby's context or its connections client is gone.
        bool RetryFailedConnections(vyx::Lobby& lobby);

        bool lobbyEntered = false;
        std::map<vyx::LobbyMemberID, Retry> retries_;
    };

private:
    bool IsOwnLobby(vyx::ContextLogger& logger, const vyx::LobbyID& lobbyID) const;
};

}  // namespace zentra::peer
