/*
 * Builds a fake UPnP gateway on the test HTTP server, which has two routes: a GET of
 * "rootDesc.xml" that returns the current description text and counts the request, and a POST to
 * "ctl/IPConn" that HandleControl answers. HandleControl takes the action name from the SOAPAction
 * header and the external port from the body, and logs "action port" in calls_. It then returns
 * any scripted fault, or else adds to, deletes from or looks up mappings_, which is keyed by
 * external port. Every reply is built by Xml, with Envelope around SOAP bodies and UpnpError for
 * faults. One mutex guards all state, because the server's thread runs the handlers while the test
 * reads through the accessors.
 */
#include "tests/support/upnp/FakeUpnpGateway.h"

namespace upnp_test {

namespace {

// Namespace of the service-specific response element; it goes into responseTag in HandleControl.
constexpr const char* kService = "urn:schemas-upnp-org:service:WANIPConnection:1";

// Served until SetDescription replaces it. Its WANIPConnection controlURL "/ctl/IPConn" matches
// the POST route the constructor registers.
const char* const kDescription =
    "<?xml version=\"1.0\"?>\r\n"
    "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
    "<specVersion><major>1</major><minor>0</minor></specVersion>"
    "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
    "<friendlyName>Fake gateway</friendlyName>"
    "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
    "<serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>"
    "<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL>"
    "<SCPDURL>/WANCfg.xml</SCPDURL></service></serviceList>"
    "<deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
    "<serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>"
    "<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL>"
    "<SCPDURL>/WANIPCn.xml</SCPDURL></service></serviceList>"
    "</device></deviceList></device></deviceList></device></root>\r\n";

// Wraps an action response or a fault body in a SOAP envelope.
std::string Envelope(const std::string& body) {
    return "<?xml version=\"1.0\"?>\r\n"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
           body + "</s:Body></s:Envelope>\r\n";
}

// Every reply is XML with Content-Type set and close set, whatever its status.
tdtest::ScriptedResponse Xml(int status, const std::string& body) {
    tdtest::ScriptedResponse response;
    response.status = status;
    response.body = body;
    response.headers.push_back({"Content-Type", "text/xml; charset=\"utf-8\""});
    response.close = true;
    return response;
}

// A SOAP fault sent as HTTP 500 that carries the code in errorCode. HandleControl passes 714 when
// the port has no mapping and 401 for an action it does not handle; FailAction supplies any other
// code.
tdtest::ScriptedResponse UpnpError(int code) {
    return Xml(500, Envelope("<s:Fault><faultcode>s:Client</faultcode>"
                             "<faultstring>UPnPError</faultstring><detail>"
                             "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
                             "<errorCode>" +
                             std::to_string(code) +
                             "</errorCode><errorDescription>Error</errorDescription>"
                             "</UPnPError></detail></s:Fault>"));
}

// The text of the first <tag>...</tag> in the body, or "".
std::string Argument(const std::string& body, const std::string& tag) {
    // Matches only the exact "<tag>" with no attributes. For
    // "<NewExternalPort>4000</NewExternalPort>", open is 17 characters long and the result is
    // "4000".
    const std::string open = "<" + tag + ">";
    const std::size_t start = body.find(open);
    if (start == std::string::npos) return {};
    // The search for the close tag starts at the open tag, so a close tag that comes earlier in
    // the body is ignored; a missing close tag gives "".
    const std::size_t end = body.find("</" + tag + ">", start);
    if (end == std::string::npos) return {};
    return body.substr(start + open.size(), end - start - open.size());
}

}  // namespace

FakeUpnpGateway::FakeUpnpGateway() : description_(kDescription) {
    // Routes are given without a leading slash. The request is counted under the lock so that
    // DescriptionRequests sees it.
    server_.Route("GET", "rootDesc.xml", [this](const tdtest::RecordedRequest&) {
        std::lock_guard lock(mutex_);
        ++descriptionRequests_;
        return Xml(200, description_);
    });
    // HandleControl takes the lock itself, after parsing the request.
    server_.Route("POST", "ctl/IPConn", [this](const tdtest::RecordedRequest& request) {
        return HandleControl(request);
    });
}

std::string FakeUpnpGateway::DescriptionUrl() const {
    return server_.Url("rootDesc.xml");
}

void FakeUpnpGateway::SetDescription(const std::string& xml) {
    std::lock_guard lock(mutex_);
    description_ = xml;
}

// A code of 0 stays in failures_, but HandleControl skips it.
void FakeUpnpGateway::FailAction(const std::string& action, int errorCode) {
    std::lock_guard lock(mutex_);
    failures_[action] = errorCode;
}

// Replaces any mapping already held under that port.
void FakeUpnpGateway::AddMapping(const std::string& externalPort, const Mapping& mapping) {
    std::lock_guard lock(mutex_);
    mappings_[externalPort] = mapping;
}

// Returns a copy made under the lock, so the caller can inspect it while the server keeps
// answering.
std::map<std::string, Mapping> FakeUpnpGateway::Mappings() const {
    std::lock_guard lock(mutex_);
    return mappings_;
}

std::vector<std::string> FakeUpnpGateway::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t FakeUpnpGateway::DescriptionRequests() const {
    std::lock_guard lock(mutex_);
    return descriptionRequests_;
}

tdtest::ScriptedResponse FakeUpnpGateway::HandleControl(const tdtest::RecordedRequest& request) {
    // A header such as "\"urn:...:WANIPConnection:1#AddPortMapping\"" gives "AddPortMapping\""
    // after the '#', and the loop below strips the trailing quote. A header with no '#' gives "",
    // which reaches the 401 fault.
    std::string action = request.Header("SOAPAction");
    const std::size_t hash = action.find('#');
    action = hash == std::string::npos ? "" : action.substr(hash + 1);
    while (!action.empty() && (action.back() == '"' || action.back() == ' ')) action.pop_back();
    const std::string& body = request.body;
    const std::string port = Argument(body, "NewExternalPort");

    std::lock_guard lock(mutex_);
    // Logged before the failure check, so failed calls also appear in Calls(); a body with no port
    // logs "Action " with an empty port.
    calls_.push_back(action + " " + port);
    auto failure = failures_.find(action);
    if (failure != failures_.end() && failure->second != 0) return UpnpError(failure->second);

    // The tag carries the namespace attribute, so it can be written as "<tag/>", but a closing tag
    // must be spelled out separately, as the GetSpecificPortMappingEntry reply does.
    const std::string responseTag = "u:" + action + "Response xmlns:u=\"" + kService + "\"";
    if (action == "AddPortMapping") {
        Mapping mapping;
        mapping.internalPort = Argument(body, "NewInternalPort");
        mapping.client = Argument(body, "NewInternalClient");
        mapping.description = Argument(body, "NewPortMappingDescription");
        mapping.protocol = Argument(body, "NewProtocol");
        mapping.lease = Argument(body, "NewLeaseDuration");
        mapping.enabled = Argument(body, "NewEnabled");
        // Stored even when arguments are missing; absent ones are kept as "". This overwrites any
        // existing entry, including its default enabled value.
        mappings_[port] = mapping;
        return Xml(200, Envelope("<" + responseTag + "/>"));
    }
    if (action == "DeletePortMapping") {
        // erase returns the number of entries removed, so 0 means the port had no mapping.
        if (mappings_.erase(port) == 0) return UpnpError(714);
        return Xml(200, Envelope("<" + responseTag + "/>"));
    }
    if (action == "GetSpecificPortMappingEntry") {
        auto it = mappings_.find(port);
        if (it == mappings_.end()) return UpnpError(714);
        const Mapping& m = it->second;
        return Xml(200, Envelope("<" + responseTag + "><NewInternalPort>" + m.internalPort +
                                 "</NewInternalPort><NewInternalClient>" + m.client +
                                 "</NewInternalClient><NewEnabled>" + m.enabled +
                                 "</NewEnabled><NewPortMappingDescription>" + m.description +
                                 "</NewPortMappingDescription><NewLeaseDuration>" + m.lease +
                                 "</NewLeaseDuration></u:" + action + "Response>"));
    }
    return UpnpError(401);
}

}  // namespace upnp_test
