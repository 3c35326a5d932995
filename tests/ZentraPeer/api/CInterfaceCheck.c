/* The C interface from a C program linked with libZentra.so: no exception
 * leaves a function; failures answer false, 0 or null. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "Zentra/ZentraC.h"

static int failures = 0;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

int main(void) {
    /* Before ZentraInit every getter fails ("Not initialized"). */
    CHECK(GetZentraInstance() != NULL);
    CHECK(GetZentraInstance() == GetZentraInstance());
    CHECK(!ZentraUserSignedIn());
    CHECK(ZentraUserGetZentraID() == 0);
    CHECK(ZentraGetListenerRegistrar() == NULL);
    CHECK(!ZentraProcessData());

    CHECK(ZentraInit("client", "secret"));
    CHECK(!ZentraInit("client", "secret")); /* "Already initialized" */
    CHECK(!ZentraUserSignedIn());
    CHECK(ZentraGetListenerRegistrar() != NULL);
    CHECK(ZentraGetLogger() != NULL);
    CHECK(ZentraFriendsGetPersonaName() == NULL); /* not signed in */
    CHECK(ZentraProcessData());

    /* An empty channel: false, and the sender output is set to 0. */
    char buffer[16];
    uint32_t size = 77;
    uint64_t sender = 0xdeadbeefu;
    CHECK(!ZentraNetworkingReadP2PPacket(false, buffer, sizeof buffer, &size, &sender, 0));
    CHECK(sender == 0);
    CHECK(size == 77);
    sender = 0xdeadbeefu;
    CHECK(!ZentraNetworkingPeekP2PPacket(true, buffer, sizeof buffer, &size, &sender, 1));
    CHECK(sender == 0);
    CHECK(!ZentraNetworkingIsP2PPacketAvailable(true, &size, 0));
    sender = 0xdeadbeefu;
    CHECK(ZentraMatchmakingGetLobbyMessage(((uint64_t)1 << 56) | 5, 0, &sender, buffer, 16) == 0);
    CHECK(sender == 0);

    /* Argument errors are caught too. */
    ZentraMatchmakingCreateLobby(2, 251);
    CHECK(ZentraMatchmakingGetNumLobbyMembers(((uint64_t)2 << 56) | 5) == 0);
    CHECK(ZentraNetworkingSendP2PPacket(false, ((uint64_t)2 << 56) | 5, "x", 1, 1, 0));

    /* No statistics facade exists. */
    CHECK(ZentraStatsGetStatInt("wins", 0) == 0);
    CHECK(ZentraStatsGetAchievementData("a", "name") == NULL);

    CHECK(ZentraShutdown());
    CHECK(!ZentraUserSignedIn()); /* a new, uninitialised instance */
    CHECK(ZentraShutdown());

    if (failures == 0) printf("C interface: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
