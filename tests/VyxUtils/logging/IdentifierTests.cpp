// ZentraID, UserID, LobbyID, LobbyMemberID and their text parsers.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/records/Identifiers.h"

namespace vyx {
namespace {

// Tests the 64-bit ZentraID, with a type in the top eight bits and a real id in the low 56, its
// validity rules, unsigned ordering and checked assignments that throw, then the typed UserID and
// LobbyID wrappers, LobbyMemberID with its all-ones none value, and the decimal parsers.
// ThrownMessage runs an action and returns the text of any IInvalidArgumentError it throws, or
// "<no throw>" when it returns, so throwing and non-throwing cases share one table; other
// exceptions escape and fail the test.
template <class F>
std::string ThrownMessage(F f) {
    try {
        f();
    } catch (const IInvalidArgumentError& e) {
        return e.GetMsg();
    }
    return "<no throw>";
}

TEST(ZentraIdTest, LayoutAndValidity) {
    // 48123 goes into the low 56 bits under type byte 2, and the text form is the real id alone,
    // without the type.
    const ZentraID user = ZentraID::FromRealId(2, 48123);
    EXPECT_EQ(user.ToUint64(), (std::uint64_t(2) << 56) | 48123);
    EXPECT_EQ(user.GetIdType(), 2);
    EXPECT_EQ(user.GetRealId(), 48123u);
    EXPECT_EQ(user.ToString(), "48123");
    EXPECT_TRUE(user.IsValid());

    // Real-id bits above 56 are dropped.
    EXPECT_EQ(ZentraID::FromRealId(1, (std::uint64_t(0xAB) << 56) | 7), ZentraID::FromRealId(1, 7));
    // Halves: low first.
    EXPECT_EQ(ZentraID(0x00000005u, 0x02000000u), ZentraID::FromRealId(2, 5));

    struct Case {
        std::uint64_t value;
        bool valid;
    };
    // IsValid needs a nonzero type and a nonzero real id but not a known type: type 3 passes here
    // while AssignChecked below rejects it as unknown.
    const Case cases[] = {{0, false},
                          {ZentraID::FromRealId(2, 0).ToUint64(), false},
                          {ZentraID::FromRealId(0, 9).ToUint64(), false},
                          {ZentraID::FromRealId(3, 9).ToUint64(), true},
                          {ZentraID::FromRealId(1, ZentraID::REAL_ID_MASK).ToUint64(), true}};
    for (const Case& c : cases) {
        const ZentraID id(c.value);
        EXPECT_EQ(id.IsValid(), c.valid) << c.value;
        // GetIfValid gives the id itself when valid and the zero default otherwise.
        EXPECT_EQ(id.GetIfValid(), c.valid ? id : ZentraID()) << c.value;
    }
}

TEST(ZentraIdTest, OrderingIsUnsigned64Bit) {
    const ZentraID lobby9 = ZentraID::FromRealId(1, 9);
    const ZentraID user1 = ZentraID::FromRealId(2, 1);
    // Comparison is on the raw value, so the type byte decides first: lobby 9 (type 1) sorts
    // before user 1 (type 2).
    EXPECT_LT(lobby9, user1);
    EXPECT_NE(lobby9, user1);
    std::set<ZentraID> ordered = {user1, lobby9, ZentraID(~std::uint64_t(0)), ZentraID()};
    EXPECT_EQ(*ordered.begin(), ZentraID());
    EXPECT_EQ(*ordered.rbegin(), ZentraID(~std::uint64_t(0)));
}

TEST(ZentraIdTest, CheckedAssignmentAndTypedConstructionTexts) {
    struct Case {
        const char* what;
        std::function<void()> action;
        const char* message;
    };
    // The table fixes the order of checks, validity before known type before kind, so type 3 with
    // real id 0 reports invalid rather than unknown type; the unchecked typed constructors check
    // the kind only, so a user id with real id 0 gets through.
    const Case cases[] = {
        {"checked 0",
         [] {
             ZentraID id;
             id.AssignChecked(ZentraID());
         },
         "Input ZentraID is invalid"},
        {"type 3 id 0",
         [] {
             ZentraID id;
             id.AssignChecked(ZentraID::FromRealId(3, 0));
         },
         "Input ZentraID is invalid"},
        {"type 3 id 1",
         [] {
             ZentraID id;
             id.AssignChecked(ZentraID::FromRealId(3, 1));
         },
         "Input ZentraID has unknown type"},
        {"user from lobby", [] { UserID u(ZentraID::FromRealId(1, 5)); }, "Not the ID of a user"},
        {"lobby from user", [] { LobbyID l(ZentraID::FromRealId(2, 5)); }, "Not the ID of a lobby"},
        {"checked user from 0", [] { UserID u(CHECKED_ID, ZentraID()); },
         "Input ZentraID is invalid"},
        {"checked user from type 7", [] { UserID u(CHECKED_ID, ZentraID::FromRealId(7, 1)); },
         "Input ZentraID has unknown type"},
        {"checked user from lobby", [] { UserID u(CHECKED_ID, ZentraID::FromRealId(1, 1)); },
         "Not the ID of a user"},
        {"checked lobby from user", [] { LobbyID l(CHECKED_ID, ZentraID::FromRealId(2, 1)); },
         "Not the ID of a lobby"},
        {"unchecked user of type 2 id 0", [] { UserID u(ZentraID::FromRealId(2, 0)); },
         "<no throw>"},
    };
    for (const Case& c : cases) EXPECT_EQ(ThrownMessage(c.action), c.message) << c.what;

    ZentraID target;
    target.AssignChecked(ZentraID::FromRealId(2, 77));
    EXPECT_EQ(target.GetRealId(), 77u);
    EXPECT_EQ(UserID(CHECKED_ID, target).AsZentraID(), target);
}

TEST(TypedIdTest, DefaultsHalvesAndRealIds) {
    const UserID user;
    // A default typed id already carries its type byte but has a zero real id, so it is invalid
    // and GetIfValid returns the plain zero id.
    EXPECT_EQ(user.GetIdType(), 2);
    EXPECT_FALSE(user.IsValid());
    EXPECT_EQ(user.GetIfValid(), ZentraID());
    const LobbyID lobby;
    EXPECT_EQ(lobby.GetIdType(), 1);
    EXPECT_FALSE(lobby.IsValid());

    // Raw halves are taken without checks, even of the wrong type.
    const UserID raw(5u, 0x01000000u);
    EXPECT_EQ(raw.GetIdType(), 1);
    // Real-id halves get the type.
    const UserID real(REAL_ID, 5u, 1u);
    // With REAL_ID the halves form the real id, low 5 and high 1 giving (1 << 32) | 5, and the
    // wrapper puts its type byte 2 on top.
    EXPECT_EQ(real.ToUint64(), (std::uint64_t(2) << 56) | (std::uint64_t(1) << 32) | 5);
    const LobbyID realLobby(REAL_ID, 9u, 0u);
    EXPECT_EQ(realLobby, ZentraID::FromRealId(1, 9));
    EXPECT_EQ(UserID(ZentraID::FromRealId(2, 7)).ToString(), "7");
}

TEST(LobbyMemberIdTest, NoneTextAndOrder) {
    const LobbyMemberID none;
    EXPECT_TRUE(none.IsNone());
    // The default member id is all ones, and ToString prints it as the full unsigned decimal 2^64
    // - 1.
    EXPECT_EQ(none.ToString(), "18446744073709551615");
    LobbyMemberID id(42);
    EXPECT_FALSE(id.IsNone());
    EXPECT_EQ(id.ToString(), "42");
    id.Assign(~std::uint64_t(0));
    EXPECT_EQ(id, none);
    // Ordering is over the whole 64-bit value, so a larger high half beats a larger low half, and
    // none is the largest value.
    EXPECT_LT(LobbyMemberID(0x00000001FFFFFFFFull), LobbyMemberID(0x0000000200000000ull));
    EXPECT_LT(LobbyMemberID(1), none);
}

TEST(LobbyMemberIdTest, RakNetGuidKeepsTheValueWithAnUnassignedIndex) {
    const RakNet::RakNetGUID guid = LobbyMemberID(0x0123456789ABCDEFull).ToRakNetGUID();
    EXPECT_EQ(guid.g, 0x0123456789ABCDEFull);
    // The 64-bit value goes into the guid unchanged while the system index stays unassigned; the
    // none id maps to the unassigned guid.
    EXPECT_EQ(guid.systemIndex, RakNet::UNASSIGNED_PLAYER_INDEX);
    EXPECT_EQ(LobbyMemberID().ToRakNetGUID(), RakNet::UNASSIGNED_RAKNET_GUID);
}

TEST(IdParserTest, TableOfTexts) {
    struct Case {
        const char* text;
        bool memberOk;
        std::uint64_t member;
        bool typedOk;
    };
    // The member parser takes any unsigned decimal that fits 64 bits, with one optional leading
    // plus; the typed parsers take the same texts only up to 2^56 - 1, so larger values fail
    // instead of losing bits.
    const Case cases[] = {
        {"12345", true, 12345, true},
        {"0", true, 0, true},
        {"72057594037927935", true, 72057594037927935ull, true},   // 2^56 - 1
        {"72057594037927936", true, 72057594037927936ull, false},  // 2^56: no wrap to 0
        {"18446744073709551615", true, ~std::uint64_t(0), false},
        {"18446744073709551616", false, 0, false},  // beyond 64 bits
        {"-1", false, 0, false},                    // no wrap to 2^64 - 1
        {"-0", false, 0, false},
        {"abc", false, 0, false},
        {"", false, 0, false},
        {"12a", false, 0, false},
        {" 12", false, 0, false},
        {"1.5", false, 0, false},
        {"/12345", false, 0, false},  // a character just below '0'
        {"12345/", false, 0, false},
        {"+5", true, 5, true},  // a leading plus was always accepted
        {"+", false, 0, false},
        {"+-5", false, 0, false},
        {"0x10", false, 0, false},
        {"12 ", false, 0, false},
    };
    for (const Case& c : cases) {
        // Starting at 7, and the user and lobby at real ids 99 and 98, shows that a failed parse
        // leaves its target unchanged.
        LobbyMemberID member(7);
        EXPECT_EQ(ParseLobbyMemberID(c.text, member), c.memberOk) << c.text;
        EXPECT_EQ(member, c.memberOk ? LobbyMemberID(c.member) : LobbyMemberID(7)) << c.text;

        const UserID userBefore(ZentraID::FromRealId(2, 99));
        UserID user = userBefore;
        EXPECT_EQ(ParseUserID(c.text, user), c.typedOk) << c.text;
        EXPECT_EQ(user, c.typedOk ? ZentraID::FromRealId(2, c.member) : ZentraID(userBefore))
            << c.text;

        LobbyID lobby(ZentraID::FromRealId(1, 98));
        EXPECT_EQ(ParseLobbyID(c.text, lobby), c.typedOk) << c.text;
        EXPECT_EQ(lobby.GetIdType(), 1);
        EXPECT_EQ(lobby.GetRealId(), c.typedOk ? c.member : 98u) << c.text;

        std::uint64_t plain = 5;
        // ParseIdText accepts exactly the texts the member parser does; its output value is not
        // compared.
        EXPECT_EQ(ParseIdText(c.text, plain), c.memberOk) << c.text;
    }
}

}  // namespace
}  // namespace vyx
