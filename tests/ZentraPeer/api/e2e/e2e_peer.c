/* One side of the two-process run over the installed peer library's C
 * interface, against the loopback services: "host" signs in with a password,
 * "guest" through the desktop service's refresh token. Each then uploads user
 * data, starts a fresh instance, signs in again and reads the data back from
 * the service. With --lobby, the lobby part follows: the host creates a
 * public lobby and sets its data; the guest
 * finds it through a filtered list, sends a lobby message to it before joining
 * (accepted, and dropped inside the library: the host must never read it)
 * and joins; both set member data and read
 * the other's, exchange lobby messages, the host sends 500 reliable packets
 * (which must arrive complete and in order) and an unreliable burst; the
 * guest reports what it received in a lobby message; the host (the owner)
 * leaves, the guest sees itself become the owner and leaves too.
 *
 *   e2e_peer host|guest [--lobby]
 *
 * The services' settings come from the environment (td-loopback-services'
 * file). Every ZentraProcessData call is 1 ms apart. Exits 0 when every step
 * held, prints "figure <role> <name>=<value>" lines and, on failure, the step
 * that failed. */
#define _POSIX_C_SOURCE 200809L /* clock_gettime, nanosleep */
#include <Zentra/ZentraC.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "LobbyListKeeper.h" /* the lobby lists, read inside the library's call */

#define REAL_ID_MASK UINT64_C(0x00FFFFFFFFFFFFFF)
#define STEP_TIMEOUT_MS 20000.0

static const char* role = "?";

static int fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "e2e_peer %s: FAILED: ", role);
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    return 0;
}

static void figure(const char* name, double value) {
    printf("figure %s %s=%.3f\n", role, name, value);
    fflush(stdout);
}

