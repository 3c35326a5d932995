// The fifteen kinds of facade event: results and notifications from the
// internal thread (and one from the matchmaking facade) that run on the
// caller's thread inside IZentra::ProcessData. Each updates the facade
// context's caches and then calls the listeners of one public type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "VyxUtils/Source/records/Properties.h"
#include "ZentraPeer/Source/Api/LobbyList.h"
#include "ZentraPeer/Source/Context/FacadeEventFactory.h"
#include "ZentraPeer/Source/Context/LobbyFacadeEventFactory.h"
#include "ZentraPeer/Source/P2P/LobbyMessage.h"
#include "ZentraPeer/Source/P2P/NetworkPacket.h"

namespace zentra::peer::facade {

// At most this many received packets wait on one channel of one side; when a
// channel nobody reads is full, its oldest packet is dropped with a log line.
// The bytes of a side are bounded too (IncomingPacketQueues), as are the
// messages of a lobby (LobbyMessageLog).
constexpr size_t kMaxQueuedPacketsPerChannel = IncomingPacketQueues::kMaxPacketsPerChannel;

class AuthSuccessFacadeEvent : public FacadeEvent {
public:
    AuthSuccessFacadeEvent(const vyx::UserID& userId, const std::string& userName);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    // The user name is written redacted: it can be a persona name.
    std::string ToString() const override;

private:
    vyx::UserID userId_;
    std::string userName_;
};

class AuthFailureFacadeEvent : public FacadeEvent {
public:
    explicit AuthFailureFacadeEvent(uint32_t reason);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    uint32_t reason_;
};

class AuthLostFacadeEvent : public FacadeEvent {
public:
    AuthLostFacadeEvent();
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;
};

class LeaveLobbyFacadeEvent : public FacadeEvent {
public:
    explicit LeaveLobbyFacadeEvent(const vyx::LobbyID& lobbyId);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    vyx::LobbyID lobbyId_;
};

class LobbyCreatedFacadeEvent : public FacadeEvent {
public:
    // The record is copied; null on failure.
    LobbyCreatedFacadeEvent(const vyx::LobbyPtr& lobby, uint32_t result);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    vyx::LobbyPtr lobby_;
    uint32_t result_;
};

class LobbyEnteredFacadeEvent : public FacadeEvent {
public:
    LobbyEnteredFacadeEvent(const vyx::LobbyID& lobbyId, const vyx::LobbyPtr& lobby,
                            uint32_t result);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    vyx::LobbyID lobbyId_;
    vyx::LobbyPtr lobby_;
    uint32_t result_;
};

class LobbyListFacadeEvent : public FacadeEvent {
public:
    // The list is ignored when `failure` is set.
    LobbyListFacadeEvent(const std::shared_ptr<LobbyList>& list, bool failure);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    std::shared_ptr<LobbyList> list_;
    bool failure_;
};

class LobbyDataNotifyFacadeEvent : public FacadeEvent {
public:
    LobbyDataNotifyFacadeEvent(const vyx::LobbyID& lobbyId, const vyx::ZentraID& memberId);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    vyx::LobbyID lobbyId_;
    vyx::ZentraID memberId_;
};

class LobbyDataUpdatedFacadeEvent : public FacadeEvent {
public:
    LobbyDataUpdatedFacadeEvent(const vyx::LobbyPtr& lobby, const vyx::ZentraID& memberId);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    vyx::LobbyPtr lobby_;
    vyx::ZentraID memberId_;
};

class LobbyMemberStateChangedFacadeEvent : public FacadeEvent {
public:
    LobbyMemberStateChangedFacadeEvent(const vyx::LobbyPtr& lobby, const vyx::ZentraID& memberId,
                                       uint32_t change);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    vyx::LobbyPtr lobby_;
    vyx::ZentraID memberId_;
    uint32_t change_;
};

class LobbyMessageReceivedFacadeEvent : public FacadeEvent {
public:
    LobbyMessageReceivedFacadeEvent(const vyx::LobbyID& lobbyId,
                                    const std::shared_ptr<LobbyMessage>& message);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    vyx::LobbyID lobbyId_;
    std::shared_ptr<LobbyMessage> message_;
};

class LobbyOwnerChangedFacadeEvent : public FacadeEvent {
public:
    LobbyOwnerChangedFacadeEvent(const vyx::LobbyPtr& lobby, const vyx::ZentraID& newOwnerId);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    vyx::LobbyPtr lobby_;
    vyx::ZentraID newOwnerId_;
};

class NetworkPacketReceivedFacadeEvent : public FacadeEvent {
public:
    explicit NetworkPacketReceivedFacadeEvent(const std::shared_ptr<NetworkPacket>& packet);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    std::shared_ptr<NetworkPacket> packet_;
};

class UpdatePingsFacadeEvent : public FacadeEvent {
public:
    explicit UpdatePingsFacadeEvent(const std::shared_ptr<FacadeContext::PingTable>& pings);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    std::shared_ptr<FacadeContext::PingTable> pings_;
};

class UpdateUserDataFacadeEvent : public FacadeEvent {
public:
    explicit UpdateUserDataFacadeEvent(const vyx::Properties& userData);
    void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) override;
    std::string ToString() const override;

private:
    vyx::Properties userData_;
};

