// The peer library's shared constants, its shared random engine, the host
// name and the per-thread name slot. The constants are built while the
// library is loaded and never change afterwards.
#pragma once

#include <cstdint>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>
#include <json/value.h>

#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/records/Identifiers.h"

namespace vyx {

// HTTP header names and content type.
inline const std::string HEADER_ACCEPT = "Accept";
inline const std::string HEADER_AUTHORIZATION = "Authorization";
inline const std::string HEADER_CONNECTION = "Connection";
inline const std::string HEADER_CONTENT_TYPE = "Content-Type";
inline const std::string HEADER_X_SCHEDULE_TIME = "X-Schedule-Time";
inline const std::string HEADER_X_SEND_TIME = "X-Send-Time";
inline const std::string CONTENT_TYPE_JSON = "application/json";

// Web-service path segments.
inline const std::string PATH_TOKEN = "token";
inline const std::string PATH_CLIENTS = "clients";
inline const std::string PATH_USERS = "users";
inline const std::string PATH_STATS = "stats";
inline const std::string PATH_GLOBAL_STATS = "global_stats";
inline const std::string PATH_ACHIEVEMENTS = "achievements";
inline const std::string PATH_LOBBIES = "lobbies";
inline const std::string PATH_MEMBERS = "members";
inline const std::string PATH_MATCHMAKING = "matchmaking";
inline const std::string PATH_SERVERS = "servers";
inline const std::string PATH_PROPERTIES = "properties";

// Messages and placeholders.
inline const std::string MESSAGE_ALREADY_SIGNED_IN = "Already signed in";
inline const std::string MESSAGE_NOT_SIGNED_IN = "Not signed in";
inline const std::string MESSAGE_HEADER_FIELD_NOT_PRESENT = "Header field not present";
inline const std::string ERROR_NAME_MISSING = "(error name missing)";
inline const std::string ERROR_DESCRIPTION_MISSING = "(error description missing)";

// Time formats.
inline const std::string TIME_FORMAT_ISO = "%Y-%m-%dT%H:%M:%S+00:00";
inline const std::string TIME_FORMAT_ISO_FRACTION = "%Y-%m-%dT%H:%M:%S%F+00:00";
inline const std::string TIME_FORMAT_HTTP = "%a, %d %b %Y %X GMT";
// 1970-01-01 00:00:00, the reference point of time texts.
extern const boost::posix_time::ptime UNIX_EPOCH;

// Text, configuration and threads.
inline const std::string WHITESPACE_CHARACTERS = " \t\n\f\r";
inline const std::string INHERIT_SECTION_NAME = "INHERIT";
inline const std::string INTERNAL_THREAD_NAME = "zentra_internal_thread";

// A local desktop service: service name, launch file path, communication file
// path. On this platform only the service name is used.
struct ServiceDescriptor {
    ServiceDescriptor(std::string serviceName_, std::string launchFilePath_,
                      std::string communicationFilePath_)
        : serviceName(std::move(serviceName_)),
          launchFilePath(std::move(launchFilePath_)),
          communicationFilePath(std::move(communicationFilePath_)) {}
    std::string serviceName;
    std::string launchFilePath;
    std::string communicationFilePath;
};
extern const ServiceDescriptor COMMUNICATION_SERVICE_DESCRIPTOR;
extern const ServiceDescriptor DESKTOP_SERVICE_DESCRIPTOR;

// Reconnection delays of the self-managing framed connection.
extern const TimeInterval RECONNECT_DELAY_MIN;  // 0.1 s
extern const TimeInterval RECONNECT_DELAY_MAX;  // 0.8 s

// Empty values.
extern const UserID EMPTY_USER_ID;    // type user, id 0
extern const LobbyID EMPTY_LOBBY_ID;  // type lobby, id 0
// Returned by reference for a property name that a property set lacks.
inline const std::string EMPTY_PROPERTY_VALUE;
// Assigned to a JSON member to send null.
extern const Json::Value JSON_NULL_VALUE;

// The process-wide MT19937 generator, seeded once at load with
// MakeRandomSeed(). Draws come from several threads (the caller's, the
// internal thread and the HTTP worker), so each draw takes a lock.
class SharedRandomEngine {
public:
    static void Seed(std::uint32_t seed);
    // The next raw 32-bit output.
    static std::uint32_t Next();
    // A uniform draw in the closed range [low, high].
    static std::uint32_t DrawUniform(std::uint32_t low, std::uint32_t high);
    static std::uint64_t DrawUniform64(std::uint64_t low, std::uint64_t high);
};

// The 32-bit sum, over the first four characters of the host name (all of
// them when shorter), of each character taken as a signed 8-bit value and
// shifted left by its index.
std::uint32_t HostNameHash(const std::string& hostName);
// Low 32 bits of the current time in whole seconds, exclusive-or the hash of
// the host name.
std::uint32_t MakeRandomSeed();
std::uint32_t MakeRandomSeed(TimePoint now, const std::string& hostName);

// The machine's host name, or "U.N.K.N.O.W.N" when it cannot be read.
std::string GetHostName();
// Part of the connection manager's platform check: the operating system can
// cancel a socket's outstanding operations before closing it (always so here).
bool IsWindowsVistaOrLater();

// Stores a copy of `name` in the calling thread's name slot (freed when the
// thread ends).
void SetCurrentThreadName(const std::string& name);
// The calling thread's stored name, empty when none was set.
std::string GetCurrentThreadName();

}  // namespace vyx
