/*
 * Each step constructor starts one request inside StartRequest and fails at once when a client it
 * needs is missing or StartRequest returns false. The step then waits as a registered internal
 * listener for the matching answer. Every answer handler first checks IsWaiting, so answers that
 * arrive when the step is no longer waiting are ignored. On success a step sets its control flag
 * in the operation and finishes. On failure it stores in the operation's data context the notifier
 * that NotifyError later runs, then fails.
 */
#include "ZentraPeer/Source/Operations/SignInSteps.h"

#include <exception>
#include <map>

#include "VyxUtils/Source/base/Errors.h"
#include "ZentraPeer/Source/Operations/StepRequest.h"

namespace zentra::peer {

namespace {

// These file-local functions convert to SignInFailureNotifier and are used where the cause needs
// no capture.
void NotifyUnspecified(ISignInOperationListener* listener) {
    listener->OnSignInFailureUnspecifiedReason();
}

void NotifyServiceUnavailable(ISignInOperationListener* listener) {
    listener->OnSignInFailureServiceUnavailable();
}

}  // namespace

// ---- ClientLogger ----

ClientLogger::ClientLogger(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                           SignInOperation* operation)
    : TypedInternalSubOperation("ClientLogger", loggerRoot, operation, StepTimeout()),
      InternalSelfRegisteringListener(operation->GetPeerContext()->GetListenerRegistrar()) {
    const auto client = GetPeerContext()->GetUserAuthenticatedClient();
    // The failure notifier is left unchanged here, which means the default unspecified reason.
    if (!client) {
        GetLogger().Error("No token client: no environment has been installed");
        Fail();
        return;
    }
    // StartSignIn picks the request for the operation at hand: login and password, refresh token
    // or Steam ticket.
    if (!StartRequest(GetLogger(), [&] { GetTypedOperation()->StartSignIn(*client); })) Fail();
}

void ClientLogger::OnAuthSuccess() {
    if (!IsWaiting()) return;
    GetLogger().Debug("OnAuthSuccess");
    // Only the flag is set; the user id and name come later from UsernameDownloader.
    GetTypedOperation()->GetCommonControl().loggedIn = true;
    Finish();
}

void ClientLogger::OnAuthFailureConnectionFailure() {
    if (!IsWaiting()) return;
    GetLogger().Warning("OnAuthFailureConnectionFailure");
    FailWith([](ISignInOperationListener* l) { l->OnSignInFailureConnectionFailure(); });
}

void ClientLogger::OnAuthFailureInvalidCredentials() {
    if (!IsWaiting()) return;
    GetLogger().Warning("OnAuthFailureInvalidCredentials");
    FailWith([](ISignInOperationListener* l) { l->OnSignInFailureInvalidCredentials(); });
}

void ClientLogger::OnAuthFailureSteamAccountNotRegistered(const std::string& registrationToken) {
    if (!IsWaiting()) return;
    // For the Steam sign-in, the first answer carrying a token makes AcceptNotRegistered store it
    // and return true, and the step finishes without setting loggedIn, so SteamAccountCreator runs
    // next. A repeat answer, an empty token, or any answer of this kind for the other two
    // operations fails with the unspecified reason.
    if (GetTypedOperation()->AcceptNotRegistered(registrationToken)) {
        Finish();
        return;
    }
    GetLogger().Warning("OnAuthFailureSteamAccountNotRegistered");
    FailWith(&NotifyUnspecified);
}

void ClientLogger::OnAuthFailureUnspecifiedReason() {
    if (!IsWaiting()) return;
    GetLogger().Warning("OnAuthFailureUnspecifiedReason");
    FailWith(&NotifyUnspecified);
}

void ClientLogger::FailWith(const SignInFailureNotifier& notifier) {
    // The notifier is stored before Fail so that NotifyError, which reads failureNotifier from the
    // data context, reports this cause.
    GetTypedOperation()->GetCommonData().failureNotifier = notifier;
    Fail();
}

// ---- UsernameDownloader ----

UsernameDownloader::UsernameDownloader(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                       SignInOperation* operation)
    : TypedInternalSubOperation("UsernameDownloader", loggerRoot, operation, StepTimeout()),
      InternalSelfRegisteringListener(operation->GetPeerContext()->GetListenerRegistrar()) {
    PeerContext* context = GetPeerContext();
    const auto users = context->GetUsersWebApiClient();
    const auto identity = context->GetUserIdentityProvider();
    if (!users || !identity) {
        GetLogger().Error("No users client: no environment has been installed");
        Fail();
        return;
    }
    // Both the users client and the identity provider must exist, or the step fails before sending
    // anything.
    if (!StartRequest(GetLogger(), [&] { users->GetUsername(identity->GetUserID()); })) Fail();
}

void UsernameDownloader::OnGetUsernameSuccess(const vyx::UserID& userId,
                                              const std::string& userName) {
    if (!IsWaiting()) return;
    GetLogger().Debug("OnGetUsernameSuccess");
    SignInOperation* operation = GetTypedOperation();
    // NotifyFinished reports the id from this answer, not the one the identity provider supplied
    // for the request.
    operation->GetCommonData().userId = userId;
    operation->GetCommonData().userName = userName;
    operation->GetCommonControl().userNameDownloaded = true;
    Finish();
}

void UsernameDownloader::OnGetUsernameFailure(const vyx::UserID&) {
    if (!IsWaiting()) return;
    GetLogger().Error("OnGetUsernameFailure");
    // Even though the token exchange succeeded, a failed name lookup fails the whole sign-in with
    // the unspecified reason.
    GetTypedOperation()->GetCommonData().failureNotifier = &NotifyUnspecified;
    Fail();
}

// ---- RefreshTokenRetriever ----

RefreshTokenRetriever::RefreshTokenRetriever(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                             SignInWithZentraOperation* operation)
    : TypedInternalSubOperation("RefreshTokenRetriever", loggerRoot, operation, StepTimeout()),
      InternalSelfRegisteringListener(operation->GetPeerContext()->GetListenerRegistrar()) {
    PeerContext* context = GetPeerContext();
    const DesktopServiceSettings& settings = context->GetDesktopServiceSettings();
    bool requested = false;
    const bool started = StartRequest(GetLogger(), [&] {
        // Held in client_, so the desktop-service client is destroyed together with the step.
        client_ = std::make_unique<DesktopServiceClient>(
            GetLogger().GetLoggerRoot(), context->GetDataProcessorManager(),
            context->GetScheduler(), settings.address, context->GetListenerRegistry(),
            settings.startWait);
        requested = client_->GetAuthInfo(nullptr);
    });
    if (!started) {
        Fail();
        return;
    }
    // A refused address gives the service-unavailable reason, while a failed start keeps the
    // default unspecified one.
    if (!requested) {
        // The desktop service's address is refused: nothing was sent.
        GetTypedOperation()->GetDataContext().failureNotifier = &NotifyServiceUnavailable;
        Fail();
    }
}

RefreshTokenRetriever::~RefreshTokenRetriever() = default;

void RefreshTokenRetriever::OnGetAuthInfoSuccess(const std::string& refreshToken,
                                                 EnvironmentType environmentType) {
    if (!IsWaiting()) return;
    GetLogger().Debug("OnGetAuthInfoSuccess");
    SignInWithZentraOperation* operation = GetTypedOperation();
    // For example, PRODUCTION or TEST pass this check, and any other value fails before anything
    // is installed.
    if (environmentType != ENVIRONMENT_TYPE_PRODUCTION &&
        environmentType != ENVIRONMENT_TYPE_TEST) {
        // No endpoint table belongs to an environment this library does not
        // know: the sign-in fails rather than guessing one.
        GetLogger().Warning("OnGetAuthInfoSuccess: unknown environment %u",
                            static_cast<unsigned>(environmentType));
        operation->GetDataContext().failureNotifier = &NotifyUnspecified;
        Fail();
        return;
    }
    operation->GetDataContext().refreshToken = refreshToken;
    PeerContext* context = GetPeerContext();
    // The endpoint provider is replaced only after the environment has been checked. The refresh
    // token is already stored at this point but goes unused if the install fails.
    const bool installed = StartRequest(GetLogger(), [&] {
        context->SetEndpointProvider(context->CreateEndpointProvider(environmentType));
    });
    if (!installed) {
        operation->GetDataContext().failureNotifier = &NotifyUnspecified;
        Fail();
        return;
    }
    // The flag is set last, so ClientLogger runs next against the newly installed endpoint
    // provider.
    operation->GetControlContext().refreshTokenRetrieved = true;
    Finish();
}

void RefreshTokenRetriever::OnGetAuthInfoFailure(FailureReason reason) {
    if (!IsWaiting()) return;
    GetLogger().Warning("OnGetAuthInfoFailure: reason=%u", static_cast<unsigned>(reason));
    // FAILURE_REASON_CLIENT_NOT_AUTHENTICATED maps to OnSignInFailureServiceNotSignedIn,
    // FAILURE_REASON_SERVICE_UNAVAILABLE maps to OnSignInFailureServiceUnavailable, and every
    // other reason maps to the unspecified one.
    if (reason == FAILURE_REASON_CLIENT_NOT_AUTHENTICATED) {
        GetTypedOperation()->GetDataContext().failureNotifier = [](ISignInOperationListener* l) {
            l->OnSignInFailureServiceNotSignedIn();
        };
    } else if (reason == FAILURE_REASON_SERVICE_UNAVAILABLE) {
        GetTypedOperation()->GetDataContext().failureNotifier = &NotifyServiceUnavailable;
    } else {
        GetTypedOperation()->GetDataContext().failureNotifier = &NotifyUnspecified;
    }
    Fail();
}

// ---- SteamAccountCreator ----

SteamAccountCreator::SteamAccountCreator(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                         SignInWithSteamOperation* operation)
    : TypedInternalSubOperation("SteamAccountCreator", loggerRoot, operation, StepTimeout()),
      InternalSelfRegisteringListener(operation->GetPeerContext()->GetListenerRegistrar()) {
    const auto users = GetPeerContext()->GetUsersWebApiClient();
    if (!users) {
        GetLogger().Error("No users client: no environment has been installed");
        Fail();
        return;
    }
    const auto& data = operation->GetDataContext();
    // The persona name becomes the new account's "username" field.
    const std::map<std::string, std::string> fields{{"username", data.personaName}};
    if (!StartRequest(GetLogger(), [&] {
            // registrationToken was stored by AcceptNotRegistered, the same call that made this
            // step run.
            users->SignUpWithSteamRegistrationToken(data.registrationToken, fields);
        })) {
        Fail();
    }
}

void SteamAccountCreator::OnSignUpWithSteamSuccess() {
    if (!IsWaiting()) return;
    GetLogger().Debug("OnSignUpWithSteamSuccess");
    // This sends the chain back to ClientLogger, whose loggedIn flag is still false, for a second
    // ticket exchange.
    GetTypedOperation()->GetControlContext().accountRegistered = true;
    Finish();
}

void SteamAccountCreator::OnSignUpWithSteamFailure() {
    if (!IsWaiting()) return;
    GetLogger().Error("OnSignUpWithSteamFailure");
    GetTypedOperation()->GetDataContext().failureNotifier = &NotifyUnspecified;
    Fail();
}

}  // namespace zentra::peer