// The factory through which the internal side builds the sign-in and
// user-data events.
class FacadeEventFactory : public IFacadeEventFactory {
public:
    std::shared_ptr<FacadeEvent> CreateAuthSuccessEvent(const vyx::UserID& userId,
                                                        const std::string& userName) override;
    std::shared_ptr<FacadeEvent> CreateAuthFailureEvent(AuthFailureReason reason) override;
    std::shared_ptr<FacadeEvent> CreateAuthLostEvent() override;
    std::shared_ptr<FacadeEvent> CreateUpdateUserDataEvent(
        const vyx::Properties& userData) override;
};

// The factory through which the lobby side builds the events of a left lobby
// and of received packets and lobby messages.
class LobbyFacadeEventFactory : public ILobbyFacadeEventFactory {
public:
    std::shared_ptr<FacadeEvent> CreateLeaveLobbyEvent(const vyx::LobbyID& lobbyID) override;
    // A packet of this library's own kind travels on as it is; any other kind
    // is copied into one, since the caller-side queues hold that kind.
    std::shared_ptr<FacadeEvent> CreateNetworkPacketReceivedEvent(
        const std::shared_ptr<INetworkPacket>& packet) override;
    std::shared_ptr<FacadeEvent> CreateLobbyMessageReceivedEvent(
        const vyx::LobbyID& lobbyID, const std::shared_ptr<LobbyMessage>& message) override;
    std::shared_ptr<FacadeEvent> CreateLobbyCreatedEvent(const vyx::LobbyPtr& lobby,
                                                         uint32_t result) override;
    std::shared_ptr<FacadeEvent> CreateLobbyEnteredEvent(const vyx::LobbyID& lobbyID,
                                                         const vyx::LobbyPtr& lobby,
                                                         uint32_t result) override;
    std::shared_ptr<FacadeEvent> CreateLobbyDataUpdatedEvent(
        const vyx::LobbyPtr& lobby, const vyx::ZentraID& memberID) override;
    std::shared_ptr<FacadeEvent> CreateLobbyListEvent(const std::vector<vyx::LobbyPtr>& lobbies,
                                                      bool failure) override;

    std::shared_ptr<FacadeEvent> CreateLobbyMemberStateChangedEvent(const vyx::LobbyPtr& lobby,
                                                                    const vyx::ZentraID& member,
                                                                    uint32_t change) override;
    std::shared_ptr<FacadeEvent> CreateLobbyOwnerChangedEvent(
        const vyx::LobbyPtr& lobby, const vyx::ZentraID& newOwner) override;
    std::shared_ptr<FacadeEvent> CreateUpdatePingsEvent(
        const std::shared_ptr<FacadeContext::PingTable>& pings) override;
};

}  // namespace zentra::peer::facade
