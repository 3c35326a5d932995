/*
 * Gives the header's extern constants their values. They are namespace-scope objects built during
 * static initialisation, so code in other files' static initialisers may run before they exist.
 */
#include "VyxUtils/Source/records/Constants.h"

namespace vyx {

const ServiceDescriptor COMMUNICATION_SERVICE_DESCRIPTOR(
    "ZentraCommunication", "/Library/LaunchAgents/com.zentra.communication.plist",
    "/Users/Shared/Zentra/ZentraCommunication.txt");
const ServiceDescriptor DESKTOP_SERVICE_DESCRIPTOR(
    "ZentraService", "/Library/LaunchDaemons/com.zentra.service.plist", "/tmp/zentraservice.txt");

const TimeInterval RECONNECT_DELAY_MIN = TimeInterval::FromMicroseconds(100000);
const TimeInterval RECONNECT_DELAY_MAX = TimeInterval::FromMicroseconds(800000);

// Default-constructed: type user or lobby with real id 0, which IsValid rejects.
const UserID EMPTY_USER_ID;
const LobbyID EMPTY_LOBBY_ID;
const Json::Value JSON_NULL_VALUE(Json::nullValue);

}  // namespace vyx
