// The texts in which time values are written and read, and the epoch they
// count from.
#pragma once

#include <string>

// Declared only: the units that read the epoch include
// <boost/date_time/posix_time/posix_time.hpp> themselves, so the many that
// take this header through the library constants do not parse Boost.DateTime.
namespace boost::posix_time {
class ptime;
}  // namespace boost::posix_time

namespace vyx {

// Time formats.
inline const std::string TIME_FORMAT_ISO = "%Y-%m-%dT%H:%M:%S+00:00";
inline const std::string TIME_FORMAT_ISO_FRACTION = "%Y-%m-%dT%H:%M:%S%F+00:00";
inline const std::string TIME_FORMAT_HTTP = "%a, %d %b %Y %X GMT";
// 1970-01-01 00:00:00, the reference point of time texts.
extern const boost::posix_time::ptime UNIX_EPOCH;

}  // namespace vyx
