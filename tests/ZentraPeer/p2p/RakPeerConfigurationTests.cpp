// Reading a peer's configuration from a section of a configuration file.

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "VyxUtils/Source/records/ConfigParser.h"
#include "ZentraPeer/Source/P2P/RakPeerConfiguration.h"
#include "tests/ZentraPeer/p2p/P2PTestSupport.h"
#include "tests/support/CaseNames.h"

namespace {

using zentra::peer::RakPeerConfiguration;

// Checks that RakPeerConfiguration::Read fills host, port, connection count, time-out and thread
// priority from prefixed keys in one section, or returns false. Each case body is written under a
// "[peer]" header to its own temporary file, parsed with CreateConfigParser and read with the
// prefix "p."; the record's fields are compared only when the case expects success. Before
// reading, threadPriority is preset to kNormal, so the case without a priority key can show that
// the preset is kept. A non-empty errorLine must be logged exactly once at ERROR; otherwise no
// "Failed to read key" error may appear at all.
struct ReadCase {
    const char* name;
    const char* body;
    bool ok;
    const char* host;
    unsigned port;
    unsigned maxCount;
    unsigned timeout;
    int priority;
    // When empty, the case instead asserts that no "Failed to read key" line was logged at ERROR.
    const char* errorLine;  // logged at ERROR, or empty
};

// gtest calls this to print the parameter, so a failure names the case rather than dumping the
// struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class RakPeerConfigurationRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RakPeerConfigurationRead, FillsTheRecordOrFails) {
    const ReadCase& c = GetParam();
    p2ptest::InternalSide side;
    // The case name is part of the file name, so the cases never write to the same file.
    const std::string path = ::testing::TempDir() + "/p2p_config_" + c.name + ".ini";
    {
        // The inner scope closes the stream, flushing the body to disk before the parser opens the
        // path.
        std::ofstream file(path);
        file << "[peer]\n" << c.body;
    }
    auto parser = vyx::CreateConfigParser(side.root, path, "default");
    ASSERT_NE(parser, nullptr);
    vyx::ContextLogger logger("Config", side.root);
    RakPeerConfiguration configuration;
    configuration.threadPriority = RakPeerConfiguration::kNormal;
    // On failure, the whole captured log is printed to show why Read answered as it did.
    EXPECT_EQ(configuration.Read(*parser, "peer", "p.", logger), c.ok) << side.output->Dump();
    if (c.ok) {
        EXPECT_EQ(configuration.host, c.host);
        EXPECT_EQ(configuration.port, c.port);
        EXPECT_EQ(configuration.connectionMaxCount, c.maxCount);
        EXPECT_EQ(configuration.timeout, c.timeout);
        EXPECT_EQ(configuration.threadPriority, c.priority);
    }
    // A case that fails with an empty errorLine, such as "7x" or 70000 for the port, must fail
    // without a "Failed to read key" error.
    if (c.errorLine[0] != '\0') {
        EXPECT_EQ(side.output->Count(c.errorLine, vyx::LOG_LEVEL_ERROR), 1u) << side.output->Dump();
    } else {
        EXPECT_EQ(side.output->Count("Failed to read key", vyx::LOG_LEVEL_ERROR), 0u);
    }
    std::remove(path.c_str());
}

// 70000 is above the 16-bit port range, which tops out at 65535, and "-5" cannot be an unsigned
// time-out. A missing port logs its key, while the later missing timeout key logs nothing, because
// reading stops at the first failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, RakPeerConfigurationRead,
    ::testing::Values(
        ReadCase{"complete_high",
                 "p.host = 0.0.0.0\np.port = 7000\np.connectionMaxCount = 255\np.timeout = "
                 "5000\np.threadPriority = high\n",
                 true, "0.0.0.0", 7000, 255, 5000, 1, ""},
        ReadCase{"priority_missing_is_logged_and_kept",
                 "p.host = h\np.port = 1\np.connectionMaxCount = 2\np.timeout = 3\n", true, "h", 1,
                 2, 3, 0, "Failed to read key: p.threadPriority"},
        ReadCase{"priority_unknown_fails",
                 "p.host = h\np.port = 1\np.connectionMaxCount = 2\np.timeout = 3\n"
                 "p.threadPriority = urgent\n",
                 false, "", 0, 0, 0, 0, ""},
        ReadCase{"port_missing_fails_and_stops",
                 "p.host = h\np.connectionMaxCount = 2\np.timeout = 3\n", false, "", 0, 0, 0, 0,
                 "Failed to read key: p.port"},
        ReadCase{"port_not_a_number_fails", "p.host = h\np.port = 7x\np.connectionMaxCount = 2\n",
                 false, "", 0, 0, 0, 0, ""},
        ReadCase{"port_too_large_fails",
                 "p.host = h\np.port = 70000\np.connectionMaxCount = 2\np.timeout = 3\n", false, "",
                 0, 0, 0, 0, ""},
        ReadCase{"negative_timeout_fails",
                 "p.host = h\np.port = 1\np.connectionMaxCount = 2\np.timeout = -5\n", false, "", 0,
                 0, 0, 0, ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) {
        // Each instantiated test takes its suffix from the case's name field, passed through
        // td::test::caseName.
        return td::test::caseName(info.param.name);
    });

}  // namespace
