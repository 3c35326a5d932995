// The enumerations that cross the public boundary (unsigned 32-bit values).
#pragma once

#include <cstdint>

namespace zentra::api {

// Chosen by the caller; the library records and logs it only.
enum LobbyType : uint32_t {
    LOBBY_TYPE_PRIVATE = 0,
    LOBBY_TYPE_FRIENDS_ONLY = 1,
    LOBBY_TYPE_PUBLIC = 2,
    LOBBY_TYPE_INVISIBLE = 3,
};

// How a lobby-list filter compares the lobby's value with the filter's.
enum LobbyComparisonType : uint32_t {
    LOBBY_COMPARISON_EQUAL = 0,
    LOBBY_COMPARISON_NOT_EQUAL = 1,
    LOBBY_COMPARISON_GREATER = 2,
    LOBBY_COMPARISON_EQUAL_OR_GREATER = 3,
    LOBBY_COMPARISON_LOWER = 4,
    LOBBY_COMPARISON_EQUAL_OR_LOWER = 5,
};

enum LobbyCreateResult : uint32_t {
    LOBBY_CREATE_RESULT_SUCCESS = 0,
    LOBBY_CREATE_RESULT_ERROR = 1,
};

enum LobbyEnterResult : uint32_t {
    LOBBY_ENTER_RESULT_SUCCESS = 0,
    LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST = 1,
    LOBBY_ENTER_RESULT_LOBBY_IS_FULL = 2,
    LOBBY_ENTER_RESULT_ERROR = 3,
};

// 4, 8 and 16 are further kinds of departure, handled like "left".
enum LobbyMemberStateChange : uint32_t {
    LOBBY_MEMBER_STATE_CHANGED_ENTERED = 1,
    LOBBY_MEMBER_STATE_CHANGED_LEFT = 2,
    LOBBY_MEMBER_STATE_CHANGED_DISCONNECTED = 4,
    LOBBY_MEMBER_STATE_CHANGED_KICKED = 8,
    LOBBY_MEMBER_STATE_CHANGED_BANNED = 16,
};

// 0 unreliable; any other value reliable and ordered.
enum P2PSendType : uint32_t {
    P2P_SEND_UNRELIABLE = 0,
    P2P_SEND_RELIABLE = 1,
};

// The type ids under which listeners register (0 to 15; 0 to 11 used).
enum ListenerType : uint32_t {
    LOBBY_LIST = 0,
    LOBBY_CREATED = 1,
    LOBBY_ENTERED = 2,
    LOBBY_LEFT = 3,
    LOBBY_DATA = 4,
    LOBBY_MEMBER_STATE = 5,
    LOBBY_OWNER_CHANGE = 6,
    AUTH = 7,
    LOBBY_MESSAGE = 8,
    NETWORKING = 9,
    SERVER_NETWORKING = 10,
    USER_DATA = 11,
    LISTENER_TYPE_BEGIN = 0,
    LISTENER_TYPE_END = 16,
};

}  // namespace zentra::api
