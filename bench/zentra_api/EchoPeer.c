/* The far side of the C-interface round-trip benchmark: signs in as the
 * loopback services' guest (desktop-service refresh token), joins the lobby
 * whose "bench" data is "zentra_api", then sends every packet it reads on
 * channel 0 back to its sender with the same send type, calling
 * ZentraProcessData every millisecond; like a game that hands the packets of
 * its frame to the library right after the frame, it calls it once more
 * after sending. A packet starting with 'Q' ends it; so does an hour.
 * Settings come from the environment (td-loopback-services' file). */
#define _POSIX_C_SOURCE 200809L /* clock_gettime, nanosleep */
#include <Zentra/ZentraC.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tests/support/zentra/LobbyListKeeper.h"

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static void pause_1ms(void) {
    struct timespec t = {0, 1000000};
    nanosleep(&t, NULL);
}

static int fail(const char* what) {
    fprintf(stderr, "echo peer: %s\n", what);
    return 1;
}

int main(void) {
    const char* id = getenv("TD_LOOPBACK_CLIENT_ID");
    const char* secret = getenv("TD_LOOPBACK_CLIENT_SECRET");
    if (id == NULL || secret == NULL) return fail("no client settings");
    if (!ZentraInit(id, secret)) return fail("ZentraInit failed");
    ZentraUserSignInWithZentra();
    double deadline = now_ms() + 20000.0;
    while (!ZentraUserSignedIn()) {
        if (now_ms() > deadline) return fail("no sign-in");
        ZentraProcessData();
        pause_1ms();
    }

    if (!td_keep_lobby_lists()) return fail("the lobby-list listener was refused");
    uint64_t lobby = 0;
    deadline = now_ms() + 20000.0;
    while (lobby == 0) {
        if (now_ms() > deadline) return fail("no lobby found");
        ZentraMatchmakingAddRequestLobbyListStringFilter("bench", "zentra_api", 0);
        td_forget_lobby_list();
        ZentraMatchmakingRequestLobbyList();
        const double asked = now_ms();
        while (lobby == 0 && now_ms() - asked < 500.0) {
            ZentraProcessData();
            lobby = td_listed_lobby(0);
            pause_1ms();
        }
    }
    ZentraMatchmakingJoinLobby(lobby);

    unsigned char packet[1024];
    const double end = now_ms() + 3600.0 * 1000.0;
    while (now_ms() < end) {
        if (!ZentraProcessData()) return fail("ZentraProcessData failed");
        uint32_t size = 0;
        uint64_t sender = 0;
        int sent = 0;
        while (ZentraNetworkingReadP2PPacket(false, packet, sizeof packet, &size, &sender, 0)) {
            if (size > 0 && packet[0] == 'Q') {
                ZentraMatchmakingLeaveLobby(lobby);
                for (int i = 0; i < 50; ++i) {
                    ZentraProcessData();
                    pause_1ms();
                }
                ZentraShutdown();
                return 0;
            }
            if (size > sizeof packet) continue;
            /* Byte 1 carries the send type the packet came with. */
            const uint32_t sendType = size > 1 ? packet[1] : 1u;
            sent |= ZentraNetworkingSendP2PPacket(false, sender, packet, size, sendType, 0);
        }
        if (sent) ZentraProcessData();
        pause_1ms();
    }
    ZentraShutdown();
    return 0;
}
