// IUser on the caller's thread: sign-in and user-data requests become
// internal events, reads come from the facade context's caches, and user-data
// changes are collected until the next processing call sends them as one
// event.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "Zentra/IZentra.h"

namespace zentra::peer::facade {

class UserFacade : public api::IUser {
public:
    // A Steam ticket is about a kilobyte (the game reads it into 1,024
    // bytes); a larger one, or no data for a size, is refused with
    // FacadeInvalidArgumentError before anything is copied.
    static constexpr uint32_t kMaxSteamTicketSize = 4096;

    explicit UserFacade(const std::shared_ptr<FacadeContext>& context);

    bool SignedIn() override;
    api::ZentraID GetZentraID() override;
    void SignInWithZentra() override;
    void SignInWithSteam(const void* steamAppTicket, uint32_t steamAppTicketSize,
                         const char* personaName) override;
    void SignInWithCredentials(const char* login, const char* password) override;
    void RequestUserData() override;
    const char* GetUserData(const char* key) override;
    void SetUserData(const char* key, const char* value) override;
    uint32_t GetUserDataCount() override;
    bool GetUserDataByIndex(uint32_t index, char* key, uint32_t keyLength, char* value,
                            uint32_t valueLength) override;
    void DeleteUserData(const char* key) override;

    // Sends the collected changes as one SetUserDataInternalEvent.
    void SendPendingUserData();

private:
    vyx::ContextLogger logger_;
    std::shared_ptr<FacadeContext> context_;
    std::map<std::string, std::string> pendingChanges_;
};

}  // namespace zentra::peer::facade
