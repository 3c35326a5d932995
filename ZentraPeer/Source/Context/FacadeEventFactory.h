// Builds the facade events through which the internal side's sign-in and
// user-data results reach the caller's side. The caller side's event classes
// (they update the facade caches and call the caller's listeners) are given
// to the peer context as one factory, so the operations and managers here
// depend only on the event base.
//
// The events' texts (ToString, written by the facade scheduler) never carry
// the user name: it can be the user's Steam persona name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/Properties.h"

namespace zentra::peer {

// The reason handed to the caller's auth listener with a failed sign-in.
enum AuthFailureReason : uint32_t {
    kAuthFailureUnspecified = 0,
    kAuthFailureServiceUnavailable = 1,
    kAuthFailureServiceNotSignedIn = 2,
    kAuthFailureConnectionFailure = 3,
    kAuthFailureInvalidCredentials = 5,
};

class IFacadeEventFactory {
public:
    virtual ~IFacadeEventFactory() = default;
    virtual std::shared_ptr<FacadeEvent> CreateAuthSuccessEvent(const vyx::UserID& userId,
                                                                const std::string& userName) = 0;
    virtual std::shared_ptr<FacadeEvent> CreateAuthFailureEvent(AuthFailureReason reason) = 0;
    virtual std::shared_ptr<FacadeEvent> CreateAuthLostEvent() = 0;
    // `userData` is a copy of the peer context's user data.
    virtual std::shared_ptr<FacadeEvent> CreateUpdateUserDataEvent(
        const vyx::Properties& userData) = 0;
};

}  // namespace zentra::peer
