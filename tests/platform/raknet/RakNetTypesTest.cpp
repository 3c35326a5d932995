// Value types and tables without sockets: address and GUID texts, the
// message buffer's reads of short input, the NAT compatibility table and the
// NAT type texts.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/NatTypeDetectionCommon.h"
#include "platform/raknet/RakNetTypes.h"

namespace {

using namespace RakNet;

// Each case runs FromString on a fresh address. Colon and pipe are both accepted as the port
// separator on input, but ToString with no arguments always prints '|'. A text without a port gets
// port 0. The port must fit in 16 bits, so 65536 fails. An empty or non-numeric port fails, and an
// octet above 255 fails.
TEST(SystemAddressText, ParsesAndPrintsTheForms) {
    struct Case {
        const char* text;
        bool ok;
        const char* printed;  // ToString() with '|'
    };
    const std::vector<Case> cases = {
        {"127.0.0.1|6001", true, "127.0.0.1|6001"},
        {"10.1.2.3:80", true, "10.1.2.3|80"},
        {"192.168.0.9", true, "192.168.0.9|0"},
        {"127.0.0.1|65536", false, ""},
        {"127.0.0.1|", false, ""},
        {"127.0.0.1|8x", false, ""},
        {"300.1.1.1|5", false, ""},
        {"host|5", false, ""},  // names are resolved only by the host-and-port forms
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SystemAddress address;
        EXPECT_EQ(address.FromString(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address.ToString(), c.printed) << c.text;
        } else {
            // A failed parse still leaves the address equal to UNASSIGNED_SYSTEM_ADDRESS, so no
            // part of a half-read text survives.
            EXPECT_EQ(address, UNASSIGNED_SYSTEM_ADDRESS) << c.text;
        }
    }
    SystemAddress loopback("127.0.0.1", 6001);
    // The first argument chooses whether the port is printed, and the second chooses the separator
    // character.
    EXPECT_EQ(loopback.ToString(true, ':'), "127.0.0.1:6001");
    EXPECT_EQ(loopback.ToString(false), "127.0.0.1");
    EXPECT_TRUE(loopback.IsLoopback());
    EXPECT_FALSE(SystemAddress("10.0.0.1", 1).IsLoopback());
    // An empty host text in the constructor gives the unassigned address instead of a half-filled
    // one.
    EXPECT_EQ(SystemAddress("", 1), UNASSIGNED_SYSTEM_ADDRESS);
    char buffer[32];
    // The char-buffer overload writes the sentinel's name; the 25 characters and the terminator
    // fit in the 32-byte buffer.
    UNASSIGNED_SYSTEM_ADDRESS.ToString(true, buffer);
    EXPECT_STREQ(buffer, "UNASSIGNED_SYSTEM_ADDRESS");
    // With equal hosts, ordering falls to the port, so port 1 sorts before port 2.
    EXPECT_LT(SystemAddress("127.0.0.1", 1), SystemAddress("127.0.0.1", 2));
}

TEST(RakNetGuidText, DecimalBothWays) {
    // This is 2^64 − 2, one below the all-ones value, and it still prints as plain decimal.
    RakNetGUID guid(18446744073709551614ull);
    EXPECT_EQ(guid.ToString(), "18446744073709551614");
    RakNetGUID parsed;
    EXPECT_TRUE(parsed.FromString("42"));
    EXPECT_EQ(parsed, RakNetGUID(42));
    // A sign is refused. So is 2^64, which is one past the 64-bit range, and so are trailing
    // letters and empty text.
    EXPECT_FALSE(parsed.FromString("-1"));
    EXPECT_FALSE(parsed.FromString("18446744073709551616"));
    EXPECT_FALSE(parsed.FromString("12a"));
    EXPECT_FALSE(parsed.FromString(""));
    EXPECT_EQ(parsed, RakNetGUID(42));  // failures leave it alone
    EXPECT_EQ(UNASSIGNED_RAKNET_GUID.ToString(), "UNASSIGNED_RAKNET_GUID");
    // Building a GUID from a number alone leaves its systemIndex at the unassigned player index.
    EXPECT_EQ(RakNetGUID(5).systemIndex, UNASSIGNED_PLAYER_INDEX);
}

TEST(BitStreamReads, RoundTripAndShortInput) {
    BitStream out;
    out.Write(static_cast<unsigned char>(92));
    out.Write(static_cast<std::uint16_t>(0xBEEF));
    out.Write(static_cast<std::uint32_t>(7000));
    out.Write(std::uint64_t{0x0102030405060708ull});
    out.Write(true);
    out.Write(SystemAddress("127.0.0.2", 6001));
    out.Write(RakNetGUID(99));
    out.Write(std::string("127.0.0.1"));
    // The expected size is summed per write: an id of 1, u16 2, u32 4, u64 8, bool 1 whole byte,
    // address 6, GUID 8, and the string as a 2-byte length plus its 9 characters. That totals 41
    // bytes.
    EXPECT_EQ(out.GetNumberOfBytesUsed(), 1u + 2 + 4 + 8 + 1 + 6 + 8 + 2 + 9);

    BitStream in(out.GetData(), out.GetNumberOfBytesUsed(), false);
    unsigned char id = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    bool flag = false;
    SystemAddress address;
    RakNetGUID guid;
    std::string text;
    ASSERT_TRUE(in.Read(id) && in.Read(u16) && in.Read(u32) && in.Read(u64) && in.Read(flag) &&
                in.Read(address) && in.Read(guid) && in.Read(text));
    EXPECT_EQ(id, 92);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u32, 7000u);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_TRUE(flag);
    EXPECT_EQ(address, SystemAddress("127.0.0.2", 6001));
    EXPECT_EQ(guid, RakNetGUID(99));
    EXPECT_EQ(text, "127.0.0.1");
    // All 41 bytes have been consumed, so the next one-byte read must fail.
    EXPECT_EQ(in.GetNumberOfUnreadBytes(), 0u);
    EXPECT_FALSE(in.Read(id));

