/*
 * Each sign-in operation is a chain of steps chosen from control flags: CreateNextSubOperation
 * returns the first step whose flag is still false, and nullptr once every flag is set. The shared
 * steps reach an operation only through SignInOperation's GetCommonData, GetCommonControl,
 * StartSignIn and AcceptNotRegistered. NotifyFinished and NotifyError deliver the result to every
 * type-8 listener through the listener registry; the error runs whichever failure notifier the
 * failing step last stored in the data context.
 */
#include "ZentraPeer/Source/Operations/SignInOperations.h"

#include "ZentraPeer/Source/Operations/SignInSteps.h"

namespace zentra::peer {

// ---- common ----

bool SignInOperation::AcceptNotRegistered(const std::string&) {
    // Only a Steam-ticket request can get this answer.
    return false;
}

void SignInOperation::NotifyFinished() {
    GetLogger().Debug("NotifyFinished");
    // The id and name are copied into locals and captured by value, so each listener call uses
    // these copies rather than reading the operation's data context.
    const vyx::UserID userId = GetCommonData().userId;
    const std::string userName = GetCommonData().userName;
    GetPeerContext()->GetListenerRegistry()->NotifyListeners<ISignInOperationListener>(
        [userId, userName](ISignInOperationListener* listener) {
            listener->OnSignInSuccess(userId, userName);
        });
}

void SignInOperation::NotifyError() {
    // Only the Steam sign-in overrides LogsErrorAsWarning, so its failures log at warning level
    // while the other two log at error level.
    if (LogsErrorAsWarning()) {
        GetLogger().Warning("NotifyError");
    } else {
        GetLogger().Error("NotifyError");
    }
    // Until a step replaces it, this is SignInCommonData's default, which calls
    // OnSignInFailureUnspecifiedReason; a step that fails without setting a cause therefore
    // reports the unspecified reason.
    const SignInFailureNotifier notifier = GetCommonData().failureNotifier;
    GetPeerContext()->GetListenerRegistry()->NotifyListeners<ISignInOperationListener>(
        [notifier](ISignInOperationListener* listener) { notifier(listener); });
}

// ---- credentials ----

SignInWithCredentialsOperation::SignInWithCredentialsOperation(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext,
    const std::string& login, const std::string& password)
    : TypedInternalOperation("SignInWithCredentialsOperation", loggerRoot, peerContext) {
    GetDataContext().login = login;
    GetDataContext().password = password;
    // Installed before the first step runs, because ClientLogger fails at once when the peer
    // context has no token client.
    peerContext->SetEndpointProvider(
        peerContext->CreateEndpointProvider(ENVIRONMENT_TYPE_PRODUCTION));
}

std::shared_ptr<InternalSubOperation> SignInWithCredentialsOperation::CreateNextSubOperation() {
    const auto& control = GetControlContext();
    const auto& root = GetLogger().GetLoggerRoot();
    // With both flags false the chain runs ClientLogger, then UsernameDownloader, then returns
    // nullptr.
    if (!control.loggedIn) return std::make_shared<ClientLogger>(root, this);
    if (!control.userNameDownloaded) return std::make_shared<UsernameDownloader>(root, this);
    return nullptr;
}

void SignInWithCredentialsOperation::StartSignIn(vyx::IUserAuthenticatedClient& client) {
    client.SignIn(GetDataContext().login, GetDataContext().password);
}

// ---- desktop service ----

SignInWithZentraOperation::SignInWithZentraOperation(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext)
    : TypedInternalOperation("SignInWithZentraOperation", loggerRoot, peerContext) {}

std::shared_ptr<InternalSubOperation> SignInWithZentraOperation::CreateNextSubOperation() {
    const auto& control = GetControlContext();
    const auto& root = GetLogger().GetLoggerRoot();
    // RefreshTokenRetriever comes first because it installs the endpoint provider that
    // ClientLogger needs, and it stores the refresh token that StartSignIn sends.
    if (!control.refreshTokenRetrieved) return std::make_shared<RefreshTokenRetriever>(root, this);
    if (!control.loggedIn) return std::make_shared<ClientLogger>(root, this);
    if (!control.userNameDownloaded) return std::make_shared<UsernameDownloader>(root, this);
    return nullptr;
}

void SignInWithZentraOperation::StartSignIn(vyx::IUserAuthenticatedClient& client) {
    client.SignInWithRefreshToken(GetDataContext().refreshToken);
}

// ---- Steam ----

SignInWithSteamOperation::SignInWithSteamOperation(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext,
    const std::string& ticket, const std::string& personaName)
    : TypedInternalOperation("SignInWithSteamOperation", loggerRoot, peerContext) {
    GetDataContext().ticket = ticket;
    GetDataContext().personaName = personaName;
    peerContext->SetEndpointProvider(
        peerContext->CreateEndpointProvider(ENVIRONMENT_TYPE_PRODUCTION));
}

std::shared_ptr<InternalSubOperation> SignInWithSteamOperation::CreateNextSubOperation() {
    const auto& control = GetControlContext();
    const auto& root = GetLogger().GetLoggerRoot();
    // Trace when the account is missing: ClientLogger gets "not registered" and accountRegistered
    // becomes false, then SteamAccountCreator sets it back to true, then ClientLogger runs again
    // because loggedIn is still false, then UsernameDownloader, then nullptr.
    if (!control.accountRegistered) return std::make_shared<SteamAccountCreator>(root, this);
    if (!control.loggedIn) return std::make_shared<ClientLogger>(root, this);
    if (!control.userNameDownloaded) return std::make_shared<UsernameDownloader>(root, this);
    return nullptr;
}

void SignInWithSteamOperation::StartSignIn(vyx::IUserAuthenticatedClient& client) {
    client.SignInWithSteamTicket(GetDataContext().ticket);
}

bool SignInWithSteamOperation::AcceptNotRegistered(const std::string& registrationToken) {
    // A second "not registered" (after the account was created), or one
    // without a token to create the account with, ends the sign-in.
    if (!GetDataContext().registrationToken.empty() || registrationToken.empty()) return false;
    GetDataContext().registrationToken = registrationToken;
    // Clearing the flag makes the next CreateNextSubOperation return SteamAccountCreator rather
    // than ClientLogger.
    GetControlContext().accountRegistered = false;
    return true;
}

}  // namespace zentra::peer
