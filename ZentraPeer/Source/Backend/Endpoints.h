// Where the library's five backend services of one environment are: the
// authentication (token), multiplayer, users and gameplay web services over
// HTTPS on their default port, and the NAT-detection server (not HTTP) on
// port 6001. Two built-in tables, production and test; each host can be
// overridden by a setting so that tests reach loopback servers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZentraPeer/Source/Backend/Http/HttpMessages.h"

namespace zentra::common {

class IEndpointProvider {
public:
    virtual ~IEndpointProvider() = default;
    virtual const vyx::ServiceEndpoint& GetAuthEndpoint() const = 0;
    virtual const vyx::ServiceEndpoint& GetMultiplayerEndpoint() const = 0;
    virtual const vyx::ServiceEndpoint& GetUsersEndpoint() const = 0;
    virtual const vyx::ServiceEndpoint& GetGameplayEndpoint() const = 0;
    virtual const vyx::ServiceEndpoint& GetNatDetectionEndpoint() const = 0;
};

// A fixed table, immutable once its factory has filled it.
class EndpointProvider : public IEndpointProvider {
public:
    const vyx::ServiceEndpoint& GetAuthEndpoint() const override { return auth_; }
    const vyx::ServiceEndpoint& GetMultiplayerEndpoint() const override { return multiplayer_; }
    const vyx::ServiceEndpoint& GetUsersEndpoint() const override { return users_; }
    const vyx::ServiceEndpoint& GetGameplayEndpoint() const override { return gameplay_; }
    const vyx::ServiceEndpoint& GetNatDetectionEndpoint() const override { return natDetection_; }

private:
    friend struct EndpointTables;
    vyx::ServiceEndpoint auth_;
    vyx::ServiceEndpoint multiplayer_;
    vyx::ServiceEndpoint users_;
    vyx::ServiceEndpoint gameplay_;
    vyx::ServiceEndpoint natDetection_;
};

// Host overrides, "host" or "host:port" (port 1..65535), for both tables.
// Read once from ZENTRA_ENDPOINT_AUTH, ZENTRA_ENDPOINT_MULTIPLAYER,
// ZENTRA_ENDPOINT_USERS, ZENTRA_ENDPOINT_GAMEPLAY and
// ZENTRA_ENDPOINT_NAT_DETECTION. The secure flags never change. A value that
// cannot be read is ignored and the built-in host stays. The local desktop
// service's address (not part of either table) is read the same way from
// ZENTRA_ENDPOINT_DESKTOP_SERVICE.
struct EndpointOverrides {
    std::optional<std::string> auth;
    std::optional<std::string> multiplayer;
    std::optional<std::string> users;
    std::optional<std::string> gameplay;
    std::optional<std::string> natDetection;
    std::optional<std::string> desktopService;

    static const EndpointOverrides& FromEnvironment();
    // Reads the same names through `lookup` (empty optional: not set).
    static EndpointOverrides FromLookup(
        const std::function<std::optional<std::string>(const std::string&)>& lookup);
};

// Applies "host" or "host:port" (port 1..65535) to the record; an unset,
// empty or unreadable value changes nothing.
void ApplyEndpointOverride(const std::optional<std::string>& value, vyx::ServiceEndpoint& endpoint);

std::shared_ptr<IEndpointProvider> CreateProductionEndpointProvider();
std::shared_ptr<IEndpointProvider> CreateTestEndpointProvider();
std::shared_ptr<IEndpointProvider> CreateProductionEndpointProvider(
    const EndpointOverrides& overrides);
std::shared_ptr<IEndpointProvider> CreateTestEndpointProvider(const EndpointOverrides& overrides);

}  // namespace zentra::common
