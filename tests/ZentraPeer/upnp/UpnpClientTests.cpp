// The UPnP client against a fake gateway on loopback: the device list is
// injected in place of multicast discovery. Choosing a gateway (and refusing
// what cannot be one), the not-initialized errors, the free-port check, the
// mapping description, and the mappings removed at destruction.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/base/Errors.h"
#include "ZentraPeer/Source/Upnp/UpnpClient.h"
#include "tests/support/CapturingLogOutput.h"
#include "tests/support/upnp/FakeUpnpGateway.h"

namespace {

using upnp_test::FakeUpnpGateway;
using zentra::peer::UpnpClient;
using zentra::peer::UpnpDevice;

// Fixture that sends every log line into a capturing output, so tests can count messages and dump
// the whole log when an expectation fails. Each test gets its own fake gateway on loopback, and
// discovery is replaced by a callback that returns a fixed device list.
class Upnp : public ::testing::Test {
protected:
    // The core's only output is output_, so every message the client logs can be counted by Log
    // and printed by Dump.
    Upnp() : output_(std::make_shared<logtest::CapturingOutput>()) {
        auto core = std::make_shared<vyx::LoggingCore>();
        core->SetOutputs({output_});
        root_ = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.test");
    }

    // The callback captures the list by value and captures `this`, so a client made here must not
    // be used after the fixture is gone. It records each requested delay in discoveryDelays_,
    // which shows how many discovery rounds ran and how long each was asked to wait.
    std::unique_ptr<UpnpClient> MakeClient(std::vector<UpnpDevice> devices) {
        return std::make_unique<UpnpClient>(root_, "UDP", [devices, this](int delayMs) {
            discoveryDelays_.push_back(delayMs);
            return devices;
        });
    }
    // An entry that points at the fake gateway's description and is advertised with the gateway
    // search type, so Initialize can accept it.
    UpnpDevice GatewayDevice() const {
        return {gateway_.DescriptionUrl(), FakeUpnpGateway::kGatewaySearchType};
    }
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function. A failed
    // Initialize is reported with the log dump, and the client is still returned.
    std::unique_ptr<UpnpClient> Initialized() {
        auto client = MakeClient({GatewayDevice()});
        EXPECT_TRUE(client->Initialize()) << output_->Dump();
        return client;
    }
    // Number of captured entries matched by text, as CapturingOutput::Count defines matching.
    std::size_t Log(const std::string& text) const { return output_->Count(text); }