static const char* setting(const char* name) {
    const char* value = getenv(name);
    if (value == NULL || value[0] == '\0') {
        fail("the setting %s is missing", name);
        exit(2);
    }
    return value;
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static void pause_1ms(void) {
    struct timespec t = {0, 1000000};
    nanosleep(&t, NULL);
}

typedef int (*condition_fn)(const void* context);

/* ProcessData every millisecond until the condition holds; 0 (and the failure
 * printed) when the step's time runs out first. */
static int pump_until(condition_fn done, const void* context, const char* what) {
    const double deadline = now_ms() + STEP_TIMEOUT_MS;
    while (now_ms() < deadline) {
        if (!ZentraProcessData()) return fail("ZentraProcessData returned false (%s)", what);
        if (done(context)) return 1;
        pause_1ms();
    }
    return fail("timed out waiting for %s", what);
}

static int is_signed_in(const void* context) {
    (void)context;
    return ZentraUserSignedIn();
}

typedef struct {
    const char* key;
    const char* value; /* NULL: the key is absent */
} user_data_entry;

static int user_data_holds(const void* context) {
    const user_data_entry* entry = (const user_data_entry*)context;
    for (; entry->key != NULL; ++entry) {
        const char* value = ZentraUserGetUserData(entry->key);
        const int present = value != NULL && value[0] != '\0';
        if (entry->value == NULL ? present : !present || strcmp(value, entry->value) != 0) return 0;
    }
    return 1;
}

static int is_host(void) {
    return strcmp(role, "host") == 0;
}

static int sign_in(const char* prefix) {
    char name[64];
    const double started = now_ms();
    if (is_host()) {
        ZentraUserSignInWithCredentials(setting("TD_LOOPBACK_HOST_LOGIN"),
                                        setting("TD_LOOPBACK_HOST_PASSWORD"));
    } else {
        ZentraUserSignInWithZentra();
    }
    if (!pump_until(is_signed_in, NULL, "the sign-in")) return 0;
    snprintf(name, sizeof name, "%s_ms", prefix);
    figure(name, now_ms() - started);

    const uint64_t expected = strtoull(
        setting(is_host() ? "TD_LOOPBACK_HOST_USER_ID" : "TD_LOOPBACK_GUEST_USER_ID"), NULL, 10);
    const uint64_t id = ZentraUserGetZentraID();
    if ((id & REAL_ID_MASK) != expected || id == expected)
        return fail("signed in as %llu, expected the user id of %llu", (unsigned long long)id,
                    (unsigned long long)expected);
    const char* persona = ZentraFriendsGetPersonaName();
    const char* expectedName =
        setting(is_host() ? "TD_LOOPBACK_HOST_USER_NAME" : "TD_LOOPBACK_GUEST_USER_NAME");
    if (persona == NULL || strcmp(persona, expectedName) != 0)
        return fail("persona name \"%s\", expected \"%s\"", persona ? persona : "(null)",
                    expectedName);
    return 1;
}

static int init(void) {
    if (!ZentraInit(setting("TD_LOOPBACK_CLIENT_ID"), setting("TD_LOOPBACK_CLIENT_SECRET")))
        return fail("ZentraInit returned false");
    return 1;
}

/* Uploads three entries and deletes one, then reads the data back through a
 * fresh instance: what the service stored, not the local copy. */
static int user_data_round_trip(void) {
    const user_data_entry uploaded[] = {
        {"role", role}, {"level", "7"}, {"scratch", NULL}, {NULL, NULL}};
    const double started = now_ms();
    ZentraUserSetUserData("role", role);
    ZentraUserSetUserData("level", "7");
    ZentraUserSetUserData("scratch", "gone soon");
    if (!ZentraProcessData()) return fail("ZentraProcessData returned false");
    ZentraUserDeleteUserData("scratch");
    if (!pump_until(user_data_holds, uploaded, "the accepted user-data upload")) return 0;
    if (ZentraUserGetUserDataCount() != 2)
        return fail("%u user-data entries after the upload, expected 2",
                    ZentraUserGetUserDataCount());
    figure("user_data_upload_ms", now_ms() - started);

    if (!ZentraShutdown()) return fail("ZentraShutdown returned false");
    if (ZentraUserSignedIn()) return fail("still signed in after ZentraShutdown");
    if (!init() || !sign_in("second_sign_in")) return 0;
    const double requested = now_ms();
    ZentraUserRequestUserData();
    if (!pump_until(user_data_holds, uploaded, "the user data read back from the service"))
        return 0;
    figure("user_data_read_back_ms", now_ms() - requested);

    char key[32];
    char value[8]; /* shorter than "gone soon": the copy is cut, never overrun */
    unsigned found = 0;
    for (uint32_t i = 0; i < ZentraUserGetUserDataCount(); ++i) {
        if (!ZentraUserGetUserDataByIndex(i, key, sizeof key, value, sizeof value))
            return fail("no user-data entry %u", i);
        if (strlen(key) >= sizeof key || strlen(value) >= sizeof value)
            return fail("user-data entry %u overran its buffers", i);
        ++found;
    }
    if (found != 2) return fail("%u user-data entries read back, expected 2", found);
    return 1;
}

/* ---- the lobby ---- */

#define RELIABLE_PACKETS 500
#define UNRELIABLE_PACKETS 200
#define RELIABLE_CHANNEL 1
#define UNRELIABLE_CHANNEL 2

static uint64_t self_id;
static uint64_t lobby_id;
static uint64_t other_id;
static uint32_t next_message; /* the next lobby message id to read */

typedef struct {
    const char* key;
    const char* value;
} text_pair;

static int lobby_data_is(const void* context) {
    const text_pair* pair = (const text_pair*)context;
    const char* value = ZentraMatchmakingGetLobbyData(lobby_id, pair->key);
    return value != NULL && strcmp(value, pair->value) == 0;
}

static int other_member_data_is(const void* context) {
    const text_pair* pair = (const text_pair*)context;
    const char* value = ZentraMatchmakingGetLobbyMemberData(lobby_id, other_id, pair->key);
    return value != NULL && strcmp(value, pair->value) == 0;
}

static int has_members(const void* context) {
    return ZentraMatchmakingGetNumLobbyMembers(lobby_id) == *(const uint32_t*)context;
}

static int owns_lobby(const void* context) {
    (void)context;
    return ZentraMatchmakingGetLobbyOwner(lobby_id) == self_id;
}

/* Finds the lobby this user owns among the listed ones. */
static int own_lobby_listed(const void* context) {
    (void)context;
    uint64_t id;
    for (uint32_t i = 0; (id = td_listed_lobby(i)) != 0; ++i) {
        if (ZentraMatchmakingGetLobbyOwner(id) == self_id) {
            lobby_id = id;
            return 1;
        }
    }
    return 0;
}

static int list_empty(const void* context) {
    (void)context;
    return td_lobby_list_arrived() && td_listed_lobby(0) == 0;
}

static int first_lobby_listed(const void* context) {
    (void)context;
    lobby_id = td_listed_lobby(0);
    return lobby_id != 0;
}

/* The message the guest sends to the lobby before it has joined. */
static const char stray_message[] = "stray: sent before the join";
static int stray_read = 0;

/* Reads lobby messages until one from the other member starting with the
 * prefix; copies it into `found` (at least 128 bytes). Notes the guest's
 * message from before its join, should it ever arrive. */
typedef struct {
    const char* prefix;
    char* found;
} message_wait;

static int message_arrived(const void* context) {
    const message_wait* wait = (const message_wait*)context;
    char text[128];
    uint64_t sender = 0;
    uint32_t length;
    while ((length = ZentraMatchmakingGetLobbyMessage(lobby_id, next_message, &sender, text,
                                                      sizeof text - 1)) != 0) {
        ++next_message;
        text[length] = '\0';
        if (strncmp(text, stray_message, strlen(stray_message)) == 0) stray_read = 1;
        if (sender == other_id && strncmp(text, wait->prefix, strlen(wait->prefix)) == 0) {
            memcpy(wait->found, text, length + 1);
            return 1;
        }
    }
    return 0;
}

static int other_member(void) {
    for (uint32_t i = 0; i < ZentraMatchmakingGetNumLobbyMembers(lobby_id); ++i) {
        const uint64_t member = ZentraMatchmakingGetLobbyMemberByIndex(lobby_id, i);
        if (member != 0 && member != self_id) other_id = member;
    }
    return other_id != 0 ? 1 : fail("no other member in the lobby");
}

static int exchange_member_data_and_messages(void) {
    const text_pair mine = {"ready", role};
    const text_pair theirs = {"ready", is_host() ? "guest" : "host"};
    ZentraMatchmakingSetLobbyMemberData(lobby_id, mine.key, mine.value);
    if (!pump_until(other_member_data_is, &theirs, "the other member's data")) return 0;

    char hello[64];
    char received[128];
    const message_wait wait = {"hello from ", received};
    snprintf(hello, sizeof hello, "hello from %s", role);
    const double started = now_ms();
    /* Sent by the size given, without the terminating NUL. */
    if (!ZentraMatchmakingSendLobbyMessage(lobby_id, hello, (uint32_t)strlen(hello)))
        return fail("SendLobbyMessage returned false");
    if (!pump_until(message_arrived, &wait, "the other member's lobby message")) return 0;
    if (strcmp(received + strlen("hello from "), theirs.value) != 0)
        return fail("lobby message \"%s\" from the wrong side", received);
    figure("lobby_message_ms", now_ms() - started);
    return 1;
}

static int send_packets(void) {
    unsigned char packet[16];
    const double started = now_ms();
    for (uint32_t i = 0; i < RELIABLE_PACKETS; ++i) {
        packet[0] = 'R';
        memcpy(packet + 4, &i, sizeof i);
        if (!ZentraNetworkingSendP2PPacket(false, other_id, packet, sizeof packet, 1,
                                           RELIABLE_CHANNEL))
            return fail("SendP2PPacket (reliable %u) returned false", i);
        /* Fifty a pass, as a game would spread them over its frames. */
        if (i % 50 == 49) {
            ZentraProcessData();
            pause_1ms();
        }
    }
    for (uint32_t i = 0; i < UNRELIABLE_PACKETS; ++i) {
        packet[0] = 'U';
        memcpy(packet + 4, &i, sizeof i);
        if (!ZentraNetworkingSendP2PPacket(false, other_id, packet, sizeof packet, 0,
                                           UNRELIABLE_CHANNEL))
            return fail("SendP2PPacket (unreliable %u) returned false", i);
    }
    packet[0] = 'E';
    ZentraNetworkingSendP2PPacket(false, other_id, packet, sizeof packet, 1, RELIABLE_CHANNEL);
    ZentraProcessData();
    figure("send_ms", now_ms() - started);
    return 1;
}

typedef struct {
    uint32_t reliable;   /* in order so far */
    uint32_t unreliable; /* distinct, increasing */
    int32_t last_unreliable;
    int ended;
    int fault;
} packet_count;

static int packets_done(const void* context) {
    packet_count* count = (packet_count*)context;
    unsigned char packet[64];
    uint32_t size = 0;
    uint64_t sender = 0;
    while (ZentraNetworkingReadP2PPacket(false, packet, sizeof packet, &size, &sender,
                                         RELIABLE_CHANNEL)) {
        uint32_t index;
        memcpy(&index, packet + 4, sizeof index);
        if (sender != other_id || size != 16) {
            count->fault = fail("a reliable packet of %u bytes from %llu", size,
                                (unsigned long long)sender) == 0;
        } else if (packet[0] == 'E') {
            count->ended = 1;
        } else if (packet[0] != 'R' || index != count->reliable) {
            count->fault =
                fail("reliable packet %u arrived where %u was due", index, count->reliable) == 0;
        } else {
            ++count->reliable;
        }
    }
    while (ZentraNetworkingReadP2PPacket(false, packet, sizeof packet, &size, &sender,
                                         UNRELIABLE_CHANNEL)) {
        int32_t index;
        memcpy(&index, packet + 4, sizeof index);
        if (sender != other_id || size != 16 || packet[0] != 'U' ||
            index <= count->last_unreliable || index >= UNRELIABLE_PACKETS) {
            count->fault = fail("a bad unreliable packet (%u bytes, index %d)", size, index) == 0;
        } else {
            count->last_unreliable = index;
            ++count->unreliable;
        }
    }
    return count->fault || count->ended;
}

static int receive_packets(void) {
    packet_count count = {0, 0, -1, 0, 0};
    const double started = now_ms();
    if (!pump_until(packets_done, &count, "the packets and their end mark")) return 0;
    if (count.fault) return 0;
    /* Unreliable stragglers behind the end mark get a short while. */
    const double settle = now_ms() + 200.0;
    while (now_ms() < settle && !count.fault) {
        ZentraProcessData();
        packets_done(&count);
        pause_1ms();
    }
    if (count.fault) return 0;
    if (count.reliable != RELIABLE_PACKETS)
        return fail("%u of %u reliable packets arrived", count.reliable, RELIABLE_PACKETS);
    if (count.unreliable == 0) return fail("none of the unreliable burst arrived");
    figure("receive_ms", now_ms() - started);
    figure("reliable_in_order", count.reliable);
    figure("unreliable_received", count.unreliable);

    char report[64];
    snprintf(report, sizeof report, "report %u %u", count.reliable, count.unreliable);
    if (!ZentraMatchmakingSendLobbyMessage(lobby_id, report, (uint32_t)strlen(report)))
        return fail("SendLobbyMessage (report) returned false");
    return 1;
}

static int host_lobby(void) {
    const double started = now_ms();
    if (!td_keep_lobby_lists()) return fail("the lobby-list listener was refused");
    ZentraMatchmakingCreateLobby(2 /* public */, 4);
    /* Without a created-lobby listener, the created lobby is the listed one
     * that this user owns. */
    const double deadline = now_ms() + STEP_TIMEOUT_MS;
    int listed = 0;
    while (!listed && now_ms() < deadline) {
        td_forget_lobby_list();
        ZentraMatchmakingRequestLobbyList();
        const double asked = now_ms();
        while (!listed && now_ms() - asked < 300.0) {
            ZentraProcessData();
            listed = own_lobby_listed(NULL);
            pause_1ms();
        }
    }
    if (!listed) {
        const uint64_t first = td_listed_lobby(0);
        return fail(
            "the created lobby was never listed as this user's (first listed %llu, "
            "owned by %llu; this user %llu)",
            (unsigned long long)first, (unsigned long long)ZentraMatchmakingGetLobbyOwner(first),
            (unsigned long long)self_id);
    }
    figure("create_ms", now_ms() - started);

    const text_pair mode = {"mode", "e2e"};
    const text_pair level = {"level", "3"};
    if (!ZentraMatchmakingSetLobbyData(lobby_id, mode.key, mode.value) ||
        !ZentraMatchmakingSetLobbyData(lobby_id, level.key, level.value))
        return fail("SetLobbyData returned false");
    if (!pump_until(lobby_data_is, &mode, "the lobby data") ||
        !pump_until(lobby_data_is, &level, "the lobby data"))
        return 0;

    const uint32_t two = 2;
    const double joined = now_ms();
    if (!pump_until(has_members, &two, "the guest's join")) return 0;
    figure("wait_for_guest_ms", now_ms() - joined);
    if (!other_member() || !exchange_member_data_and_messages()) return 0;
    if (!send_packets()) return 0;

    char report[128];
    const message_wait wait = {"report ", report};
    if (!pump_until(message_arrived, &wait, "the guest's report")) return 0;
    unsigned reliable = 0, unreliable = 0;
    if (sscanf(report, "report %u %u", &reliable, &unreliable) != 2 || reliable != RELIABLE_PACKETS)
        return fail("the guest reported \"%s\"", report);
    figure("guest_unreliable_received", unreliable);
    if (stray_read) return fail("the guest's lobby message from before its join was delivered");

    /* The owner leaves first. */
    ZentraMatchmakingLeaveLobby(lobby_id);
    const uint32_t none = 0;
    return pump_until(has_members, &none, "this side's departure");
}

static int guest_lobby(void) {
    if (!td_keep_lobby_lists()) return fail("the lobby-list listener was refused");
    const double started = now_ms();
    const double deadline = now_ms() + STEP_TIMEOUT_MS;
    int listed = 0;
    while (!listed && now_ms() < deadline) {
        ZentraMatchmakingAddRequestLobbyListStringFilter("mode", "e2e", 0);
        ZentraMatchmakingAddRequestLobbyListNumericalFilter("level", 3, 3 /* >= */);
        td_forget_lobby_list();
        ZentraMatchmakingRequestLobbyList();
        const double asked = now_ms();
        while (!listed && now_ms() - asked < 300.0) {
            ZentraProcessData();
            listed = first_lobby_listed(NULL);
            pause_1ms();
        }
    }
    if (!listed) return fail("the host's lobby was never listed through the filter");
    figure("find_ms", now_ms() - started);

    /* A filter the lobby does not match gives an empty list in its place. */
    ZentraMatchmakingAddRequestLobbyListStringFilter("mode", "no-such-mode", 0);
    td_forget_lobby_list();
    ZentraMatchmakingRequestLobbyList();
    if (!pump_until(list_empty, NULL, "an empty list for a filter nothing matches")) return 0;

    /* Not in the lobby yet: the message is accepted all the same (membership
     * is not tested where a message is sent) and the library drops it. */
    if (!ZentraMatchmakingSendLobbyMessage(lobby_id, stray_message,
                                           (uint32_t)strlen(stray_message)))
        return fail("SendLobbyMessage to a lobby not entered returned false");

    const double joining = now_ms();
    ZentraMatchmakingJoinLobby(lobby_id);
    const uint32_t two = 2;
    if (!pump_until(has_members, &two, "the join")) return 0;
    figure("join_ms", now_ms() - joining);
    if (!other_member()) return 0;
    if (ZentraMatchmakingGetLobbyOwner(lobby_id) != other_id)
        return fail("the lobby's owner is not the host");
    const text_pair mode = {"mode", "e2e"};
    if (!lobby_data_is(&mode)) return fail("the lobby data did not come with the join");
    char key[16], value[16];
    if (ZentraMatchmakingGetLobbyDataCount(lobby_id) != 2 ||
        !ZentraMatchmakingGetLobbyDataByIndex(lobby_id, 0, key, sizeof key, value, sizeof value))
        return fail("the lobby data count is %u, expected 2",
                    ZentraMatchmakingGetLobbyDataCount(lobby_id));

    if (!exchange_member_data_and_messages() || !receive_packets()) return 0;

    const double waiting = now_ms();
    const uint32_t one = 1;
    if (!pump_until(owns_lobby, NULL, "the ownership after the host left") ||
        !pump_until(has_members, &one, "the host's departure"))
        return 0;
    figure("owner_change_ms", now_ms() - waiting);
    ZentraMatchmakingLeaveLobby(lobby_id);
    const uint32_t none = 0;
    return pump_until(has_members, &none, "this side's departure");
}

int main(int argc, char** argv) {
    const int lobby = argc == 3 && strcmp(argv[2], "--lobby") == 0;
    if ((argc != 2 && !lobby) || (strcmp(argv[1], "host") != 0 && strcmp(argv[1], "guest") != 0)) {
        fprintf(stderr, "usage: e2e_peer host|guest [--lobby]\n");
        return 2;
    }
    role = argv[1];
    const double started = now_ms();
    if (!init()) return 1;
    if (!sign_in("sign_in")) return 1;
    if (!user_data_round_trip()) return 1;
    self_id = ZentraUserGetZentraID();
    if (lobby && !(is_host() ? host_lobby() : guest_lobby())) return 1;
    if (!ZentraShutdown()) return fail("the last ZentraShutdown returned false"), 1;
    figure("total_ms", now_ms() - started);
    printf("e2e_peer %s: ok\n", role);
    return 0;
}
