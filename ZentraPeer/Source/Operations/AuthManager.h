// The internal side's one receiver of sign-in results (internal type 8) and
// of the loss of a completed sign-in (type 29). Each becomes one facade event
// for the caller's auth listeners; a success also queues one NAT-type
// detection behind the operations already waiting. Lives on the internal
// thread for the life of the peer context.
#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "ZentraPeer/Source/Backend/Auth/AuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Operations/SignInOperationListener.h"

namespace zentra::peer {

class AuthManager : public common::InternalSelfRegisteringListener<ISignInOperationListener>,
                    public common::InternalSelfRegisteringListener<vyx::IAuthLostInternalListener> {
public:
    // Registers for types 8 and 29; the destructor unregisters 29, then 8.
    AuthManager(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext);
    ~AuthManager() override;

    void OnSignInSuccess(const vyx::UserID& userId, const std::string& userName) override;
    void OnSignInFailureServiceUnavailable() override;
    void OnSignInFailureServiceNotSignedIn() override;
    void OnSignInFailureConnectionFailure() override;
    void OnSignInFailureInvalidCredentials() override;
    void OnSignInFailureUnspecifiedReason() override;
    void OnAuthLost() override;

private:
    void SendFailure(AuthFailureReason reason);

    vyx::ContextLogger logger_;
    PeerContext* peerContext_;
};

}  // namespace zentra::peer
