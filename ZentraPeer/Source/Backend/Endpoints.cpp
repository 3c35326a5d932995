/*
 * Builds the fixed endpoint tables for production and test and lays host overrides over them.
 * EndpointTables::Make first fills every record with its built-in values. The web services get the
 * secure flag and port 0, and NAT detection gets no secure flag and its fixed port. Make then runs
 * ApplyEndpointOverride on each record. The overrides come either from a caller or from the
 * environment. The environment is read once per process and shared by every later table. The
 * desktop-service value is read but applied to neither table.
 */
#include "ZentraPeer/Source/Backend/Endpoints.h"

#include <cstdlib>

namespace zentra::common {

namespace {

// Deployment values of the services this build reaches.
constexpr const char* kProductionAuthHost = "auth.zentra-online.net";
constexpr const char* kProductionMultiplayerHost = "multiplayer.zentra-online.net";
constexpr const char* kProductionUsersHost = "users.zentra-online.net";
constexpr const char* kProductionGameplayHost = "gameplay.zentra-online.net";
constexpr const char* kTestAuthHost = "auth.test.zentra-online.net";
constexpr const char* kTestMultiplayerHost = "multiplayer.test.zentra-online.net";
constexpr const char* kTestUsersHost = "users.test.zentra-online.net";
constexpr const char* kTestGameplayHost = "gameplay.test.zentra-online.net";
// Both environments share one NAT-detection server.
constexpr const char* kNatDetectionHost = "natdetect.zentra-online.net";
constexpr uint16_t kNatDetectionPort = 6001;

}  // namespace

void ApplyEndpointOverride(const std::optional<std::string>& value,
                           vyx::ServiceEndpoint& endpoint) {
    if (!value || value->empty()) return;
    // The last colon splits host from port. For example, "localhost:8443" gives host "localhost"
    // and port 8443. A value without a colon replaces only the host, and the record's port stays.
    const std::string::size_type colon = value->rfind(':');
    if (colon == std::string::npos) {
        endpoint.host = *value;
        return;
    }
    const std::string host = value->substr(0, colon);
    const std::string portText = value->substr(colon + 1);
    // Any malformed part drops the whole override, so host and port are never half-applied. For
    // example, ":80", "host:", "host:8x" and "host:123456" all leave the record unchanged.
    if (host.empty() || portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string::npos) {
        return;
    }
    // With at most five digits, stoul cannot throw here. The values 0 and 65536..99999 are then
    // refused by the range check.
    const unsigned long port = std::stoul(portText);
    if (port == 0 || port > 65535) return;
    endpoint.host = host;
    endpoint.port = static_cast<uint16_t>(port);
}

struct EndpointTables {
    static std::shared_ptr<IEndpointProvider> Make(bool production,
                                                   const EndpointOverrides& overrides) {
        auto provider = std::make_shared<EndpointProvider>();
        // Port 0 puts no port into the URL, so the scheme's default port is used, as BuildUrl
        // shows.
        provider->auth_ = {true, production ? kProductionAuthHost : kTestAuthHost, 0};
        provider->multiplayer_ = {
            true, production ? kProductionMultiplayerHost : kTestMultiplayerHost, 0};
        provider->users_ = {true, production ? kProductionUsersHost : kTestUsersHost, 0};
        provider->gameplay_ = {true, production ? kProductionGameplayHost : kTestGameplayHost, 0};
        provider->natDetection_ = {false, kNatDetectionHost, kNatDetectionPort};
        // Overrides change only host and port, so the secure flags set above stay for every table.
        ApplyEndpointOverride(overrides.auth, provider->auth_);
        ApplyEndpointOverride(overrides.multiplayer, provider->multiplayer_);
        ApplyEndpointOverride(overrides.users, provider->users_);
        ApplyEndpointOverride(overrides.gameplay, provider->gameplay_);
        ApplyEndpointOverride(overrides.natDetection, provider->natDetection_);
        return provider;
    }
};

EndpointOverrides EndpointOverrides::FromLookup(
    const std::function<std::optional<std::string>(const std::string&)>& lookup) {
    EndpointOverrides o;
    o.auth = lookup("ZENTRA_ENDPOINT_AUTH");
    o.multiplayer = lookup("ZENTRA_ENDPOINT_MULTIPLAYER");
    o.users = lookup("ZENTRA_ENDPOINT_USERS");
    o.gameplay = lookup("ZENTRA_ENDPOINT_GAMEPLAY");
    o.natDetection = lookup("ZENTRA_ENDPOINT_NAT_DETECTION");
    o.desktopService = lookup("ZENTRA_ENDPOINT_DESKTOP_SERVICE");
    return o;
}

const EndpointOverrides& EndpointOverrides::FromEnvironment() {
    // A function-local static: the variables are read once, on the first call, and later changes
    // to them are not seen.
    static const EndpointOverrides overrides =
        FromLookup([](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            if (value == nullptr) return std::nullopt;
            return std::string(value);
        });
    return overrides;
}

std::shared_ptr<IEndpointProvider> CreateProductionEndpointProvider() {
    return EndpointTables::Make(true, EndpointOverrides::FromEnvironment());
}

std::shared_ptr<IEndpointProvider> CreateTestEndpointProvider() {
    return EndpointTables::Make(false, EndpointOverrides::FromEnvironment());
}

std::shared_ptr<IEndpointProvider> CreateProductionEndpointProvider(
    const EndpointOverrides& overrides) {
    return EndpointTables::Make(true, overrides);
}

std::shared_ptr<IEndpointProvider> CreateTestEndpointProvider(const EndpointOverrides& overrides) {
    return EndpointTables::Make(false, overrides);
}

}  // namespace zentra::common
