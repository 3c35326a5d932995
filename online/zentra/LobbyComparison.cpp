/*
 * Maps an integer comparison code to a lobby comparison type; negative codes select the lower
 * variants, positive ones greater or not-equal.
 */
#include "online/zentra/LobbyComparison.h"

namespace online {

zentra::api::LobbyComparisonType toLobbyComparisonType(int code) {
    using namespace zentra::api;
    switch (code) {
        case 1:
            return LOBBY_COMPARISON_GREATER;
        case 2:
            return LOBBY_COMPARISON_EQUAL_OR_GREATER;
        case 3:
            return LOBBY_COMPARISON_NOT_EQUAL;
        case -1:
            return LOBBY_COMPARISON_LOWER;
        case -2:
            return LOBBY_COMPARISON_EQUAL_OR_LOWER;
        // Zero and unlisted codes, such as 4 or -3, become equal.
        default:
            return LOBBY_COMPARISON_EQUAL;
    }
}

}  // namespace online
