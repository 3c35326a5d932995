/*
 * Implements the microsecond time types: arithmetic that throws rather than going negative, UTC
 * text output through a local calendar routine, ISO parsing through Boost.DateTime, and the
 * switchable time source. ToCivil turns a seconds count into date fields that FormatIso and
 * ToHttpDate print with snprintf. ParseIsoTime goes the other way through a locale-held input
 * facet and UNIX_EPOCH. GetInstance reads one atomic pointer that Install and ScopedTimeProvider
 * write, and falls back to the system provider.
 */
#include "VyxUtils/Source/base/Time.h"

#include <cstdio>
#include <locale>
#include <sstream>

#include <boost/chrono.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/TimeFormats.h"

namespace vyx {

// Defines the epoch declared in TimeFormats.h; a ptime built from a date alone is midnight of that
// date.
const boost::posix_time::ptime UNIX_EPOCH(boost::gregorian::date(1970, 1, 1));

namespace {

// Indexed by CivilTime::weekday (0 = Sunday) and by month - 1.
const char* const kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CivilTime {
    int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
    unsigned hour, minute, second;
    unsigned weekday;  // 0 = Sunday
};

// Proleptic Gregorian calendar from a count of seconds since 1970-01-01 UTC
// (days-to-civil conversion on 400-year eras). Independent of the process
// locale and time zone, so every thread gets the same English, UTC text.
CivilTime ToCivil(uint64_t seconds) {
    CivilTime c{};
    // Example: 86,399 seconds gives day 0 at 23:59:59, and weekday (0 + 4) % 7 = 4, a Thursday.
    const uint64_t days = seconds / 86400u;
    const uint64_t secOfDay = seconds % 86400u;
    c.hour = static_cast<unsigned>(secOfDay / 3600u);
    c.minute = static_cast<unsigned>((secOfDay / 60u) % 60u);
    c.second = static_cast<unsigned>(secOfDay % 60u);
    c.weekday = static_cast<unsigned>((days + 4u) % 7u);  // 1970-01-01 was a Thursday

    // Moves the origin to 0000-03-01, 719,468 days before 1970-01-01, so February ends each year
    // and the leap day is the last day of the year; era counts 146,097-day blocks of 400 years.
    // The input is unsigned, so z is never negative and truncating division acts as floor.
    const int64_t z = static_cast<int64_t>(days) + 719468;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    // Year of the era, 0..399: the corrections take one day off per four years, add one back per
    // century, and handle the era's final day (doe 146,096).
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March (0 = March .. 11 = February); five months span 153 days.
    const int64_t mp = (5 * doy + 2) / 153;
    c.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // Trace for day 0: z = 719,468, era 4, doe 135,080, yoe 369, doy 306, mp 10, giving day 1,
    // month 1 and year 369 + 1600 + 1 = 1970.
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    return c;
}

std::string FormatIso(uint64_t microseconds, bool withFraction) {
    const CivilTime c = ToCivil(microseconds / 1000000u);
    char buffer[64];
    int n =
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02u:%02u:%02u",
                      static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
    const unsigned fraction = static_cast<unsigned>(microseconds % 1000000u);
    // Six fraction digits are added only when nonzero: 1,500,000 µs gives
    // 1970-01-01T00:00:01.500000+00:00, while 1,000,000 µs gives 1970-01-01T00:00:01+00:00.
    if (withFraction && fraction != 0 && n > 0) {
        n += std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), ".%06u", fraction);
    }
    // A negative snprintf result leaves the date part empty, but "+00:00" is still appended.
    std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0u);
    text += "+00:00";
    return text;
}

// The input locale: the classic "C" locale with one time input facet, built
// once on first use (the facet is owned by the locale).
const std::locale& IsoInputLocale() {
    // Built once with thread-safe static initialization and shared by every ParseIsoTime call; it
    // reads with the fraction format.
    static const std::locale locale(
        std::locale::classic(), new boost::posix_time::time_input_facet(TIME_FORMAT_ISO_FRACTION));
    return locale;
}

}  // namespace

TimeInterval TimePoint::operator-(const TimePoint& other) const {
    // Equal points give a zero interval; an earlier minuend throws instead of wrapping the
    // unsigned count.
    if (microseconds_ < other.microseconds_) {
        throw RuntimeError("Minuend have to be greater or equal to subtrahend");
    }
    return TimeInterval::FromMicroseconds(microseconds_ - other.microseconds_);
}

TimePoint TimePoint::operator+(const TimeInterval& interval) const {
    return TimePoint(microseconds_ + interval.ToMicroseconds());
}

std::string TimePoint::ToIsoString() const {
    return FormatIso(microseconds_, false);
}

std::string TimePoint::ToIsoStringWithFraction() const {
    return FormatIso(microseconds_, true);
}

