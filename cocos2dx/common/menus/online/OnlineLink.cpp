#include "cocos2dx/common/menus/online/OnlineLink.h"

#include "cocos2dx/common/menus/online/OnlineText.h"

namespace menus {

bool readLobbyRecord(zentra::api::IMatchmaking& matchmaking, uint64_t lobby, LobbyRecord& out) {
    const zentra::api::ZentraID id(lobby);
    const char* name = matchmaking.GetLobbyData(id, "name");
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
