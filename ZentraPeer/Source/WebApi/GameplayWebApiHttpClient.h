// The client of the gameplay web service: a user's stats and achievements,
// the game's global stats, and changes to the signed-in user's stats and
// achievements. Each call sends one request and returns; the outcome reaches
// the internal listeners of the request kind's type id once, on the internal
// thread.
//
// Every path carries the client identifier, so it must be a plain segment
// (letters, digits, "-" and "_"); with any other identifier no request is
// sent and each call reports failure at once.
#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/StatsRecords.h"
#include "ZentraPeer/Source/Backend/Auth/ZentraAuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Backend/Http/HttpClient.h"
#include "ZentraPeer/Source/Backend/Json/Json.h"
#include "ZentraPeer/Source/WebApi/WebApiListeners.h"
#include "ZentraPeer/Source/WebApi/WebApiRequest.h"

namespace zentra::common {

class IGameplayWebApiClient {
public:
    virtual ~IGameplayWebApiClient() = default;
    virtual void GetUserStats(const vyx::UserID& userID) = 0;
    virtual void UpdateUserStat(const vyx::UserStatID& statID, float value) = 0;
    virtual void UpdateUserStat(const vyx::UserStatID& statID, int value) = 0;
    virtual void DeleteUserStats() = 0;
    virtual void GetGlobalStats(unsigned int days) = 0;
    virtual void GetUserAchievements(const vyx::UserID& userID) = 0;
    virtual void UnlockUserAchievement(const vyx::UserAchievementID& achievementID,
                                       const vyx::TimePoint& unlockTime) = 0;
    virtual void ClearUserAchievement(const vyx::UserAchievementID& achievementID) = 0;
    virtual void DeleteUserAchievements() = 0;
};

class GameplayWebApiHttpClient : public IGameplayWebApiClient {
public:
    class GetUserStatsListener;
    class UpdateUserStatListener;
    class DeleteUserStatsListener;
    class GetGlobalStatsListener;
    class GetUserAchievementsListener;
    class UnlockUserAchievementListener;
    class ClearUserAchievementListener;
    class DeleteUserAchievementsListener;

    GameplayWebApiHttpClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                             const std::shared_ptr<vyx::IHttpClient>& httpClient,
                             const vyx::ServiceEndpoint& gameplayEndpoint,
                             const InternalListenerRegistryPtr& registry,
                             const std::shared_ptr<IUserIdentityProvider>& identityProvider,
                             const std::string& clientID);

    void GetUserStats(const vyx::UserID& userID) override;
    void UpdateUserStat(const vyx::UserStatID& statID, float value) override;
    void UpdateUserStat(const vyx::UserStatID& statID, int value) override;
    void DeleteUserStats() override;
    void GetGlobalStats(unsigned int days) override;
    void GetUserAchievements(const vyx::UserID& userID) override;
    void UnlockUserAchievement(const vyx::UserAchievementID& achievementID,
                               const vyx::TimePoint& unlockTime) override;
    void ClearUserAchievement(const vyx::UserAchievementID& achievementID) override;
    void DeleteUserAchievements() override;

private:
    // "clients/<client id>/users/<user>/<kind>".
    std::string UserPath(const vyx::UserID& userID, const char* kind) const;
    void SendUpdateUserStat(const vyx::UserStatID& statID, vyx::JsonBody& body);
    void SendAchievementChange(
        const vyx::UserAchievementID& achievementID, vyx::JsonBody& body,
        const std::shared_ptr<vyx::IHttpClient::IResponseListener>& listener);
    // Sends, or fails the request at once when the client identifier cannot
    // be a path segment.
    void Send(vyx::HttpRequest& request,
              const std::shared_ptr<vyx::IHttpClient::IResponseListener>& listener);

    vyx::ContextLogger logger_;
    std::shared_ptr<vyx::IHttpClient> httpClient_;
    vyx::ServiceEndpoint endpoint_;
    InternalListenerRegistryPtr registry_;
    std::shared_ptr<IUserIdentityProvider> identityProvider_;
    std::string clientID_;
};

}  // namespace zentra::common
