// The lobby-list listener behind LobbyListKeeper.h.
#include "LobbyListKeeper.h"

#include <cstdint>
#include <vector>

#include <Zentra/IZentra.h>
#include <Zentra/Listeners.h>

namespace {

class ListKeeper : public zentra::api::ILobbyListListener {
public:
    // Every call replaces the previous list and marks it arrived, even on an I/O failure, so a
    // failed request still ends a wait, with an empty list.
    void OnLobbyList(uint32_t lobbyCount, bool ioFailure) override {
        lobbies.clear();
        arrived = true;
        if (ioFailure) return;
        zentra::api::IMatchmaking* matchmaking =
            zentra::api::ZentraFactory::GetInstance()->GetMatchmaking();
        for (uint32_t i = 0; i < lobbyCount; ++i) {
            const zentra::api::ZentraID id = matchmaking->GetLobbyByIndex(i);
            // A zero id is skipped, so indexes in lobbies can differ from the library's indexes.
            if (id.ToUint64() == 0) continue;
            lobbies.push_back(id.ToUint64());
            // The return value is ignored: a lobby stays listed whether or not its data request is
            // accepted.
            matchmaking->RequestLobbyData(id);
        }
    }

    std::vector<uint64_t> lobbies;
    bool arrived = false;
};

// One file-scope instance registered by address; static storage keeps it alive for as long as the
// library may call it.
ListKeeper keeper;

}  // namespace

extern "C" {

int td_keep_lobby_lists(void) {
    // Any exception from the factory or the registrar becomes 0.
    try {
        zentra::api::ZentraFactory::GetInstance()->GetListenerRegistrar()->Register(
            zentra::api::ILobbyListListener::GetListenerType(),
            static_cast<zentra::api::ILobbyListListener*>(&keeper));
        return 1;
    } catch (...) {
        return 0;
    }
}

void td_forget_lobby_list(void) {
    keeper.lobbies.clear();
    keeper.arrived = false;
}

int td_lobby_list_arrived(void) {
    return keeper.arrived ? 1 : 0;
}

uint64_t td_listed_lobby(uint32_t index) {
    // Any index at or past the end, including on an empty list, gives 0.
    return index < keeper.lobbies.size() ? keeper.lobbies[index] : 0;
}

}  // extern "C"
