// The token client the library creates: the generic token client plus the
// signed-in user's identifier, read from the "user_id" member of every
// accepted token reply and offered to the web-API clients for their paths.
#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/records/Identifiers.h"
#include "ZentraPeer/Source/Backend/Auth/AuthenticatedHttpClient.h"

namespace zentra::common {

using vyx::UserID;

class IUserIdentityProvider {
public:
    virtual const UserID& GetUserID() = 0;

protected:
    ~IUserIdentityProvider() = default;
};

class ZentraAuthenticatedHttpClient : public vyx::AuthenticatedHttpClient,
                                      public IUserIdentityProvider {
public:
    using vyx::AuthenticatedHttpClient::AuthenticatedHttpClient;

    // "user_id": a JSON string of decimal digits (an unsigned 64-bit
    // number), stored as a user id with its low 56 bits; anything else
    // refuses the reply and leaves the stored id alone.
    bool ParseAdditionalTokenData(const vyx::JsonObject& reply) override;
    // The user of the last accepted reply; kept after a sign-out.
    const UserID& GetUserID() override { return userId_; }

private:
    UserID userId_;
};

std::shared_ptr<ZentraAuthenticatedHttpClient> CreateZentraAuthenticatedHttpClient(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, vyx::IDataProcessorManager* manager,
    const std::string& clientId, const std::string& clientSecret,
    const std::shared_ptr<vyx::IHttpClient>& inner, const vyx::ServiceEndpoint& authEndpoint,
    const std::shared_ptr<InternalListenerRegistry>& registry);

}  // namespace zentra::common
