// The three sign-in operations. Each is a chain of steps, every step waiting
// for one answer of a backend client with a 10-second time-out:
// - SignInWithCredentialsOperation: login and password for tokens, then the
//   user name;
// - SignInWithZentraOperation: the local desktop service's refresh token and
//   environment, the refresh token for tokens, then the user name;
// - SignInWithSteamOperation: a Steam ticket for tokens; when no account
//   belongs to the Steam user, the account is created with the registration
//   token of that answer and the persona name and the ticket is exchanged
//   again; then the user name.
// The result goes to every internal listener of type 8. A failure reports
// the cause its step named, or the unspecified reason (a time-out included).
//
// The credentials and Steam operations install the production environment
// when they are built; the desktop-service operation installs the
// environment the desktop service names. Logins, passwords, tickets, tokens
// and persona names are copied in but never logged.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "VyxUtils/Source/records/Identifiers.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Operations/SignInOperationListener.h"
#include "ZentraPeer/Source/Operations/TypedInternalOperation.h"

namespace zentra::peer {

// Calls one failure operation of a sign-in listener.
using SignInFailureNotifier = std::function<void(ISignInOperationListener*)>;

// What every sign-in's data context holds besides its own inputs.
struct SignInCommonData {
    vyx::UserID userId;
    std::string userName;
    SignInFailureNotifier failureNotifier = [](ISignInOperationListener* listener) {
        listener->OnSignInFailureUnspecifiedReason();
    };
};

struct SignInCommonControl {
    bool loggedIn = false;
    bool userNameDownloaded = false;
};

// The part of a sign-in operation that its shared steps (ClientLogger,
// UsernameDownloader) work with.
class SignInOperation : public InternalOperation {
public:
    SignInOperation(const std::string& loggerName,
                    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext)
        : InternalOperation(loggerName, loggerRoot, peerContext) {}

    virtual SignInCommonData& GetCommonData() = 0;
    virtual SignInCommonControl& GetCommonControl() = 0;
    // Starts this operation's token request on the token client.
    virtual void StartSignIn(vyx::IUserAuthenticatedClient& client) = 0;
    // The token service answered that no account belongs to the Steam user;
    // true when the operation goes on (it creates the account), false when
    // this is a failure.
    virtual bool AcceptNotRegistered(const std::string& registrationToken);

    // "NotifyFinished": OnSignInSuccess with the user id and name.
    void NotifyFinished() override;
    // "NotifyError": the failure notifier's call.
    void NotifyError() override;

protected:
    // The level of the "NotifyError" line.
    virtual bool LogsErrorAsWarning() const { return false; }
};

struct SignInWithCredentialsDataContext : SignInCommonData {
    std::string login;
    std::string password;
};
struct SignInWithCredentialsControlContext : SignInCommonControl {};

class SignInWithCredentialsOperation
    : public TypedInternalOperation<SignInWithCredentialsDataContext,
                                    SignInWithCredentialsControlContext, SignInOperation> {
public:
    SignInWithCredentialsOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                   PeerContext* peerContext, const std::string& login,
                                   const std::string& password);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    SignInCommonData& GetCommonData() override { return GetDataContext(); }
    SignInCommonControl& GetCommonControl() override { return GetControlContext(); }
    void StartSignIn(vyx::IUserAuthenticatedClient& client) override;
};

struct SignInWithZentraDataContext : SignInCommonData {
    std::string refreshToken;
};
struct SignInWithZentraControlContext : SignInCommonControl {
    bool refreshTokenRetrieved = false;
};

class SignInWithZentraOperation
    : public TypedInternalOperation<SignInWithZentraDataContext, SignInWithZentraControlContext,
                                    SignInOperation> {
public:
    SignInWithZentraOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                              PeerContext* peerContext);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    SignInCommonData& GetCommonData() override { return GetDataContext(); }
    SignInCommonControl& GetCommonControl() override { return GetControlContext(); }
    void StartSignIn(vyx::IUserAuthenticatedClient& client) override;
};

struct SignInWithSteamDataContext : SignInCommonData {
    std::string ticket;
    std::string personaName;
    std::string registrationToken;
};
struct SignInWithSteamControlContext : SignInCommonControl {
    // True at start: the chain begins with the token request and creates the
    // account only after the token service said it does not exist.
    bool accountRegistered = true;
};

class SignInWithSteamOperation
    : public TypedInternalOperation<SignInWithSteamDataContext, SignInWithSteamControlContext,
                                    SignInOperation> {
public:
    SignInWithSteamOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                             PeerContext* peerContext, const std::string& ticket,
                             const std::string& personaName);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    SignInCommonData& GetCommonData() override { return GetDataContext(); }
    SignInCommonControl& GetCommonControl() override { return GetControlContext(); }
    void StartSignIn(vyx::IUserAuthenticatedClient& client) override;
    // Goes on (to the account creation) only the first time.
    bool AcceptNotRegistered(const std::string& registrationToken) override;

protected:
    bool LogsErrorAsWarning() const override { return true; }
};

}  // namespace zentra::peer
