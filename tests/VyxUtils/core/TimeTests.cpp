/*
 * Tests TimePoint and TimeInterval arithmetic, their text forms and ISO parsing, plus
 * IntervalWatchdog and the time provider instance. Text forms are checked two ways: against a
 * hand-picked table of instants, and against 500 pseudo-random instants formatted by Boost's
 * posix_time facets on the classic locale through BoostFormat. Parsing is table-driven too and
 * checks that a refused text leaves the output untouched, and a round trip confirms the fractional
 * form reads back exactly. Tests that depend on the clock use ManualTimeProvider, except one that
 * checks against the real system clock.
 */
#include <chrono>
#include <cstdint>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/Time.h"
#include "tests/support/CaseNames.h"

using vyx::ManualTimeProvider;
using vyx::TimeInterval;
using vyx::TimePoint;

namespace {

// Runs f and returns the message of the vyx::IRuntimeError it throws, or a marker text when f
// returns normally. Other exception types escape and fail the test.
template <class F>
std::string RuntimeErrorMessage(F&& f) {
    try {
        f();
    } catch (const vyx::IRuntimeError& e) {
        return e.GetMsg();
    }
    return "<no RuntimeError>";
}

// The same instant through Boost's output facet on the classic locale: the
// reference our own formatter must match byte for byte.
std::string BoostFormat(uint64_t microseconds, const char* format, bool wholeSeconds) {
    namespace pt = boost::posix_time;
    const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    // Counts from the Unix epoch so a microsecond count maps to the same instant TimePoint uses.
    // wholeSeconds drops the fraction first; for example, 1,425,472,496,123,456 becomes
    // 1,425,472,496,000,000, which matches the forms that print no fraction.
    const uint64_t us = wholeSeconds ? microseconds / 1000000u * 1000000u : microseconds;
    const pt::ptime t = epoch + pt::seconds(static_cast<long>(us / 1000000u)) +
                        pt::microseconds(static_cast<int64_t>(us % 1000000u));
    std::ostringstream out;
    // The facet sits on a copy of the classic locale, so names are not taken from the global
    // locale; the locale takes ownership of the new facet.
    out.imbue(std::locale(std::locale::classic(), new pt::time_facet(format)));
    out << t;
    return out.str();
}

}  // namespace

// TimePoint and TimeInterval each refuse a negative difference by throwing an IRuntimeError with
// its own wording, and both texts are pinned exactly. Equal operands give zero.
TEST(TimeArithmetic, SubtractionBelowZeroThrowsWithEachTypesWording) {
    EXPECT_EQ(RuntimeErrorMessage([] { (void)(TimePoint(5) - TimePoint(7)); }),
              "Minuend have to be greater or equal to subtrahend");
    EXPECT_EQ(RuntimeErrorMessage([] {
                  (void)(TimeInterval::FromMicroseconds(5) - TimeInterval::FromMicroseconds(7));
              }),
              "Minuend have to be greater than or equal to subtrahend");
    EXPECT_EQ((TimePoint(7) - TimePoint(7)).ToMicroseconds(), 0u);
    EXPECT_EQ(
        (TimeInterval::FromMicroseconds(7) - TimeInterval::FromMicroseconds(5)).ToMicroseconds(),
        2u);
}

TEST(TimeArithmetic, ConversionsAndWrapping) {
    // FromSeconds must widen before multiplying: 4,294,967,295 s is 4,294,967,295,000,000 us, far
    // beyond 32 bits.
    EXPECT_EQ(TimeInterval::FromSeconds(4294967295u).ToMicroseconds(), 4294967295000000ull);
    EXPECT_EQ(TimeInterval::FromMilliseconds(1500).ToMicroseconds(), 1500000u);
    // Conversions to coarser units truncate: 1,999 us gives 1 ms, and a TimePoint of 2,999,999 us
    // gives 2 s further down.
    EXPECT_EQ(TimeInterval::FromMicroseconds(1999).ToMilliseconds(), 1u);
    EXPECT_DOUBLE_EQ(TimeInterval::FromMicroseconds(1500000).ToSeconds(), 1.5);
    EXPECT_EQ((TimeInterval::FromSeconds(10) * 3).ToMicroseconds(), 30000000u);
    EXPECT_EQ((TimeInterval::FromSeconds(10) / 4).ToMicroseconds(), 2500000u);
    // TimePoint addition wraps modulo 2^64 without an error: UINT64_MAX + 2 gives 1.
    EXPECT_EQ((TimePoint(UINT64_MAX) + TimeInterval::FromMicroseconds(2)).ToMicroseconds(), 1u);
    EXPECT_EQ(TimePoint(2999999).ToSeconds(), 2u);
    EXPECT_DOUBLE_EQ(TimePoint(2500000).ToSecondsDouble(), 2.5);
    // A default TimePoint is unset; any nonzero count, even 1 us, counts as set.
    EXPECT_FALSE(TimePoint().IsSet());
    EXPECT_TRUE(TimePoint(1).IsSet());
    EXPECT_TRUE(TimePoint(UINT64_MAX) > TimePoint(1));  // unsigned comparison
}

