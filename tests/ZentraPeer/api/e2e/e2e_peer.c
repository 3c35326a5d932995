/* One side of the two-process run over the installed peer library's C
 * interface, against the loopback services: "host" signs in with a password,
 * "guest" through the desktop service's refresh token. Each then uploads user
 * data, starts a fresh instance, signs in again and reads the data back from
 * the service.
 *
 *   e2e_peer host|guest
 *
 * The services' settings come from the environment (td-loopback-services'
 * file). Every ZentraProcessData call is 1 ms apart. Exits 0 when every step
 * held, prints "figure <role> <name>=<value>" lines and, on failure, the step
 * that failed. */
#include <Zentra/ZentraC.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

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

int main(int argc, char** argv) {
    if (argc != 2 || (strcmp(argv[1], "host") != 0 && strcmp(argv[1], "guest") != 0)) {
        fprintf(stderr, "usage: e2e_peer host|guest\n");
        return 2;
    }
    role = argv[1];
    const double started = now_ms();
    if (!init()) return 1;
    if (!sign_in("sign_in")) return 1;
    if (!user_data_round_trip()) return 1;
    if (!ZentraShutdown()) return fail("the last ZentraShutdown returned false"), 1;
    figure("total_ms", now_ms() - started);
    printf("e2e_peer %s: ok\n", role);
    return 0;
}