    // Every prefix of the stream reads up to where it ends and no further.
    for (unsigned length = 0; length < out.GetNumberOfBytesUsed(); ++length) {
        // Each cut covers lengths 0 to 40, all short of the full 41-byte stream.
        BitStream cut(out.GetData(), length, false);
        // This skips to where the string begins, at byte 30. For cuts shorter than that, the skip
        // runs past the end and the string read must still fail.
        cut.IgnoreBytes(1 + 2 + 4 + 8 + 1 + 6 + 8);
        std::string partial = "unchanged";
        if (length < 1 + 2 + 4 + 8 + 1 + 6 + 8 + 2 + 9) {
            // A failed read must not touch the target, so partial keeps its sentinel text.
            EXPECT_FALSE(cut.Read(partial)) << length;
            EXPECT_EQ(partial, "unchanged") << length;
        }
    }
    // A text whose length runs past the end is refused, and the read position stays.
    const unsigned char lying[] = {0x00, 0x10, 'a', 'b'};
    // The length prefix claims more text than the two bytes that follow it.
    BitStream liar(lying, sizeof lying, false);
    std::string got;
    EXPECT_FALSE(liar.Read(got));
    // All 4 bytes are still unread, so the refused read did not move the position past the prefix.
    EXPECT_EQ(liar.GetNumberOfUnreadBytes(), 4u);
}

TEST(NatTables, CanConnectFollowsTheCompatibilityTable) {
    // Rows: own type 0..7; columns: other type 0..7.
    const char* rows[] = {"11111001", "11111001", "11111001", "11110001",
                          "11100001", "00000000", "00000000", "11111001"};
    // rows[own][other] == '1' means CanConnect must return true. For example, rows[3][4] is '0',
    // so values 3 and 4 must not connect. Row 5 and row 6 are all zeros.
    for (int own = 0; own < 8; ++own) {
        for (int other = 0; other < 8; ++other) {
            EXPECT_EQ(CanConnect(static_cast<NATTypeDetectionResult>(own),
                                 static_cast<NATTypeDetectionResult>(other)),
                      rows[own][other] == '1')
                << own << " with " << other;
        }
    }
    // Values outside 0 to 7, the count itself or a negative cast, are refused instead of indexing
    // past the table.
    EXPECT_FALSE(CanConnect(NAT_TYPE_COUNT, NAT_TYPE_NONE));
    EXPECT_FALSE(CanConnect(NAT_TYPE_NONE, static_cast<NATTypeDetectionResult>(-1)));
}

TEST(NatTables, ResultTextsIncludeCountAndUnknownValues) {
    // Values 0 to 7 have their own texts. 8 prints the count's name, and anything else, above or
    // below, gets the error text.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "None"},
        {1, "Full cone"},
        {2, "Address restricted"},
        {3, "Port restricted"},
        {4, "Symmetric"},
        {5, "Unknown"},
        {6, "In Progress"},
        {7, "Supports UPNP"},
        {8, "NAT_TYPE_COUNT"},
        {9, "Error, unknown enum in NATTypeDetectionResult"},
        {-3, "Error, unknown enum in NATTypeDetectionResult"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(NATTypeDetectionResultToString(static_cast<NATTypeDetectionResult>(value)), text)
            << value;
    }
}

}  // namespace
