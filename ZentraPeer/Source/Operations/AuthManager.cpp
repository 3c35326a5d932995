/*
 * Each sign-in result and each loss of a completed sign-in becomes one facade event, built by the
 * peer context's facade event factory and passed to ScheduleFacadeEvent. A success also appends a
 * NAT-detection operation to the operation runner. The five failure handlers differ only in the
 * AuthFailureReason they hand to SendFailure.
 */
#include "ZentraPeer/Source/Operations/AuthManager.h"

#include "ZentraPeer/Source/Operations/NatDetectionOperation.h"

namespace zentra::peer {

AuthManager::AuthManager(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                         PeerContext* peerContext)
    : common::InternalSelfRegisteringListener<ISignInOperationListener>(
          peerContext->GetListenerRegistrar()),
      common::InternalSelfRegisteringListener<vyx::IAuthLostInternalListener>(
          peerContext->GetListenerRegistrar()),
      logger_("AuthManager", loggerRoot),
      peerContext_(peerContext) {}

AuthManager::~AuthManager() = default;

void AuthManager::OnSignInSuccess(const vyx::UserID& userId, const std::string& userName) {
    const auto& factory = peerContext_->GetFacadeEventFactory();
    // The factory is looked up on every call, and when there is none, nullptr is passed to
    // ScheduleFacadeEvent in place of an event; OnAuthLost and SendFailure follow the same
    // pattern.
    peerContext_->ScheduleFacadeEvent(factory ? factory->CreateAuthSuccessEvent(userId, userName)
                                              : nullptr);
    // The caller hears of the sign-in first; the detection runs behind every
    // operation already waiting.
    peerContext_->GetOperationRunner()->AddOperation(
        std::make_shared<NatDetectionOperation>(logger_.GetLoggerRoot(), peerContext_));
}

void AuthManager::OnSignInFailureServiceUnavailable() {
    SendFailure(kAuthFailureServiceUnavailable);
}

void AuthManager::OnSignInFailureServiceNotSignedIn() {
    SendFailure(kAuthFailureServiceNotSignedIn);
}

void AuthManager::OnSignInFailureConnectionFailure() {
    SendFailure(kAuthFailureConnectionFailure);
}

void AuthManager::OnSignInFailureInvalidCredentials() {
    SendFailure(kAuthFailureInvalidCredentials);
}

void AuthManager::OnSignInFailureUnspecifiedReason() {
    SendFailure(kAuthFailureUnspecified);
}

void AuthManager::OnAuthLost() {
    const auto& factory = peerContext_->GetFacadeEventFactory();
    peerContext_->ScheduleFacadeEvent(factory ? factory->CreateAuthLostEvent() : nullptr);
}

// Shared by the five failure handlers, each mapping its cause one-to-one to a reason: for example,
// OnSignInFailureInvalidCredentials schedules the failure event built with
// kAuthFailureInvalidCredentials.
void AuthManager::SendFailure(AuthFailureReason reason) {
    const auto& factory = peerContext_->GetFacadeEventFactory();
    peerContext_->ScheduleFacadeEvent(factory ? factory->CreateAuthFailureEvent(reason) : nullptr);
}

}  // namespace zentra::peer
