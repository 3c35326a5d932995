// The encrypted application ticket a game gets from the Steam stand-in whose
// store is `folder` (the stand-in creates the store's "ticket_secret" there
// on first use). Empty when the stand-in does not start or gives no ticket.
// Leaves the stand-in shut down and its folder setting cleared.
#pragma once

#include <string>

#include "platform/steam/SteamStandin.h"
#include "platform/steam/steam_api.h"

namespace tdtest {

inline std::string standInTicket(const std::string& folder) {
    steamstub::setStoreFolder(folder);
    if (!SteamAPI_Init()) {
        steamstub::setStoreFolder("");
        return {};
    }
    struct TicketAnswer {
        void onTicket(EncryptedAppTicketResponse_t* response, bool ioFailure) {
            ok = !ioFailure && response->m_eResult == k_EResultOK;
        }
        CCallResult<TicketAnswer, EncryptedAppTicketResponse_t> binding;
        bool ok = false;
    } answer;
    answer.binding.Set(SteamUser()->RequestEncryptedAppTicket(nullptr, 0), &answer,
                       &TicketAnswer::onTicket);
    SteamAPI_RunCallbacks();
    uint8 bytes[1024];
    uint32 size = 0;
    const bool got = answer.ok && SteamUser()->GetEncryptedAppTicket(bytes, sizeof bytes, &size);
    SteamAPI_Shutdown();
    steamstub::setStoreFolder("");
    return got ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
}

}  // namespace tdtest