std::string TimePoint::ToHttpDate() const {
    const CivilTime c = ToCivil(microseconds_ / 1000000u);
    char buffer[64];
    // Example for 0 seconds: "Thu, 01 Jan 1970 00:00:00 GMT".
    const int n = std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04lld %02u:%02u:%02u GMT",
                                kWeekdayNames[c.weekday], c.day, kMonthNames[c.month - 1],
                                static_cast<long long>(c.year), c.hour, c.minute, c.second);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0u);
}

bool TimePoint::ParseIsoTime(const std::string& text, TimePoint& out) {
    namespace pt = boost::posix_time;
    try {
        std::istringstream stream(text);
        stream.imbue(IsoInputLocale());
        // Starting from not_a_date_time means a read that stores nothing is caught by is_special.
        pt::ptime parsed(pt::not_a_date_time);
        stream >> parsed;
        if (stream.fail() || parsed.is_special()) {
            return false;
        }
        const pt::time_duration sinceEpoch = parsed - UNIX_EPOCH;
        // A TimePoint is unsigned, so times before the epoch are rejected.
        if (sinceEpoch.is_negative() || sinceEpoch.is_special()) {
            return false;
        }
        out = TimePoint(static_cast<uint64_t>(sinceEpoch.total_microseconds()));
        return true;
    } catch (...) {
        // Boost reports out-of-range fields (month 13, day 32...) by throwing.
        return false;
    }
}

TimeInterval TimeInterval::operator-(const TimeInterval& other) const {
    if (microseconds_ < other.microseconds_) {
        // Equal intervals give zero; a smaller minuend throws instead of wrapping.
        throw RuntimeError("Minuend have to be greater than or equal to subtrahend");
    }
    return TimeInterval(microseconds_ - other.microseconds_);
}

namespace {
std::atomic<ITimeProvider*> g_installedProvider{nullptr};
}  // namespace

TimeProvider::TimeProvider() {
    namespace chr = boost::chrono;
    // The clocks' tick lengths differ between platforms: convert by duration
    // casts, never by a fixed divisor.
    const auto wall =
        chr::duration_cast<chr::microseconds>(chr::system_clock::now().time_since_epoch());
    startWallTime_ = TimePoint(static_cast<uint64_t>(wall.count()));
    const auto mono =
        chr::duration_cast<chr::nanoseconds>(chr::steady_clock::now().time_since_epoch());
    // Kept in nanoseconds so that GetTime measures elapsed time at full steady-clock resolution.
    startMonotonicNs_ = static_cast<int64_t>(mono.count());
}

TimePoint TimeProvider::GetTime() {
    namespace chr = boost::chrono;
    const auto mono =
        chr::duration_cast<chr::nanoseconds>(chr::steady_clock::now().time_since_epoch());
    // The steady clock never goes back, so the elapsed time is not negative; truncation drops
    // sub-microsecond parts, so 2,999 ns counts as 2 µs.
    const int64_t elapsedUs = (static_cast<int64_t>(mono.count()) - startMonotonicNs_) / 1000;
    return startWallTime_ + TimeInterval::FromMicroseconds(static_cast<uint64_t>(elapsedUs));
}

TimeProvider* TimeProvider::GetSystemInstance() {
    // Heap-allocated and never deleted, so calls made from static destructors still find it.
    static TimeProvider* const instance = new TimeProvider();
    return instance;
}

ITimeProvider* TimeProvider::GetInstance() {
    // Acquire pairs with the release stores in Install and ~ScopedTimeProvider, so a newly
    // installed provider is seen fully built.
    ITimeProvider* installed = g_installedProvider.load(std::memory_order_acquire);
    return installed != nullptr ? installed : GetSystemInstance();
}

void TimeProvider::Install(ITimeProvider* provider) {
    g_installedProvider.store(provider, std::memory_order_release);
}

// The exchange returns the provider that was installed before, possibly nullptr, and the
// destructor puts it back, so nested scopes unwind in reverse order.
ScopedTimeProvider::ScopedTimeProvider(ITimeProvider* provider)
    : previous_(g_installedProvider.exchange(provider, std::memory_order_acq_rel)) {}

ScopedTimeProvider::~ScopedTimeProvider() {
    g_installedProvider.store(previous_, std::memory_order_release);
}

bool IntervalWatchdog::Check() {
    const TimePoint now = timeProvider_->GetTime();
    bool result = true;
    // The first call only records the time and passes.
    if (lastCall_.IsSet()) {
        lastInterval_ = now - lastCall_;
        // A gap exactly equal to the threshold still passes.
        result = lastInterval_ <= threshold_;
    }
    // Updated even after a failure, so each Check measures only the gap since the call before it.
    lastCall_ = now;
    return result;
}

}  // namespace vyx