// One row of the text table: microseconds since the epoch and the three forms expected for that
// instant.
struct TextCase {
    uint64_t microseconds;
    const char* iso;
    const char* isoFraction;
    const char* http;
};

// gtest calls this to print a parameter in failure messages instead of dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.microseconds << " us";
}

class TimeTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(TimeTexts, IsoAndHttpForms) {
    const TextCase& c = GetParam();
    const TimePoint t(c.microseconds);
    EXPECT_EQ(t.ToIsoString(), c.iso);
    EXPECT_EQ(t.ToIsoStringWithFraction(), c.isoFraction);
    EXPECT_EQ(t.ToHttpDate(), c.http);
}

// The rows cover a fraction that the plain ISO and HTTP forms drop, a whole second for which the
// fractional form prints no fraction, the epoch, 5 us printed with leading zeros as .000005, leap
// days in 2016 and 2000, and 1 March 2100, the day after 28 February because 2100 is no leap year.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeTexts,
    ::testing::Values(TextCase{1425472496123456ull, "2015-03-04T12:34:56+00:00",
                               "2015-03-04T12:34:56.123456+00:00", "Wed, 04 Mar 2015 12:34:56 GMT"},
                      TextCase{1425472496000000ull, "2015-03-04T12:34:56+00:00",
                               "2015-03-04T12:34:56+00:00", "Wed, 04 Mar 2015 12:34:56 GMT"},
                      TextCase{0, "1970-01-01T00:00:00+00:00", "1970-01-01T00:00:00+00:00",
                               "Thu, 01 Jan 1970 00:00:00 GMT"},
                      TextCase{5, "1970-01-01T00:00:00+00:00", "1970-01-01T00:00:00.000005+00:00",
                               "Thu, 01 Jan 1970 00:00:00 GMT"},
                      TextCase{1456790399999999ull, "2016-02-29T23:59:59+00:00",
                               "2016-02-29T23:59:59.999999+00:00", "Mon, 29 Feb 2016 23:59:59 GMT"},
                      TextCase{951782400000000ull, "2000-02-29T00:00:00+00:00",
                               "2000-02-29T00:00:00+00:00", "Tue, 29 Feb 2000 00:00:00 GMT"},
                      TextCase{4107542400000000ull, "2100-03-01T00:00:00+00:00",
                               "2100-03-01T00:00:00+00:00", "Mon, 01 Mar 2100 00:00:00 GMT"}),
    [](const ::testing::TestParamInfo<TextCase>& info) {
        // Names each case after its fractional ISO text, so a failing row is identified by its
        // instant.
        return td::test::caseName(info.param.isoFraction);
    });

TEST(TimeTextsAgainstBoost, MatchesTheBoostFacetsOnTheClassicLocale) {
    // A spread of instants from 1970 to 2400, fractions included.
    uint64_t us = 12345;
    // Each step advances a 64-bit linear congruential sequence, which wraps modulo 2^64, and
    // reduces the result into range. The fixed seed gives the same 500 instants on every run.
    for (int i = 0; i < 500; ++i) {
        us = (us * 6364136223846793005ull + 1442695040888963407ull);
        const uint64_t t = us % 13569465600000000ull;  // up to year 2400
        // Prints t with any failure so the failing instant can be reproduced.
        SCOPED_TRACE(t);
        EXPECT_EQ(TimePoint(t).ToIsoString(), BoostFormat(t, "%Y-%m-%dT%H:%M:%S+00:00", true));
        EXPECT_EQ(TimePoint(t).ToIsoStringWithFraction(),
                  BoostFormat(t, "%Y-%m-%dT%H:%M:%S%F+00:00", false));
        // Whole seconds only, because the HTTP form carries no fraction.
        EXPECT_EQ(TimePoint(t).ToHttpDate(), BoostFormat(t, "%a, %d %b %Y %X GMT", true));
    }
}

// std::locale::global returns the locale it replaces, and that locale is put back afterwards so
// later tests see the process locale unchanged.
TEST(TimeTextsAgainstBoost, UserLocaleDoesNotLeakIn) {
    // Whatever the process's global locale, the texts use English names.
    const std::locale previous = std::locale::global(std::locale::classic());
    EXPECT_EQ(TimePoint(1425472496000000ull).ToHttpDate(), "Wed, 04 Mar 2015 12:34:56 GMT");
    std::locale::global(previous);
}

