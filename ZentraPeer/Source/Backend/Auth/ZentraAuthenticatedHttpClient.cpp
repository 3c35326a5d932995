/*
 * Supplies the user-identifier part of the token client: a strict decimal reader for the "user_id"
 * member of a token reply, and the factory that builds the client and then gives it its listener
 * provider. The factory's order matters, because the provider can only be made once a shared
 * pointer owns the client.
 */
#include "ZentraPeer/Source/Backend/Auth/ZentraAuthenticatedHttpClient.h"

namespace zentra::common {

namespace {

bool ConvertUnsigned64(const std::string& text, uint64_t& out) {
    // Refuses an empty value and anything other than digits before ParseIdText sees it, so "42"
    // passes while "+42", " 42" and "-1" do not.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    return vyx::ParseIdText(text, out);
}

}  // namespace

bool ZentraAuthenticatedHttpClient::ParseAdditionalTokenData(const vyx::JsonObject& reply) {
    vyx::JsonObject root = reply;
    uint64_t id = 0;
    // When the member is missing or unreadable, userId_ keeps its earlier value and the false
    // refuses the whole token reply.
    if (!root.GetConvertedField("user_id", id, ConvertUnsigned64)) return false;
    userId_ = UserID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, id));
    return true;
}

std::shared_ptr<ZentraAuthenticatedHttpClient> CreateZentraAuthenticatedHttpClient(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, vyx::IDataProcessorManager* manager,
    const std::string& clientId, const std::string& clientSecret,
    const std::shared_ptr<vyx::IHttpClient>& inner, const vyx::ServiceEndpoint& authEndpoint,
    const std::shared_ptr<InternalListenerRegistry>& registry) {
    auto client = std::make_shared<ZentraAuthenticatedHttpClient>(
        loggerRoot, manager, clientId, clientSecret, inner, authEndpoint, registry);
    // This call must come after make_shared, because the provider keeps a weak reference to the
    // client and one exists only once a shared pointer owns the object.
    client->CreateClientProvider();
    return client;
}

}  // namespace zentra::common
