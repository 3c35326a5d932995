// The seventeen kinds of internal event: a request carried from the caller's
// thread to the internal thread. Each holds its own copies of what the
// request needs; Execute (on the internal thread) builds the operation that
// carries the request out and appends it to the peer context's runner.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "VyxUtils/Source/records/StatsRecords.h"
#include "ZentraPeer/Source/Api/OutgoingPacket.h"
#include "ZentraPeer/Source/Backend/Records/LobbyFilter.h"

namespace zentra::peer {

// Key to value; an empty value stands for deleting the key.
using DataChanges = std::map<std::string, std::string>;

// Create request: Execute queues LobbyCreateOperation with the type and the member cap, under the
// event's logger root.
class CreateLobbyInternalEvent : public InternalEvent {
public:
    CreateLobbyInternalEvent(uint32_t lobbyType, uint32_t maxMembers);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;

private:
    uint32_t lobbyType_;
    uint32_t maxMembers_;
};

// Join request for one lobby, optionally carrying a record the caller's side already had.
class JoinLobbyInternalEvent : public InternalEvent {
public:
    // The cached record is copied; null when the facade had none.
    JoinLobbyInternalEvent(const vyx::LobbyID& lobbyId, const vyx::LobbyPtr& cachedLobby);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;
    // Returns the event's own copy of the record, or an empty pointer.
    const vyx::LobbyPtr& GetCachedLobby() const { return cachedLobby_; }

private:
    vyx::LobbyID lobbyId_;
    vyx::LobbyPtr cachedLobby_;
};

// Leave request: Execute uses the lobby's scoped logger root when this peer has a context for the
// lobby, and the event's root otherwise.
class LeaveLobbyInternalEvent : public InternalEvent {
public:
    explicit LeaveLobbyInternalEvent(const vyx::LobbyID& lobbyId);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;

private:
    vyx::LobbyID lobbyId_;
};

// Data request for one lobby, queued without looking up a lobby context.
class RequestLobbyDataInternalEvent : public InternalEvent {
public:
    explicit RequestLobbyDataInternalEvent(const vyx::LobbyID& lobbyId);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;

private:
    vyx::LobbyID lobbyId_;
};

// List request carrying its filters as a set.
class RequestLobbyListInternalEvent : public InternalEvent {
public:
    explicit RequestLobbyListInternalEvent(const common::LobbyFilterSet& filters);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;
    // The event's copy of the filters, unchanged since construction.
    const common::LobbyFilterSet& GetFilters() const { return filters_; }

private:
    common::LobbyFilterSet filters_;
};

// Lobby data change, dropped in Execute unless this peer has a context for the lobby.
class SetLobbyDataInternalEvent : public InternalEvent {
public:
    SetLobbyDataInternalEvent(const vyx::LobbyID& lobbyId, const DataChanges& changes);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;
    const vyx::LobbyID& GetLobbyID() const { return lobbyId_; }
    const DataChanges& GetChanges() const { return changes_; }

private:
    vyx::LobbyID lobbyId_;
    DataChanges changes_;
};

// Member data change with the same drop rule as SetLobbyDataInternalEvent; only the operation type
// differs.
class SetLobbyMemberDataInternalEvent : public InternalEvent {
public:
    SetLobbyMemberDataInternalEvent(const vyx::LobbyID& lobbyId, const DataChanges& changes);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;
    const vyx::LobbyID& GetLobbyID() const { return lobbyId_; }
    const DataChanges& GetChanges() const { return changes_; }

private:
    vyx::LobbyID lobbyId_;
    DataChanges changes_;
};

// Chat message to a lobby: Execute drops it when there is no lobby context and otherwise runs it
// through RunAtOnce.
class SendLobbyMessageInternalEvent : public InternalEvent {
public:
    SendLobbyMessageInternalEvent(const vyx::LobbyID& lobbyId, const std::string& message);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;
    const std::string& GetMessage() const { return message_; }

private:
    vyx::LobbyID lobbyId_;
    std::string message_;
};

// Outgoing game packets: Execute runs them through RunAtOnce every time, with no lobby lookup.
class SendP2PPacketsInternalEvent : public InternalEvent {
public:
    explicit SendP2PPacketsInternalEvent(const OutgoingPackets& packets);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;
    const OutgoingPackets& GetPackets() const { return packets_; }

private:
    OutgoingPackets packets_;
};

// User data request with no fields of its own.
class RequestUserDataInternalEvent : public InternalEvent {
public:
    RequestUserDataInternalEvent();
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;
};

// User data change, queued as one SetUserDataOperation carrying every pair.
class SetUserDataInternalEvent : public InternalEvent {
public:
    explicit SetUserDataInternalEvent(const DataChanges& changes);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;
    const DataChanges& GetChanges() const { return changes_; }

private:
    DataChanges changes_;
};

// Sign-in by login and password, both of which the event holds until it is destroyed.
class SignInWithCredentialsInternalEvent : public InternalEvent {
public:
    SignInWithCredentialsInternalEvent(const std::string& login, const std::string& password);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    // Neither the login nor the password is written.
    std::string ToString() const override;

private:
    std::string login_;
    std::string password_;
};

// Sign-in with no arguments of its own; Execute passes only the logger root and the context.
class SignInWithZentraInternalEvent : public InternalEvent {
public:
    SignInWithZentraInternalEvent();
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;
};

// Sign-in with an encrypted app ticket and a persona name, both passed on to the operation.
class SignInWithSteamInternalEvent : public InternalEvent {
public:
    SignInWithSteamInternalEvent(const std::string& encryptedAppTicket,
                                 const std::string& personaName);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    // The persona name is written redacted.
    std::string ToString() const override;
    // The stored ticket as it was given to the constructor.
    const std::string& GetTicket() const { return encryptedAppTicket_; }

private:
    std::string encryptedAppTicket_;
    std::string personaName_;
};

// Holds one user id, which ToString writes.
class RequestUserStatsAndAchievementsInternalEvent : public InternalEvent {
public:
    explicit RequestUserStatsAndAchievementsInternalEvent(const vyx::ZentraID& userId);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;

private:
    vyx::ZentraID userId_;
};

// Holds copies of both lists; ToString writes only the event's name.
class StoreStatsAndAchievementsInternalEvent : public InternalEvent {
public:
    StoreStatsAndAchievementsInternalEvent(const std::vector<vyx::UserStat>& stats,
                                           const std::vector<vyx::UserAchievement>& achievements);
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;

private:
    std::vector<vyx::UserStat> stats_;
    std::vector<vyx::UserAchievement> achievements_;
};

class ResetStatsAndAchievementsInternalEvent : public InternalEvent {
public:
    ResetStatsAndAchievementsInternalEvent();
    void Execute(vyx::ContextLogger& logger, PeerContext* context) override;
    std::string ToString() const override;
};

}  // namespace zentra::peer
