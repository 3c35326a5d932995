// The lobby list of the two-process run. The library keeps a list readable
// only while it calls the lobby-list listeners, and the C interface registers
// no listener, so this small C++ part of the program listens: it keeps the
// listed lobbies' ids for the C code and, from inside the call, asks for each
// listed lobby's data, which puts the listed record (owner, members, data)
// into the lobby cache that the C functions read.
#include <cstdint>
#include <vector>

#include <Zentra/IZentra.h>
#include <Zentra/Listeners.h>

namespace {

class ListKeeper : public zentra::api::ILobbyListListener {
public:
    void OnLobbyList(uint32_t lobbyCount, bool ioFailure) override {
        lobbies.clear();
        arrived = true;
        if (ioFailure) return;
        zentra::api::IMatchmaking* matchmaking =
            zentra::api::ZentraFactory::GetInstance()->GetMatchmaking();
        for (uint32_t i = 0; i < lobbyCount; ++i) {
            const zentra::api::ZentraID id = matchmaking->GetLobbyByIndex(i);
            if (id.ToUint64() == 0) continue;
            lobbies.push_back(id.ToUint64());
            matchmaking->RequestLobbyData(id);
        }
    }

    std::vector<uint64_t> lobbies;
    bool arrived = false;
};

ListKeeper keeper;

}  // namespace

extern "C" {

int e2e_keep_lobby_lists(void) {
    try {
        zentra::api::ZentraFactory::GetInstance()->GetListenerRegistrar()->Register(
            zentra::api::ILobbyListListener::GetListenerType(),
            static_cast<zentra::api::ILobbyListListener*>(&keeper));
        return 1;
    } catch (...) {
        return 0;
    }
}

void e2e_forget_lobby_list(void) {
    keeper.lobbies.clear();
    keeper.arrived = false;
}

int e2e_lobby_list_arrived(void) {
    return keeper.arrived ? 1 : 0;
}

uint64_t e2e_listed_lobby(uint32_t index) {
    return index < keeper.lobbies.size() ? keeper.lobbies[index] : 0;
}

}  // extern "C"
