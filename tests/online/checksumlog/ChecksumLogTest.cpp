/*
 * Checks the checksum log from both ends. ChecksumLogWriter may get a frame's saved state many
 * times as rollbacks resave it, and writes one line per frame only once that frame lies far enough
 * behind the newest saved one. compareChecksumLogs reads two such logs and counts the differing
 * checksums among the frames both hold.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "online/netplay/ChecksumLog.h"

namespace online {
namespace {

// Saves frame `frame` whose state is one byte, `value`.
void save(ChecksumLogWriter& writer, int frame, std::uint8_t value) {
    // The state is the by-value parameter itself, so its address is valid only for the duration of
    // this call.
    writer.onStateSaved(frame, &value, 1);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(ChecksumLogTest, WritesEachFrameOnceWithItsLastStateAfterItSettles) {
    std::ostringstream out;
    ChecksumLogWriter writer(out, 3);
    for (int f = 0; f <= 5; ++f) save(writer, f, 1);
    // A rollback to frame 3 resaves frames 3..5 with other states.
    for (int f = 3; f <= 8; ++f) save(writer, f, 2);
    // A late resave of a frame already written is ignored.
    save(writer, 2, 9);
    const auto written = lines(out.str());
    ASSERT_EQ(written.size(), 5u);  // frames 0..4 settled (8 - 3 - 1)
    // Frames 3 and 4 were resaved with 2 before they settled, so their lines carry that last
    // state. Frames 0..2 were written with 1, and the late 9 for frame 2 never shows.
    const std::uint8_t one = 1, two = 2;
    char expected[48];
    for (int f = 0; f <= 4; ++f) {
        // Each line is the frame in decimal, a space, and the checksum as 16 zero-padded hex
        // digits.
        std::snprintf(expected, sizeof(expected), "%d %016llx", f,
                      static_cast<unsigned long long>(stateChecksum(f < 3 ? &one : &two, 1)));
        EXPECT_EQ(written[static_cast<std::size_t>(f)], expected);
    }
    EXPECT_EQ(writer.lastWrittenFrame(), 4);
}

TEST(ChecksumLogTest, ChecksumTellsStatesApart) {
    const std::vector<std::uint8_t> a(4096, 0x55);
    std::vector<std::uint8_t> b = a;
    // One flipped bit near the end of a 4096-byte buffer must change the checksum, and the same
    // bytes must always give the same one.
    b[4000] ^= 1;
    EXPECT_NE(stateChecksum(a.data(), a.size()), stateChecksum(b.data(), b.size()));
    EXPECT_EQ(stateChecksum(a.data(), a.size()), stateChecksum(a.data(), a.size()));
}

TEST(ChecksumLogTest, CompareCountsMismatchesOverTheFramesBothLogsHold) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        bool readable;
        std::size_t compared;
        std::size_t mismatches;
        std::int64_t firstMismatch;
    };
    // Only frames in both logs count: the shorter log limits "one log shorter" to 2 and "disjoint"
    // compares none. firstMismatch is -1 when nothing differs, and a refused log reports an error
    // with zero counts.
    const Case cases[] = {
        {"equal", "0 aa\n1 bb\n2 cc\n", "0 aa\n1 bb\n2 cc\n", true, 3, 0, -1},
        {"two differ", "0 aa\n1 bb\n2 cc\n3 dd\n", "0 aa\n1 xx\n2 cc\n3 yy\n", true, 4, 2, 1},
        {"one log shorter", "0 aa\n1 bb\n2 cc\n", "0 aa\n1 bb\n", true, 2, 0, -1},
        {"disjoint", "0 aa\n", "5 aa\n", true, 0, 0, -1},
        {"empty lines skipped", "0 aa\n\n1 bb\n", "0 aa\n1 bb\n\n", true, 2, 0, -1},
        {"extra field", "0 aa zz\n", "0 aa\n", false, 0, 0, -1},
        {"negative frame", "0 aa\n", "-1 aa\n", false, 0, 0, -1},
        {"no checksum", "7\n", "7 aa\n", false, 0, 0, -1},
    };
    for (const Case& c : cases) {
        std::istringstream first(c.first), second(c.second);
        const ChecksumComparison r = compareChecksumLogs(first, second);
        EXPECT_EQ(r.readable, c.readable) << c.name;
        EXPECT_EQ(r.readable, r.error.empty()) << c.name;
        EXPECT_EQ(r.compared, c.compared) << c.name;
        EXPECT_EQ(r.mismatches, c.mismatches) << c.name;
        EXPECT_EQ(r.firstMismatchFrame, c.firstMismatch) << c.name;
    }
}

TEST(ChecksumLogTest, TwoWritersFedTheSameMatchCompareEqual) {
    // One side predicts wrongly and rolls back; both settle on the same states.
    std::ostringstream a, b;
    ChecksumLogWriter left(a, 10), right(b, 10);
    for (int f = 0; f < 200; ++f) {
        save(left, f, static_cast<std::uint8_t>(f * 7));
        // At f = 5, 25, 45 and so on, the right side resaves the last four frames, first wrong and
        // then right. With a 10-frame window they are still unsettled, so only the right states
        // reach its log.
        if (f % 20 == 5) {
            for (int g = f - 3; g <= f; ++g) save(right, g, 0xEE);  // mispredicted
            for (int g = f - 3; g <= f; ++g) save(right, g, static_cast<std::uint8_t>(g * 7));
        } else {
            save(right, f, static_cast<std::uint8_t>(f * 7));
        }
    }
    std::istringstream first(a.str()), second(b.str());
    const ChecksumComparison r = compareChecksumLogs(first, second);
    EXPECT_TRUE(r.readable);
    // The last saved frame is 199, so frames 0..188 settle (199 - 10 - 1), giving 189 lines on
    // each side.
    EXPECT_EQ(r.compared, 189u);
    EXPECT_EQ(r.mismatches, 0u);
}

}  // namespace
}  // namespace online
