// ZEXDOC, the documented-flags instruction exerciser, run to completion on
// the CP/M harness: every one of its 67 groups must report OK.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestData.h"
#include "tools/cpurun/CpmMachine.h"

namespace {

TEST(Z80Zexdoc, AllGroupsPass) {
    TD_REQUIRE_TESTDATA(path, "z80/cpm/zexdoc.com");
    td::cpm::CpmMachine machine;
    std::string error;
    ASSERT_TRUE(machine.load(td::test::readFile(path), &error)) << error;
    // The whole run is about 46.7 billion cycles; the limit only guards against a runaway.
    ASSERT_TRUE(machine.run(60'000'000'000ull)) << "did not finish; output so far:\n"
                                                << machine.output();

    // Each group prints its name, then "  OK" or an ERROR line with the CRCs.
    std::istringstream lines(machine.output());
    int ok = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // CP/M ends lines with CR LF
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        if (line.size() >= 4 && line.compare(line.size() - 4, 4, "  OK") == 0) ++ok;
    }
    EXPECT_EQ(ok, 67) << machine.output();
    EXPECT_EQ(machine.output().find("ERROR"), std::string::npos) << machine.output();
    EXPECT_NE(machine.output().find("Tests complete"), std::string::npos);
}

}  // namespace
