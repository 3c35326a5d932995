// The internal listener (type 8) to which the sign-in operations report their
// result: success with the signed-in user, or one failure operation per
// cause.
#pragma once

#include <string>

#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/records/Identifiers.h"

namespace zentra::peer {

class ISignInOperationListener : public common::TypeAwareListener<8> {
public:
    virtual void OnSignInSuccess(const vyx::UserID& userId, const std::string& userName) = 0;
    // The local desktop service cannot be reached at all.
    virtual void OnSignInFailureServiceUnavailable() = 0;
    // The desktop service answered that no user is signed in to it.
    virtual void OnSignInFailureServiceNotSignedIn() = 0;
    // The token service gave no answer.
    virtual void OnSignInFailureConnectionFailure() = 0;
    // The token service refused the credentials.
    virtual void OnSignInFailureInvalidCredentials() = 0;
    // Any other failure, a step's time-out included.
    virtual void OnSignInFailureUnspecifiedReason() = 0;
};

}  // namespace zentra::peer