    std::shared_ptr<logtest::CapturingOutput> output_;
    std::shared_ptr<vyx::ILoggerRoot> root_;
    FakeUpnpGateway gateway_;
    // Filled by the discovery callback, one entry per discovery round.
    std::vector<int> discoveryDelays_;
};

// Returns the message of an InvalidStateError thrown by call. Any other exception propagates and
// fails the test. The sentinel makes a call that does not throw show up as a readable mismatch in
// EXPECT_EQ.
template <class F>
std::string ThrownInvalidState(F call) {
    try {
        call();
    } catch (const vyx::InvalidStateError& error) {
        return error.GetMsg();
    }
    return "(nothing thrown)";
}

// The list holds a non-gateway device at port 9, then the real gateway twice. The non-gateway is
// skipped with a log line. The first gateway is chosen. The duplicate is only logged as another
// IGD.
TEST_F(Upnp, GatewayIsChosenOnceWithItsLanAddress) {
    auto client =
        MakeClient({{"http://127.0.0.1:9/none.xml", "urn:schemas-upnp-org:device:MediaServer:1"},
                    GatewayDevice(),
                    GatewayDevice()});
    ASSERT_TRUE(client->Initialize()) << output_->Dump();
    // Exactly one discovery round, asked to wait 500.
    EXPECT_EQ(discoveryDelays_, (std::vector<int>{500}));
    // The fake gateway listens on loopback, so the LAN address found for it is 127.0.0.1.
    EXPECT_EQ(std::string(client->GetLanAddress()), "127.0.0.1");
    EXPECT_EQ(Log("Skipping non-IGD device: http://127.0.0.1:9/none.xml"), 1u);
    EXPECT_EQ(Log("We've found another IGD besides the primary gateway"), 1u);
    EXPECT_EQ(Log("UPNP initalization successful"), 1u);
    // A second Initialize is an error, not a repeat of discovery.
    EXPECT_EQ(ThrownInvalidState([&] { client->Initialize(); }),
              "UPnP client is already initialized");
}

// Device lists that give no usable gateway: Initialize is false and every
// later call is refused.
struct NoGatewayCase {
    // Used as the test name suffix by INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // Builds the list from the fixture's gateway, because the gateway's URL is only known at run
    // time.
    std::vector<UpnpDevice> (*devices)(const FakeUpnpGateway&);
    // The log line that must appear exactly once for the case.
    const char* log;
};

const NoGatewayCase kNoGatewayCases[] = {
    {"NothingDiscovered", [](const FakeUpnpGateway&) { return std::vector<UpnpDevice>{}; },
     "No UPNP devices were discovered"},
    {"OnlyANonGateway",
     [](const FakeUpnpGateway& g) {
         return std::vector<UpnpDevice>{
             {g.DescriptionUrl(), "urn:schemas-upnp-org:device:MediaServer:1"}};
     },
     "Found UPNP devices, but neither one of them was an IGD"},
    {"DescriptionNotServed",
     [](const FakeUpnpGateway& g) {
         std::string url = g.DescriptionUrl();
         // Replaces "rootDesc.xml" (12 characters) with a path the gateway does not serve. If the
         // URL did not contain that name, find would return npos and replace would throw
         // std::out_of_range.
         url.replace(url.find("rootDesc.xml"), 12, "missing.xml");
         return std::vector<UpnpDevice>{{url, FakeUpnpGateway::kGatewaySearchType}};
     },
     "Found an IGD device, but failed to retrieve service description"},
    {"NotAnHttpAddress",
     [](const FakeUpnpGateway&) {
         // A non-http scheme is refused before any fetch, with its own log line.
         return std::vector<UpnpDevice>{
             {"file:///etc/passwd", FakeUpnpGateway::kGatewaySearchType}};
     },
     "Skipping UPNP device with an unusable description address"},
};

class NoGateway : public Upnp, public ::testing::WithParamInterface<NoGatewayCase> {};

// After a failed Initialize, each call throws, and its message repeats the arguments.
// gateway_.Calls() stays empty, so no action reached the gateway.
TEST_P(NoGateway, InitializeFailsAndLaterCallsAreRefused) {
    auto client = MakeClient(GetParam().devices(gateway_));
    EXPECT_FALSE(client->Initialize());
    EXPECT_EQ(Log(GetParam().log), 1u) << output_->Dump();
    bool free = false;
    EXPECT_EQ(ThrownInvalidState([&] { client->CheckFreePort("4000", free); }),
              "CheckFreePort(4000): UPnP client is not initialized");
    EXPECT_EQ(
        ThrownInvalidState([&] { client->AddPortMapping("4000", "5000", vyx::LobbyMemberID(42)); }),
        "AddPortMapping(4000, 5000, 42): UPnP client is not initialized");
    EXPECT_EQ(ThrownInvalidState([&] { client->RemovePortMapping("4000"); }),
              "RemovePortMapping(4000): UPnP client is not initialized");
    EXPECT_TRUE(gateway_.Calls().empty());
}

// The name lambda gives each instance its case name, for example
// NoGateway.InitializeFailsAndLaterCallsAreRefused/NothingDiscovered.
INSTANTIATE_TEST_SUITE_P(Upnp, NoGateway, ::testing::ValuesIn(kNoGatewayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Upnp, GatewayWhoseControlAddressPointsElsewhereIsRefused) {
    // The description names another host as the base of its control address.
    std::string xml =
        "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
        "<URLBase>http://192.0.2.7:5000/</URLBase>"
        "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1"
        "</deviceType><serviceList><service><serviceType>"
        "urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
        "<controlURL>/ctl/IPConn</controlURL></service></serviceList></device>"
        "</root>";
    gateway_.SetDescription(xml);
    auto client = MakeClient({GatewayDevice()});
    EXPECT_FALSE(client->Initialize());
    EXPECT_EQ(gateway_.DescriptionRequests(), 1u);
    EXPECT_EQ(Log("Found an IGD device, but failed to retrieve service description"), 1u);
}

TEST_F(Upnp, CheckFreePortReadsTheGatewaysVerdict) {
    auto client = Initialized();
    gateway_.AddMapping("4001", {"5000", "10.0.0.9", "other", "UDP", "0", "1"});
    gateway_.AddMapping("4002", {"5000", "10.0.0.9", "other", "UDP", "0", "0"});
    gateway_.AddMapping("4003", {"5000", "127.0.0.1", "ours", "UDP", "0", "0"});
    struct Case {
        const char* port;
        bool answered;
        bool free;
    } cases[] = {{"4000", true, true},    // 714: no such entry
                 {"4001", true, false},   // enabled for another machine
                 {"4002", true, true},    // disabled, another machine
                 {"4003", true, false}};  // this machine's own
    for (const Case& c : cases) {
        // The flag starts opposite to the expected verdict, so a value that was never written
        // fails the check.
        bool free = !c.free;
        EXPECT_EQ(client->CheckFreePort(c.port, free), c.answered) << c.port;
        EXPECT_EQ(free, c.free) << c.port;
    }
    // Any other gateway error: no verdict, the flag untouched.
    gateway_.FailAction("GetSpecificPortMappingEntry", 501);
    bool free = false;
    EXPECT_FALSE(client->CheckFreePort("4000", free));
    EXPECT_FALSE(free);
}

// The mapping is made for the LAN address with lease 0, and the description carries the member ID,
// so 42 gives "zentra: 42".
TEST_F(Upnp, AddPortMappingDescribesTheMember) {
    auto client = Initialized();
    ASSERT_TRUE(client->AddPortMapping("4000", "5000", vyx::LobbyMemberID(42)));
    const auto mappings = gateway_.Mappings();
    ASSERT_EQ(mappings.count("4000"), 1u);
    const upnp_test::Mapping& m = mappings.at("4000");
    EXPECT_EQ(m.description, "zentra: 42");
    EXPECT_EQ(m.internalPort, "5000");
    EXPECT_EQ(m.client, "127.0.0.1");
    EXPECT_EQ(m.protocol, "UDP");
    EXPECT_EQ(m.lease, "0");
    EXPECT_EQ(client->GetMappedPorts(), (std::set<std::string>{"4000"}));
    EXPECT_EQ(Log("AddPortMapping(4000, 5000, 42): success"), 1u);

    // A refused mapping returns false, is logged, and is not added to GetMappedPorts.
    gateway_.FailAction("AddPortMapping", 718);
    EXPECT_FALSE(client->AddPortMapping("4001", "5001", vyx::LobbyMemberID(42)));
    EXPECT_EQ(Log("AddPortMapping(4001, 5001, 42): failed"), 1u);
    // Texts that are no port never reach the gateway.
    EXPECT_FALSE(client->AddPortMapping("40 00", "5000", vyx::LobbyMemberID(42)));
    EXPECT_FALSE(client->AddPortMapping("70000", "5000", vyx::LobbyMemberID(42)));
    EXPECT_EQ(client->GetMappedPorts(), (std::set<std::string>{"4000"}));
    EXPECT_EQ(gateway_.Calls().size(), 2u);
}

TEST_F(Upnp, RemovePortMappingForgetsOnlyWhatTheGatewayRemoved) {
    auto client = Initialized();
    ASSERT_TRUE(client->AddPortMapping("4000", "5000", vyx::LobbyMemberID(1)));
    // Refused with 606, the port stays in GetMappedPorts. Code 0 lets the action succeed again, as
    // the next removal shows.
    gateway_.FailAction("DeletePortMapping", 606);
    EXPECT_FALSE(client->RemovePortMapping("4000"));
    EXPECT_EQ(client->GetMappedPorts().size(), 1u);
    gateway_.FailAction("DeletePortMapping", 0);
    EXPECT_TRUE(client->RemovePortMapping("4000"));
    EXPECT_TRUE(client->GetMappedPorts().empty());
    EXPECT_TRUE(gateway_.Mappings().empty());
}

TEST_F(Upnp, DestructionRemovesEveryMapping) {
    auto client = Initialized();
    ASSERT_TRUE(client->AddPortMapping("4000", "5000", vyx::LobbyMemberID(1)));
    ASSERT_TRUE(client->AddPortMapping("4001", "5001", vyx::LobbyMemberID(2)));
    ASSERT_EQ(gateway_.Mappings().size(), 2u);
    // Destroying the client issues one DeletePortMapping for each mapped port.
    client.reset();
    EXPECT_TRUE(gateway_.Mappings().empty());
    const auto calls = gateway_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DeletePortMapping 4000"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DeletePortMapping 4001"), 1);
}

TEST_F(Upnp, DestructionEndsWhenTheGatewayRefusesToRemove) {
    auto client = Initialized();
    ASSERT_TRUE(client->AddPortMapping("4000", "5000", vyx::LobbyMemberID(1)));
    // The delete keeps failing with 501. The destructor's last action is the single delete of
    // 4000, and the mapping stays on the gateway.
    gateway_.FailAction("DeletePortMapping", 501);
    client.reset();
    EXPECT_EQ(gateway_.Calls().back(), "DeletePortMapping 4000");
    EXPECT_EQ(gateway_.Mappings().size(), 1u);
}

}  // namespace
