// The listener interfaces that a caller implements. A caller derives from the
// interfaces it wants and registers the object under each one's type id
// (IListenerRegistrar). The pointer registered under type N is the object's
// IZentraListener part that belongs to the interface of type N, so an object
// with several listener interfaces registers a different pointer for each:
//     registrar->Register(AUTH, static_cast<IAuthListener*>(this));
// Every callback runs on the thread that calls IZentra::ProcessData, inside
// that call; its arguments are valid for the callback only.
#pragma once

#include <cstdint>

#include "Zentra/Export.h"
#include "Zentra/Types.h"
#include "Zentra/ZentraID.h"

namespace zentra::api {

class ZENTRA_API IZentraListener {
public:
    virtual ~IZentraListener();
};

// Binds a listener interface to its type id N.
template <uint32_t N>
class ZentraTypeAwareListener : public IZentraListener {
public:
    static constexpr ListenerType GetListenerType() { return static_cast<ListenerType>(N); }
    // The id under which the library notifies this interface.
    static constexpr uint32_t GetTypeId() { return N; }
};

class ILobbyListListener : public ZentraTypeAwareListener<LOBBY_LIST> {
public:
    // The lobbies are readable with IMatchmaking::GetLobbyByIndex during this
    // call only; ioFailure means the request failed and the count is 0.
    virtual void OnLobbyList(uint32_t lobbyCount, bool ioFailure) = 0;
};

class ILobbyCreatedListener : public ZentraTypeAwareListener<LOBBY_CREATED> {
public:
    // On failure the lobby id is the empty lobby id.
    virtual void OnLobbyCreated(const ZentraID& lobbyID, LobbyCreateResult result) = 0;
};

class ILobbyEnteredListener : public ZentraTypeAwareListener<LOBBY_ENTERED> {
public:
    virtual void OnLobbyEntered(const ZentraID& lobbyID, LobbyEnterResult result) = 0;
};

class ILobbyLeftListener : public ZentraTypeAwareListener<LOBBY_LEFT> {
public:
    virtual void OnLobbyLeft(const ZentraID& lobbyID, bool ioFailure) = 0;
};

class ILobbyDataListener : public ZentraTypeAwareListener<LOBBY_DATA> {
public:
    // memberID is the empty user id when the lobby's own data changed.
    virtual void OnLobbyDataUpdated(const ZentraID& lobbyID, const ZentraID& memberID) = 0;
};

class ILobbyMemberStateListener : public ZentraTypeAwareListener<LOBBY_MEMBER_STATE> {
public:
    virtual void OnLobbyMemberStateChanged(const ZentraID& lobbyID, const ZentraID& memberID,
                                           LobbyMemberStateChange memberStateChange) = 0;
};

class ILobbyOwnerChangeListener : public ZentraTypeAwareListener<LOBBY_OWNER_CHANGE> {
public:
    virtual void OnLobbyOwnerChanged(const ZentraID& lobbyID, const ZentraID& newOwnerID) = 0;
};

class IAuthListener : public ZentraTypeAwareListener<AUTH> {
public:
    enum FailureReason : uint32_t {
        FAILURE_REASON_UNDEFINED = 0,
        FAILURE_REASON_ZENTRA_SERVICE_NOT_AVAILABLE = 1,
        FAILURE_REASON_ZENTRA_SERVICE_NOT_SIGNED_IN = 2,
        FAILURE_REASON_CONNECTION_FAILURE = 3,
        FAILURE_REASON_INVALID_CREDENTIALS = 5,
    };

    virtual void OnAuthSuccess() = 0;
    virtual void OnAuthFailure(FailureReason reason) = 0;
    virtual void OnAuthLost() = 0;
};

class ILobbyMessageListener : public ZentraTypeAwareListener<LOBBY_MESSAGE> {
public:
    // The text is read with IMatchmaking::GetLobbyMessage (lobbyID, messageID).
    virtual void OnLobbyMessageReceived(const ZentraID& lobbyID, const ZentraID& senderID,
                                        uint32_t messageID, uint32_t messageLength) = 0;
};

class INetworkingListener : public ZentraTypeAwareListener<NETWORKING> {
public:
    virtual void OnP2PPacketAvailable(uint32_t msgSize, uint8_t channel) = 0;
};

// For packets addressed to the lobby (read through the server networking).
class IServerNetworkingListener : public ZentraTypeAwareListener<SERVER_NETWORKING> {
public:
    virtual void OnP2PPacketAvailable(uint32_t msgSize, uint8_t channel) = 0;
};

class IUserDataListener : public ZentraTypeAwareListener<USER_DATA> {
public:
    virtual void OnUserDataUpdated() = 0;
};

}  // namespace zentra::api
