// The steps of the sign-in operations. Each starts its request when it is
// built, listens for the one answer it waits for while it exists, and ends by
// finishing or failing; a failing step first names the cause that its
// operation reports. Every step times out after 10 seconds.
#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/processing/InternalListener.h"
#include "ZentraPeer/Source/Backend/Auth/AuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Operations/SignInOperations.h"
#include "ZentraPeer/Source/Operations/TypedInternalOperation.h"
#include "ZentraPeer/Source/Transport/DesktopServiceClient.h"
#include "ZentraPeer/Source/WebApi/WebApiListeners.h"

namespace zentra::peer {

// Exchanges the operation's credentials (login and password, refresh token
// or Steam ticket) for tokens.
class ClientLogger : public TypedInternalSubOperation<SignInOperation>,
                     public common::InternalSelfRegisteringListener<vyx::IAuthInternalListener> {
public:
    ClientLogger(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, SignInOperation* operation);

    void OnAuthSuccess() override;
    void OnAuthFailureConnectionFailure() override;
    void OnAuthFailureInvalidCredentials() override;
    void OnAuthFailureSteamAccountNotRegistered(const std::string& registrationToken) override;
    void OnAuthFailureUnspecifiedReason() override;

private:
    void FailWith(const SignInFailureNotifier& notifier);
};

// Downloads the name of the user whose token was just obtained.
class UsernameDownloader
    : public TypedInternalSubOperation<SignInOperation>,
      public common::InternalSelfRegisteringListener<common::IUsersWebApiGetUsernameListener> {
public:
    UsernameDownloader(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                       SignInOperation* operation);

    void OnGetUsernameSuccess(const vyx::UserID& userId, const std::string& userName) override;
    void OnGetUsernameFailure(const vyx::UserID& userId) override;
};

// Asks the local desktop service for its refresh token and environment, and
// installs that environment's endpoints. The desktop-service client lives
// exactly as long as the step.
class RefreshTokenRetriever
    : public TypedInternalSubOperation<SignInWithZentraOperation>,
      public common::InternalSelfRegisteringListener<IDesktopServiceGetAuthInfoListener> {
public:
    RefreshTokenRetriever(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          SignInWithZentraOperation* operation);
    ~RefreshTokenRetriever() override;

    void OnGetAuthInfoSuccess(const std::string& refreshToken,
                              EnvironmentType environmentType) override;
    void OnGetAuthInfoFailure(FailureReason reason) override;

private:
    std::unique_ptr<DesktopServiceClient> client_;
};

// Creates the Steam user's account with the registration token and the
// persona name as its user name.
class SteamAccountCreator
    : public TypedInternalSubOperation<SignInWithSteamOperation>,
      public common::InternalSelfRegisteringListener<common::IUsersWebApiSignUpWithSteamListener> {
public:
    SteamAccountCreator(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                        SignInWithSteamOperation* operation);

    void OnSignUpWithSteamSuccess() override;
    void OnSignUpWithSteamFailure() override;
};

}  // namespace zentra::peer
