// What the web-API clients share: the request every call starts from, the
// check of the client identifier before it becomes a path segment, and the
// base of their response listeners, which reach the internal listener
// registry through a shared pointer of their own so that an answer arriving
// after its client was replaced (a second sign-in) touches no freed client.
#pragma once

#include <memory>
#include <string>

#include <boost/function/function1.hpp>  // boost::function<void(I*)> only

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "ZentraPeer/Source/Backend/Http/HttpClient.h"

namespace zentra::common {

using InternalListenerRegistryPtr = std::shared_ptr<InternalListenerRegistry>;

// An HTTP/1.1 request to `endpoint` with "Accept" and "Content-Type" both
// "application/json" (on every method); retries, time-out and the
// needs-authentication flag keep the record's defaults.
vyx::HttpRequest MakeWebApiRequest(vyx::HttpRequest::Method method, const std::string& path,
                                   const vyx::ServiceEndpoint& endpoint);

// True for a non-empty text of ASCII letters, digits, "-" and "_" only: such
// a text cannot add a segment, a query or a fragment to a request path.
bool IsValidClientIdSegment(const std::string& clientId);

// True for a non-empty text without control characters (bytes below 0x20
// and 0x7F): such a text cannot end a header line and start another.
bool IsValidHeaderValue(const std::string& value);

class WebApiResponseListener : public vyx::IHttpClient::IResponseListener {
public:
    WebApiResponseListener(const std::string& name,
                           const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                           const InternalListenerRegistryPtr& registry)
        : logger_(name, loggerRoot), registry_(registry) {}

protected:
    // Calls `call` on every internal listener registered for I's type id.
    template <class I, class F>
    void Notify(F call) {
        registry_->NotifyListeners<I>(boost::function<void(I*)>(call));
    }

    vyx::ContextLogger logger_;

private:
    InternalListenerRegistryPtr registry_;
};

}  // namespace zentra::common
