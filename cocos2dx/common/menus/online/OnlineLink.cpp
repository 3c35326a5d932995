/*
 * Helpers shared by the online screens. They turn the manager's refused menu commands, sign-in
 * failures and lobby entry results into OnlineFailure text keys. They also read a lobby's data
 * strings into a LobbyRecord, rejecting a lobby whose fields are missing or out of range.
 */
#include "cocos2dx/common/menus/online/OnlineLink.h"

#include <string_view>

#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/online/OnlineText.h"

namespace menus {

bool takeCommandFailure(const OnlineLink& link, OnlineFailure& out) {
    std::string command, error;
    // A refusal is taken from the manager once and keyed by the command's name, with the library's
    // error kept as detail.
    if (link.manager == nullptr || !link.manager->takeCommandFailure(command, error)) return false;
    const std::string_view name = command;
    OnlineFailure failure;
    failure.detail = error;
    // Create and set-data map to the create error, join to the join error, and the two list
    // commands to the list error. A refused leave lobby is taken but reported as nothing, and any
    // other command reads as online not available.
    if (name == "create lobby" || name == "set lobby data")
        failure.key = "lobby_error_create";
    else if (name == "join lobby")
        failure.key = "lobby_error_join";
    else if (name == "request lobby list" || name == "add lobby list filter")
        failure.key = "lobby_list_failed";
    else if (name == "leave lobby")
        return false;
    else
        failure.key = "online_not_available";
    out = std::move(failure);
    return true;
}

void dropCommandFailure(const OnlineLink& link) {
    std::string command, error;
    // Takes one pending refusal, if there is one, and discards it.
    if (link.manager != nullptr) link.manager->takeCommandFailure(command, error);
}

OnlineFailure signInFailure(zentra::api::IAuthListener::FailureReason reason) {
    OnlineFailure failure;
    failure.key = "login_failed";
    failure.reasonKey = signInFailureReasonKey(reason);
    return failure;
}

// Both sign-in failures share the login_failed key and differ only in reasonKey.
OnlineFailure signInLost() {
    OnlineFailure failure;
    failure.key = "login_failed";
    failure.reasonKey = "login_lost";
    return failure;
}

const char* enterFailureKey(zentra::api::LobbyEnterResult result) {
    // Only a missing or a full lobby has its own text; every other result, success included, reads
    // as a join error.
    switch (result) {
        case zentra::api::LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST:
            return "lobby_not_found";
        case zentra::api::LOBBY_ENTER_RESULT_LOBBY_IS_FULL:
            return "lobby_full_party";
        default:
            return "lobby_error_join";
    }
}

bool readLobbyRecord(zentra::api::IMatchmaking& matchmaking, uint64_t lobby, LobbyRecord& out) {
    const zentra::api::ZentraID id(lobby);
    const char* name = matchmaking.GetLobbyData(id, "name");
    // A lobby without a name cannot be read yet. out is written only when every field passes.
    if (name == nullptr || name[0] == '\0') return false;
    LobbyRecord record;
    record.lobbyId = lobby;
    record.name = cutUtf8(name, kMaxLobbyNameBytes);
    int isPrivate = 0;
    // Every number selects a game or indexes a text table: a value out of
    // range hides the lobby. A stage of -1 shows as "-".
    if (!readLobbyNumber(matchmaking.GetLobbyData(id, "game"), 0, kLobbyGameCount - 1,
                         record.game) ||
        !readLobbyNumber(matchmaking.GetLobbyData(id, "mode"), 0, kLobbyModeCount - 1,
                         record.mode) ||
        !readLobbyNumber(matchmaking.GetLobbyData(id, "stage"), -1, kLobbyStageCount - 1,
                         record.stage) ||
        !readLobbyNumber(matchmaking.GetLobbyData(id, "difficulty"), 0, kLobbyDifficultyCount - 1,
                         record.difficulty) ||
        !readLobbyNumber(matchmaking.GetLobbyData(id, "private"), 0, 1, isPrivate))
        return false;
    record.isPrivate = isPrivate != 0;
    out = std::move(record);
    return true;
}

}  // namespace menus