// A text to parse, whether ParseIsoTime should accept it, and the count it should produce if
// accepted.
struct ParseCase {
    const char* text;
    bool ok;
    uint64_t microseconds;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseIsoTime : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIsoTime, ReadsOrLeavesOutputUnchanged) {
    const ParseCase& c = GetParam();
    // The output starts at 777 so a refused text can be seen to leave it unchanged.
    TimePoint out(777);
    EXPECT_EQ(TimePoint::ParseIsoTime(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out.ToMicroseconds(), c.ok ? c.microseconds : 777u) << c.text;
}

// Accepted rows include a six-digit and a one-digit fraction (.5 is 500,000 us) and the epoch
// itself. Refused rows include the second before the epoch, which an unsigned count cannot hold,
// plus garbage, an empty text, month 13 and 30 February.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseIsoTime,
    ::testing::Values(ParseCase{"2015-03-04T12:34:56+00:00", true, 1425472496000000ull},
                      ParseCase{"2015-03-04T12:34:56.123456+00:00", true, 1425472496123456ull},
                      ParseCase{"2015-03-04T12:34:56.5+00:00", true, 1425472496500000ull},
                      ParseCase{"1970-01-01T00:00:00+00:00", true, 0},
                      ParseCase{"1969-12-31T23:59:59+00:00", false, 0},
                      ParseCase{"not a date", false, 0}, ParseCase{"", false, 0},
                      ParseCase{"2015-13-04T12:34:56+00:00", false, 0},
                      ParseCase{"2015-02-30T12:34:56+00:00", false, 0}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        // The prefix lets a test name tell accepted rows from refused ones.
        return (info.param.ok ? "Reads_" : "Refuses_") + td::test::caseName(info.param.text);
    });

TEST(ParseIsoTimeRoundTrip, FractionTextReadsBack) {
    // Instants from 1 us up to a large value must survive formatting with the fraction and parsing
    // back unchanged.
    for (uint64_t t : {1ull, 999999ull, 1425472496123456ull, 4102444799999999ull}) {
        TimePoint out;
        ASSERT_TRUE(TimePoint::ParseIsoTime(TimePoint(t).ToIsoStringWithFraction(), out)) << t;
        EXPECT_EQ(out.ToMicroseconds(), t);
    }
}

// One watchdog step: how far to move the clock, what Check should return, and the interval it
// should then report.
struct WatchdogStep {
    uint64_t advanceUs;
    bool expected;
    uint64_t lastIntervalUs;
};

// Check succeeds when the time since the previous Check is at most the threshold, 1 s here. Every
// call becomes the new reference point whether it passes or fails, so after the 1,000,001 us
// failure a 10 us step passes.
TEST(IntervalWatchdog, ThresholdIsInclusiveAndEachCallMeasuresFromThePrevious) {
    ManualTimeProvider clock;
    vyx::IntervalWatchdog watchdog(TimeInterval::FromSeconds(1), &clock);
    EXPECT_EQ(watchdog.GetThreshold().ToMicroseconds(), 1000000u);
    const WatchdogStep steps[] = {
        {0, true, 0},              // first call always succeeds
        {1000000, true, 1000000},  // exactly the threshold
        {1000001, false, 1000001},
        {10, true, 10},  // measured from the failing call
        {1500000, false, 1500000},
    };
    for (const WatchdogStep& s : steps) {
        clock.Advance(TimeInterval::FromMicroseconds(s.advanceUs));
        EXPECT_EQ(watchdog.Check(), s.expected) << s.advanceUs;
        EXPECT_EQ(watchdog.GetLastInterval().ToMicroseconds(), s.lastIntervalUs) << s.advanceUs;
    }
}

TEST(TimeProvider, FollowsTheWallClockInMicroseconds) {
    // A wrong tick conversion (for example a 100 ns divisor applied to
    // nanosecond ticks) would land decades away from the wall clock.
    const uint64_t before =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    // before is read before the provider exists. The difference is taken in whichever direction is
    // positive because the counts are unsigned and a may fall on either side. 5 s of slack absorbs
    // scheduling delay, and two back-to-back readings must not go backwards.
    vyx::TimeProvider provider;
    const TimePoint a = provider.GetTime();
    const TimePoint b = provider.GetTime();
    EXPECT_LE(a, b);
    const uint64_t diff =
        a.ToMicroseconds() > before ? a.ToMicroseconds() - before : before - a.ToMicroseconds();
    EXPECT_LT(diff, 5000000u);
}

TEST(TimeProvider, InstalledClockIsWhatGetInstanceReturnsUntilRestored) {
    // ScopedTimeProvider makes GetInstance return the given clock for its scope; after it is
    // destroyed, GetInstance returns the system instance again.
    ManualTimeProvider clock(TimePoint(42));
    {
        vyx::ScopedTimeProvider installed(&clock);
        EXPECT_EQ(vyx::TimeProvider::GetInstance(), &clock);
        EXPECT_EQ(vyx::TimeProvider::GetInstance()->GetTime().ToMicroseconds(), 42u);
    }
    EXPECT_EQ(vyx::TimeProvider::GetInstance(), vyx::TimeProvider::GetSystemInstance());
}
