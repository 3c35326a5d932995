// A fake UPnP Internet gateway for tests: a plain HTTP server on 127.0.0.1
// that serves a device description ("rootDesc.xml", one WANIPConnection
// service with its control address "ctl/IPConn") and answers the SOAP calls
// AddPortMapping, DeletePortMapping and GetSpecificPortMappingEntry from a
// table of mappings. Scripted faults let a test reach each failure: an error
// code for any action, a description of its own.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/https/HttpsTestServer.h"

namespace upnp_test {

struct Mapping {
    std::string internalPort;
    std::string client;
    std::string description;
    std::string protocol;
    std::string lease;
    std::string enabled = "1";
};

class FakeUpnpGateway {
public:
    static constexpr const char* kGatewaySearchType =
        "urn:schemas-upnp-org:device:InternetGatewayDevice:1";

    FakeUpnpGateway();

    // "http://127.0.0.1:<port>/rootDesc.xml".
    std::string DescriptionUrl() const;
    // The description to serve instead of the gateway's own.
    void SetDescription(const std::string& xml);
    // Answers every call of that action ("AddPortMapping", ...) with this
    // UPnP error code; 0 answers normally again.
    void FailAction(const std::string& action, int errorCode);
    void AddMapping(const std::string& externalPort, const Mapping& mapping);

    std::map<std::string, Mapping> Mappings() const;
    // The SOAP actions received, in order, e.g. "DeletePortMapping 4000".
    std::vector<std::string> Calls() const;
    std::size_t DescriptionRequests() const;

private:
    tdtest::ScriptedResponse HandleControl(const tdtest::RecordedRequest& request);

    mutable std::mutex mutex_;
    std::string description_;
    std::map<std::string, int> failures_;
    std::map<std::string, Mapping> mappings_;
    std::vector<std::string> calls_;
    std::size_t descriptionRequests_ = 0;
    // Last: destroyed first, so that its thread has stopped answering before
    // anything its route handlers use goes.
    tdtest::HttpsTestServer server_;
};

}  // namespace upnp_test
