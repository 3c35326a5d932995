// The internal listener interfaces through which the web-API clients report
// their outcomes: one interface per request kind, with a fixed type id of the
// internal registry, the success operation first and the failure second.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "VyxUtils/Source/records/Properties.h"
#include "VyxUtils/Source/records/StatsRecords.h"

namespace zentra::common {

// Why a join failed.
enum LobbyJoinFailureReason : uint32_t {
    // Each enumerator has an explicit value and the underlying type is fixed to uint32_t, so
    // reordering the enumerators does not change their numbers.
    kLobbyJoinNotFound = 0,
    kLobbyJoinFull = 1,
    // Covers every failed join that is neither "not found" nor "full".
    kLobbyJoinOtherFailure = 2,
};

// ---- Multiplayer (lobby) web service ----

class IPeerMultiplayerWebApiServerListListener : public TypeAwareListener<6> {
public:
    virtual void OnGetServerListSuccess(const std::list<vyx::NetworkAddress>& servers) = 0;
    virtual void OnGetServerListFailure() = 0;
};

// Each interface's type id is its template argument. The ids here are not in declaration order and
// have gaps, but no two interfaces in this file share one.
class IPeerMultiplayerWebApiLobbyPropertiesListener : public TypeAwareListener<9> {
public:
    // Success and failure both carry the lobby id, so a listener with several updates pending can
    // match each outcome to its lobby.
    virtual void OnSetLobbyPropertiesSuccess(const vyx::LobbyID& lobbyID) = 0;
    virtual void OnSetLobbyPropertiesFailure(const vyx::LobbyID& lobbyID) = 0;
};

class IPeerMultiplayerWebApiLobbyListListener : public TypeAwareListener<10> {
public:
    // Lobbies arrive as shared pointers; the failure call carries nothing.
    virtual void OnGetLobbyListSuccess(const std::vector<std::shared_ptr<vyx::Lobby>>& lobbies) = 0;
    virtual void OnGetLobbyListFailure() = 0;
};

class IPeerMultiplayerWebApiLobbyDataListener : public TypeAwareListener<11> {
public:
    virtual void OnGetLobbySuccess(const std::shared_ptr<vyx::Lobby>& lobby) = 0;
    // Success hands over the whole lobby; failure has only the id that was asked for.
    virtual void OnGetLobbyFailure(const vyx::LobbyID& lobbyID) = 0;
};

class IPeerMultiplayerWebApiLobbyCreateListener : public TypeAwareListener<12> {
public:
    virtual void OnCreateLobbySuccess(const std::shared_ptr<vyx::Lobby>& lobby) = 0;
    // Takes no argument, because CreateLobby is given no lobby identifier that could be echoed
    // back.
    virtual void OnCreateLobbyFailure() = 0;
};

class IPeerMultiplayerWebApiLobbyJoinListener : public TypeAwareListener<13> {
public:
    // Success pairs the lobby with the member id that SetLobbyMemberProperties later needs.
    virtual void OnJoinLobbySuccess(const vyx::LobbyID& lobbyID,
                                    const vyx::LobbyMemberID& memberID) = 0;
    // The reason is one of the three LobbyJoinFailureReason values.
    virtual void OnJoinLobbyFailure(const vyx::LobbyID& lobbyID, LobbyJoinFailureReason reason) = 0;
};

class IPeerMultiplayerWebApiLobbyMemberPropertiesListener : public TypeAwareListener<30> {
public:
    // Both outcomes name the lobby and the member, matching the arguments of
    // SetLobbyMemberProperties.
    virtual void OnSetLobbyMemberPropertiesSuccess(const vyx::LobbyID& lobbyID,
                                                   const vyx::LobbyMemberID& memberID) = 0;
    virtual void OnSetLobbyMemberPropertiesFailure(const vyx::LobbyID& lobbyID,
                                                   const vyx::LobbyMemberID& memberID) = 0;
};

// ---- Users web service ----

class IUsersWebApiSignUpWithSteamListener : public TypeAwareListener<24> {
public:
    // Neither call has arguments: the sign-up outcome gives a listener no account data.
    virtual void OnSignUpWithSteamSuccess() = 0;
    virtual void OnSignUpWithSteamFailure() = 0;
};

class IUsersWebApiGetUsernameListener : public TypeAwareListener<25> {
public:
    // The user id comes back with the name, so concurrent lookups for different users can be told
    // apart.
    virtual void OnGetUsernameSuccess(const vyx::UserID& userID, const std::string& username) = 0;
    virtual void OnGetUsernameFailure(const vyx::UserID& userID) = 0;
};

class IUsersWebApiGetUserDataListener : public TypeAwareListener<31> {
public:
    // The data is a Properties set, the same type SetUserData sends.
    virtual void OnGetUserDataSuccess(const vyx::Properties& data) = 0;
    virtual void OnGetUserDataFailure() = 0;
};

class IUsersWebApiSetUserDataListener : public TypeAwareListener<32> {
public:
    virtual void OnSetUserDataSuccess() = 0;
    virtual void OnSetUserDataFailure() = 0;
};

// ---- Gameplay web service ----

class IGameplayWebApiGetUserStatsListener : public TypeAwareListener<35> {
public:
    // Stats come keyed by stat in a UserStatMap, together with the user they belong to.
    virtual void OnGetUserStatsSuccess(const vyx::UserID& userID,
                                       const vyx::UserStatMap& stats) = 0;
    virtual void OnGetUserStatsFailure(const vyx::UserID& userID) = 0;
};

class IGameplayWebApiUpdateUserStatListener : public TypeAwareListener<36> {
public:
    // Both outcomes name the stat, so several updates can be in flight at once.
    virtual void OnUpdateUserStatSuccess(const vyx::UserStatID& statID) = 0;
    virtual void OnUpdateUserStatFailure(const vyx::UserStatID& statID) = 0;
};

class IGameplayWebApiDeleteUserStatsListener : public TypeAwareListener<37> {
public:
    virtual void OnDeleteUserStatsSuccess() = 0;
    virtual void OnDeleteUserStatsFailure() = 0;
};

class IGameplayWebApiGetGlobalStatsListener : public TypeAwareListener<38> {
public:
    // Global stats belong to no user, so neither call carries a user id.
    virtual void OnGetGlobalStatsSuccess(const vyx::GlobalStatMap& stats) = 0;
    virtual void OnGetGlobalStatsFailure() = 0;
};

class IGameplayWebApiGetUserAchievementsListener : public TypeAwareListener<39> {
public:
    // Like the stats calls, both outcomes carry the user id.
    virtual void OnGetUserAchievementsSuccess(const vyx::UserID& userID,
                                              const vyx::UserAchievementMap& achievements) = 0;
    virtual void OnGetUserAchievementsFailure(const vyx::UserID& userID) = 0;
};

class IGameplayWebApiUnlockUserAchievementListener : public TypeAwareListener<41> {
public:
    // Unlock and clear each report the achievement id on both outcomes.
    virtual void OnUnlockUserAchievementSuccess(const vyx::UserAchievementID& achievementID) = 0;
    virtual void OnUnlockUserAchievementFailure(const vyx::UserAchievementID& achievementID) = 0;
};

class IGameplayWebApiClearUserAchievementListener : public TypeAwareListener<42> {
public:
    virtual void OnClearUserAchievementSuccess(const vyx::UserAchievementID& achievementID) = 0;
    virtual void OnClearUserAchievementFailure(const vyx::UserAchievementID& achievementID) = 0;
};

class IGameplayWebApiDeleteUserAchievementsListener : public TypeAwareListener<43> {
public:
    // Deleting all of a user's achievements has no per-item result, so neither call has arguments.
    virtual void OnDeleteUserAchievementsSuccess() = 0;
    virtual void OnDeleteUserAchievementsFailure() = 0;
};

}  // namespace zentra::common
