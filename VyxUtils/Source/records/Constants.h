// The peer library's shared constants, built while the library is loaded and
// never changed afterwards. The time formats, the whitespace set, the shared
// random engine, the host name and the thread name slot live in base/ (the
// layer that needs them) and are included here, so this header still offers
// every library constant.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "VyxUtils/Source/base/StringFormat.h"
#include "VyxUtils/Source/base/System.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/base/TimeFormats.h"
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

// Text, configuration and threads.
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

}  // namespace vyx
