// Library constants, host-name hash and seed, the shared random engine and the
// per-thread name slot.
#include <set>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "VyxUtils/Source/records/Constants.h"

namespace vyx {
namespace {

// Checks fixed library values, then the host-name hash and the seed made from a time and that
// hash, then the one process-wide random engine under a fixed seed and under three drawing
// threads, and last that each thread keeps its own name. The engine tests reseed the shared
// engine, so each seeded check calls Seed right before the draws it compares.
TEST(ConstantsTest, Values) {
    EXPECT_EQ(HEADER_X_SCHEDULE_TIME, "X-Schedule-Time");
    EXPECT_EQ(CONTENT_TYPE_JSON, "application/json");
    EXPECT_EQ(PATH_GLOBAL_STATS, "global_stats");
    EXPECT_EQ(ERROR_DESCRIPTION_MISSING, "(error description missing)");
    EXPECT_EQ(TIME_FORMAT_ISO_FRACTION, "%Y-%m-%dT%H:%M:%S%F+00:00");
    EXPECT_EQ(TIME_FORMAT_HTTP, "%a, %d %b %Y %X GMT");
    EXPECT_EQ(WHITESPACE_CHARACTERS, std::string(" \t\n\f\r"));
    EXPECT_EQ(INTERNAL_THREAD_NAME, "zentra_internal_thread");
    EXPECT_EQ(UNIX_EPOCH, boost::posix_time::from_time_t(0));
    EXPECT_EQ(RECONNECT_DELAY_MIN.ToMicroseconds(), 100000u);
    EXPECT_EQ(RECONNECT_DELAY_MAX.ToMicroseconds(), 800000u);
    // Type byte 2 in the top eight bits with a zero real id: the layout FromRealId gives for type
    // 2 and real id 0, which IsValid rejects.
    EXPECT_EQ(EMPTY_USER_ID.ToUint64(), std::uint64_t(2) << 56);
    EXPECT_EQ(EMPTY_LOBBY_ID.ToUint64(), std::uint64_t(1) << 56);
    EXPECT_TRUE(EMPTY_PROPERTY_VALUE.empty());
    EXPECT_TRUE(JSON_NULL_VALUE.isNull());
    EXPECT_EQ(DESKTOP_SERVICE_DESCRIPTOR.serviceName, "ZentraService");
    EXPECT_EQ(DESKTOP_SERVICE_DESCRIPTOR.communicationFilePath, "/tmp/zentraservice.txt");
    EXPECT_EQ(COMMUNICATION_SERVICE_DESCRIPTOR.serviceName, "ZentraCommunication");
}

TEST(ConstantsTest, HostNameHashAndSeed) {
    EXPECT_EQ(HostNameHash("U.N.K.N.O.W.N"), 857u);
    EXPECT_EQ(HostNameHash("abc"), 689u);
    EXPECT_EQ(HostNameHash("ab"), 293u);
    EXPECT_EQ(HostNameHash(""), 0u);
    // A byte above 0x7F counts as a signed char, so 0xE9 adds -23 and the unsigned result wraps;
    // in the next case the expected 97 - 46 counts that -23 twice at the second position.
    EXPECT_EQ(HostNameHash("\xE9"), static_cast<std::uint32_t>(-23));
    EXPECT_EQ(HostNameHash(std::string("a\xE9")), static_cast<std::uint32_t>(97 - 46));
    // Only whole seconds are used: 1425472496.999999 s loses its fraction before being XORed with
    // 689, the hash of "abc", and the empty name, with hash 0, leaves the seconds unchanged.
    EXPECT_EQ(MakeRandomSeed(TimePoint(1425472496999999ull), "abc"), 1425472496u ^ 689u);
    EXPECT_EQ(MakeRandomSeed(TimePoint(1425472496000000ull), ""), 1425472496u);
    EXPECT_FALSE(GetHostName().empty());
}

TEST(SharedRandomEngineTest, SeededSequenceIsMt19937AndDrawsStayInRange) {
    SharedRandomEngine::Seed(5489u);  // the standard reference seed
    for (int i = 0; i < 9999; ++i) SharedRandomEngine::Next();
    EXPECT_EQ(SharedRandomEngine::Next(), 4123659995u);  // the 10,000th output

    SharedRandomEngine::Seed(MakeRandomSeed(TimePoint(1425472496000000ull), "abc"));
    const std::uint32_t first = SharedRandomEngine::DrawUniform(0, 0xFFFFFFFEu);
    SharedRandomEngine::Seed(MakeRandomSeed(TimePoint(1425472496000000ull), "abc"));
    EXPECT_EQ(SharedRandomEngine::DrawUniform(0, 0xFFFFFFFEu), first);  // same seed, same draw

    // Three threads draw at once (caller, internal thread, HTTP worker).
    std::vector<std::thread> threads;
    // One set per thread, so the engine is the only thing the threads share.
    std::vector<std::set<std::uint32_t>> seen(3);
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::uint32_t v = SharedRandomEngine::DrawUniform(3, 9);
                seen[t].insert(v);
                EXPECT_GE(v, 3u);
                EXPECT_LE(v, 9u);
                const std::uint64_t w = SharedRandomEngine::DrawUniform64(10, 20);
                EXPECT_GE(w, 10u);
                EXPECT_LE(w, 20u);
            }
        });
    }
    for (auto& th : threads) th.join();
    // Bounds are inclusive, so 3 to 9 is seven values, and 2000 draws per thread make missing one
    // practically impossible.
    for (const auto& s : seen) EXPECT_EQ(s.size(), 7u);
}

TEST(ThreadNameTest, SlotIsPerThread) {
    SetCurrentThreadName("main");
    std::string inThread;
    std::thread other([&] {
        inThread = GetCurrentThreadName();
        SetCurrentThreadName(INTERNAL_THREAD_NAME);
        SetCurrentThreadName("renamed");
        inThread += "|" + GetCurrentThreadName();
    });
    other.join();
    // A new thread starts with an empty name rather than its creator's, and a later
    // SetCurrentThreadName replaces an earlier one.
    EXPECT_EQ(inThread, "|renamed");
    EXPECT_EQ(GetCurrentThreadName(), "main");
}

}  // namespace
}  // namespace vyx
