// The stand-in's state, its interfaces and the callback pump. One mutex guards
// the state; it is never held while a handler runs, so handlers may call back
// into the API (start the next call, bind another result). It is recursive
// because the warning hook runs under it and may ask for the persona name.
#include "platform/steam/steam_api.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/files/AtomicFile.h"
#include "platform/steam/SteamStandin.h"
#include "platform/steam/SteamStore.h"

namespace fs = std::filesystem;

namespace steamstub {
namespace {

// Added to a random offset in newStore to form a new player's id. The offset runs from 1 to
// 0xFFFFFFFE, so the id is never this base itself.
constexpr uint64_t kIndividualBase = 76561197960265728ull;
// Length in bytes of the HMAC key kept in ticket_secret. The file holds it as hex, so ticketSecret
// accepts only a text of exactly twice this many characters.
constexpr std::size_t kSecretBytes = 32;
// Upper bound on caller data in a ticket. RequestEncryptedAppTicket refuses more with
// k_EResultInvalidParam, and checkTicket rejects a length field above it, so the two-byte length
// field in makeTicket cannot overflow.
constexpr std::size_t kMaxTicketData = 128;
// The four bytes that open every ticket built by makeTicket; checkTicket refuses any ticket that
// does not start with them.
constexpr char kTicketMagic[4] = {'T', 'D', 'T', '1'};

// One queued delivery. It is either a call result, matched to a binding by `call`, or a broadcast
// callback, matched to registrations by callbackId. The payload is type-erased in a shared_ptr so
// one deque holds every record type; RunCallbacks hands its raw pointer to the handler.
struct Pending {
    bool isCallResult = false;
    int callbackId = 0;
    // Stays k_uAPICallInvalid for broadcast callbacks; only queueResult sets it.
    SteamAPICall_t call = k_uAPICallInvalid;
    std::shared_ptr<void> payload;
    // Copied from the fault switches when the item is queued, so later fault changes leave queued
    // items alone. It is passed to the handler as the I/O-failure flag, and when set it keeps a
    // delivered ticket from becoming readable.
    bool ioFailure = false;
    // RunCallbacks passes to skip before delivery. Each pass lowers it by one, so a delay of 2 is
    // delivered on the third pass.
    int delay = 0;
    // Downloads: the entries, readable while the handler runs.
    SteamLeaderboardEntries_t entriesHandle = 0;
    std::vector<LeaderboardEntry_t> entries;
    std::vector<std::vector<int32_t>> details;
    // Ticket requests: the ticket that becomes readable on delivery.
    std::vector<uint8_t> ticket;
};

// A download's entries, stored in State::downloaded only while its handler runs.
// GetDownloadedLeaderboardEntry reads them from there.
struct Downloaded {
    std::vector<LeaderboardEntry_t> entries;
    std::vector<std::vector<int32_t>> details;
};

// Process-wide state reached through state(). The interface objects and entry points below touch
// it only while holding `mutex`.
struct State {
    std::recursive_mutex mutex;
    // Settings (kept across Init and Shutdown).
    std::string folderSetting;
    // Optional time source for cloud file timestamps; when null, now() falls back to
    // time(nullptr).
    int64_t (*clock)() = nullptr;
    // When true, FindLeaderboard creates a board for an unknown name instead of reporting it not
    // found.
    bool createBoardsOnFind = true;
    Faults faults;
    SteamAPIWarningMessageHook_t hook = nullptr;
    // -1 until SetOverlayNotificationPosition is called. The value is only stored and read back
    // through overlayNotificationPosition.
    int overlayPosition = -1;
    // Registrations (owned by their objects, kept across Init and Shutdown).
    std::vector<std::pair<int, CCallbackBase*>> callbacks;
    // Call-result bindings. Delivering a result removes the first binding for that call, so each
    // binding fires at most once.
    std::vector<std::pair<SteamAPICall_t, CCallbackBase*>> callResults;
    // The running session.
    bool running = false;
    // Copied from chosenFolder at Init and kept for the whole session, even if the setting changes
    // meanwhile.
    std::string folder;
    // Held (flock) on "store.lock" while running, so that a second process
    // cannot overwrite this one's changes.
    int lockFd = -1;
    // Mirrors store.json: each change to it is followed by save(), and a failed save puts the old
    // values back. The achievements and stats below are the session's working copies.
    Store store;
    std::map<std::string, bool> achievements;  // set, not yet stored
    // Working stats, copied from the store at Init and written into it only by StoreStats.
    std::map<std::string, Stat> stats;
    // Achievements switched on since the last successful StoreStats. Each one yields a
    // UserAchievementStored_t after that store; clearing the achievement removes it from here.
    std::set<std::string> achievedSinceStore;
    std::deque<Pending> pending;
    // These handle counters are not reset by Shutdown, so handles keep growing across sessions.
    // entries handles start at 1, which lets RunCallbacks treat entriesHandle 0 as "no download".
    SteamAPICall_t nextCall = 1;
    SteamLeaderboardEntries_t nextEntries = 1;
    std::map<SteamLeaderboardEntries_t, Downloaded> downloaded;
    // The last ticket delivered without I/O failure; GetEncryptedAppTicket copies it out. Init,
    // Shutdown and setUser clear it.
    std::vector<uint8_t> ticket;
    // Kept as a member so the pointer returned for unknown ids stays valid after the call returns.
    std::string unknownName = "[unknown]";
};

// A function-local static, built on first use and shared by every interface object and entry
// point.
State& state() {
    static State instance;
    return instance;
}

// Writes to stderr first, so the message appears even with no hook set. The hook then receives the
// same text with the given severity.
void logLine(State& s, int severity, const std::string& text) {
    std::fprintf(stderr, "Steam: %s\n", text.c_str());
    if (s.hook != nullptr) s.hook(severity, text.c_str());
}

// Cloud timestamps go through here, so a clock set with setClock makes them predictable.
int64_t now(const State& s) {
    return s.clock != nullptr ? s.clock() : static_cast<int64_t>(std::time(nullptr));
}

// Tries TD_STEAM_STORE if non-empty, else XDG_DATA_HOME, else HOME with .local/share appended.
// With none of them, the empty result makes SteamAPI_Init refuse to start. For example,
// HOME=/home/a with no XDG_DATA_HOME gives a folder under /home/a/.local/share.
std::string defaultFolder() {
    if (const char* env = std::getenv("TD_STEAM_STORE"); env != nullptr && *env != '\0') {
        return env;
    }
    std::string base;
    // Only an absolute XDG_DATA_HOME is used; a relative one is treated as if unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    return base + "/TarvekDoravev/steam";
}

// A folder given through setStoreFolder wins; an empty setting means the environment decides.
std::string chosenFolder(const State& s) {
    return s.folderSetting.empty() ? defaultFolder() : s.folderSetting;
}

std::string storePath(const State& s) {
    return s.folder + "/store.json";
}
std::string cloudPath(const State& s, uint64_t fileId) {
    return s.folder + "/cloud/" + std::to_string(fileId) + ".bin";
}

// Writes the whole store through atomicfile::writeFile. A caller that changed s.store before
// calling restores the old values when this returns false, so memory and disk keep matching.
bool save(State& s) {
    std::string error;
    if (!atomicfile::writeFile(storePath(s), storeToJson(s.store), &error)) {
        logLine(s, 1, "cannot write the store " + storePath(s) + ": " + error);
        return false;
    }
    return true;
}

// Reads a whole file of at most `limit` bytes; false when missing, unreadable
// or larger.
bool readWhole(const std::string& path, std::size_t limit, std::string& bytes, bool& missing) {
    missing = false;
    std::error_code error;
    // Asks the file system for the size first, so an oversized file is refused without reading it.
    // `missing` is set only for a nonexistent path, which lets callers tell "absent" (make a new
    // one) from "present but unusable" (move it aside).
    const auto size = fs::file_size(path, error);
    if (error) {
        missing = error == std::errc::no_such_file_or_directory;
        return false;
    }
    if (size > limit) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A short read, for example when the file shrank after the size check, counts as failure.
    return static_cast<uint64_t>(in.gcount()) == size;
}

// Renames the file to path + ".damaged", so a later start no longer finds it. A failed rename is
// only logged, and the caller goes on as if the file were set aside.
void moveAside(State& s, const std::string& path) {
    std::error_code error;
    fs::rename(path, path + ".damaged", error);
    if (error) {
        logLine(s, 1, "cannot move " + path + " aside: " + error.message());
    } else {
        logLine(s, 1, "kept the damaged file as " + path + ".damaged");
    }
}

// Takes OpenSSL's random bytes. If that fails, it builds the value from two random_device draws,
// one shifted up 32 bits and XORed with the other.
uint64_t randomU64() {
    uint64_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
        std::random_device device;
        value = (static_cast<uint64_t>(device()) << 32) ^ device();
    }
    return value;
}

Store newStore() {
    Store store;
    // The offset randomU64() % 0xFFFFFFFE lies in 0..0xFFFFFFFD. Adding 1 puts the id in base+1 ..
    // base+0xFFFFFFFE, so it is never 0.
    store.userId = kIndividualBase + 1 + (randomU64() % 0xFFFFFFFEull);
    const char* login = std::getenv("USER");
    // The login name is outside text: only what the store can keep and write
    // back (UTF-8, cut at a character's start).
    std::string name =
        cutToLength(login != nullptr ? std::string(login) : std::string(), kMaxNameLength);
    // An unset or empty USER gives an empty name, which isStoreName refuses because a name needs
    // at least one byte. The persona then becomes "Player".
    store.personaName = isStoreName(name, kMaxNameLength) ? name : "Player";
    return store;
}

// Loads the store of s.folder. A damaged one is moved aside (kept whole as
// "store.json.damaged"); what could be read of it is kept, each record left out
// is named in the log, and an unreadable one is replaced by a new store. False
// only when the folder cannot be used at all.
bool loadStore(State& s) {
    // Order matters: the cloud folder must exist before any store or cloud file is written.
    // Reading comes next, then the new or salvaged store is saved, and finally the cloud entries
    // are reconciled with the files on disk.
    std::error_code error;
    fs::create_directories(s.folder + "/cloud", error);
    if (error) {
        logLine(s, 1, "cannot create the store folder " + s.folder + ": " + error.message());
        return false;
    }
    // Makes the folder owner-only; a failure here is not acted on.
    fs::permissions(s.folder, fs::perms::owner_all, fs::perm_options::replace, error);
    atomicfile::removeStaleTemporaries(s.folder, 2);

    std::string text;
    bool missing = false;
    bool loaded = false;
    // A missing file skips both branches, and below a new store is written without moving anything
    // aside.
    if (readWhole(storePath(s), kMaxStoreBytes, text, missing)) {
        std::vector<std::string> problems;
        Store store;
        const StoreRead read = readStoreText(text, store, problems);
        // Nothing usable: the file is renamed aside and `loaded` stays false, so a new store
        // replaces it below.
        if (read == StoreRead::kUnreadable) {
            logLine(s, 1,
                    "the store " + storePath(s) + " is damaged (" +
                        (problems.empty() ? std::string("unreadable") : problems.front()) +
                        "); starting with an empty store");
            moveAside(s, storePath(s));
        } else {
            if (read == StoreRead::kSalvaged) {
                logLine(s, 1,
                        "the store " + storePath(s) + " is damaged; keeping what can be read");
                for (const std::string& problem : problems) logLine(s, 1, "  " + problem);
                // The original is moved aside before the salvaged store is saved. This way the
                // .damaged copy keeps the full original text rather than the trimmed rewrite.
                moveAside(s, storePath(s));
                // Only the user fields come from a fresh store, so salvaged boards, cloud entries,
                // stats and counters survive a bad user section.
                if (store.userId == 0) {
                    const Store fresh = newStore();
                    store.userId = fresh.userId;
                    store.personaName = fresh.personaName;
                }
            }
            s.store = std::move(store);
            loaded = true;
            // Rewriting a salvaged store lets the next start read it without problems. If this
            // write fails, Init fails.
            if (read == StoreRead::kSalvaged && !save(s)) return false;
        }
    } else if (!missing) {
        logLine(s, 1,
                "the store " + storePath(s) + " is unreadable or larger than " +
                    std::to_string(kMaxStoreBytes) + " bytes; starting with an empty store");
        moveAside(s, storePath(s));
    }
    // A new store is written at once, so after a successful Init the folder holds a store.json. A
    // fresh store has no cloud entries, so the reconciliation below is skipped.
    if (!loaded) {
        s.store = newStore();
        if (!save(s)) return false;
        return true;
    }
    // Cloud entries whose bytes are gone or of another size are dropped;
    // files no entry names (left by an interrupted write) are removed.
    std::set<std::string> kept;
    bool changed = false;
    for (auto it = s.store.cloud.begin(); it != s.store.cloud.end();) {
        const std::string path = cloudPath(s, it->second.fileId);
        const auto size = fs::file_size(path, error);
        // Compares the size on disk with the recorded size. For example, an entry recorded as 100
        // bytes whose .bin file holds 60 bytes is dropped.
        if (error || size != it->second.size) {
            logLine(s, 1, "the cloud file \"" + it->first + "\" has lost its bytes; dropped");
            it = s.store.cloud.erase(it);
            changed = true;
        } else {
            // Records the bare file name, such as "17.bin", which is what the directory scan below
            // compares against.
            kept.insert(fs::path(path).filename().string());
            ++it;
        }
    }
    // Every regular file under cloud/ not named by a kept entry is removed, including the .bin
    // files of entries dropped just above.
    for (const auto& item : fs::directory_iterator(s.folder + "/cloud", error)) {
        if (item.is_regular_file() && kept.count(item.path().filename().string()) == 0) {
            fs::remove(item.path(), error);
        }
    }
    // The store is rewritten only when an entry was dropped; unnamed files removed alone need no
    // rewrite.
    if (changed) save(s);
    return true;
}

// Returns the queued item so the caller can attach download entries or a ticket; callers use the
// reference at once. The fault switches are read here, at queue time.
template <class P>
Pending& queueResult(State& s, SteamAPICall_t call, const P& result) {
    Pending item;
    item.isCallResult = true;
    item.callbackId = P::k_iCallback;
    item.call = call;
    item.payload = std::make_shared<P>(result);
    item.ioFailure = s.faults.callResultIoFailure;
    // A negative delay counts as 0, meaning delivery on the next pass.
    item.delay = std::max(0, s.faults.resultDelay);
    s.pending.push_back(std::move(item));
    return s.pending.back();
}

// Broadcast callbacks take no fault switches, so they never carry an I/O failure and arrive on the
// next RunCallbacks pass.
template <class P>
void queueCallback(State& s, const P& record) {
    Pending item;
    item.callbackId = P::k_iCallback;
    item.payload = std::make_shared<P>(record);
    s.pending.push_back(std::move(item));
}

// Names that reach the store are texts it can write back: UTF-8 of 1 to
// maxLength bytes.
bool validName(const char* name, std::size_t maxLength) {
    if (name == nullptr) return false;
    // strnlen stops after maxLength + 1 bytes, so an overlong name is caught without scanning all
    // of it. For example, a 300-byte name with a limit of 260 measures 261, which isStoreName
    // refuses.
    const std::size_t length = strnlen(name, maxLength + 1);
    return isStoreName(std::string_view(name, length), maxLength);
}

// Little-endian: byte i holds bits 8i to 8i+7. For example, value 0x0102 with 2 bytes appends 02
// then 01.
void appendLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// HMAC-SHA-256 of `bytes` under `key`. The buffer is sized for the largest digest and trimmed to
// the length HMAC reports; an empty result means failure.
std::vector<uint8_t> hmac(std::span<const uint8_t> key, std::span<const uint8_t> bytes) {
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes.data(), bytes.size(),
             digest.data(), &length) == nullptr) {
        return {};
    }
    digest.resize(length);
    return digest;
}

// Layout: four marker bytes, version byte 1, the user id as 8 little-endian bytes, the data length
// as 2 little-endian bytes, the data, then the HMAC of everything before it. For example, 10 data
// bytes give 4+1+8+2+10+32 = 57 bytes. checkTicket parses exactly this layout.
std::vector<uint8_t> makeTicket(uint64_t steamId, std::span<const uint8_t> data,
                                std::span<const uint8_t> secret) {
    std::vector<uint8_t> ticket(kTicketMagic, kTicketMagic + 4);
    ticket.push_back(1);
    appendLe(ticket, steamId, 8);
    appendLe(ticket, data.size(), 2);
    ticket.insert(ticket.end(), data.begin(), data.end());
    const std::vector<uint8_t> mac = hmac(secret, ticket);
    // An HMAC failure yields an empty ticket, which RequestEncryptedAppTicket reports as
    // k_EResultFail.
    if (mac.empty()) return {};
    ticket.insert(ticket.end(), mac.begin(), mac.end());
    return ticket;
}

// Steam's ranks are 1-based positions in the ranked entries.
int rankOf(const Board& board, uint64_t user) {
    // A linear scan that returns the 1-based position of the user's first entry, or 0 when the
    // user has none.
    for (std::size_t i = 0; i < board.entries.size(); ++i) {
        if (board.entries[i].user == user) return static_cast<int>(i) + 1;
    }
    return 0;
}

class Client final : public ISteamClient {
public:
    void SetWarningMessageHook(SteamAPIWarningMessageHook_t function) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.hook = function;
    }
};

class User final : public ISteamUser {
public:
    CSteamID GetSteamID() override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // Reports 0 outside a session instead of the stored id.
        return CSteamID(s.running ? s.store.userId : 0);
    }

    // The outcome is decided now and queued. The ticket becomes readable through
    // GetEncryptedAppTicket only when RunCallbacks delivers this result to a bound handler without
    // I/O failure. An unbound result is discarded along with its ticket.
    SteamAPICall_t RequestEncryptedAppTicket(void* pDataToInclude, int cbDataToInclude) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.running) return k_uAPICallInvalid;
        const SteamAPICall_t call = s.nextCall++;
        // Starts from the fault switch, so a forced non-OK result skips building a ticket. Only OK
        // goes on to build one.
        EncryptedAppTicketResponse_t result{s.faults.ticketResult};
        std::vector<uint8_t> ticket;
        // Checks the size before touching the pointer. A negative count, more than kMaxTicketData
        // bytes, or a non-zero count with null data is InvalidParam.
        if (cbDataToInclude < 0 || static_cast<std::size_t>(cbDataToInclude) > kMaxTicketData ||
            (cbDataToInclude > 0 && pDataToInclude == nullptr)) {
            result.m_eResult = k_EResultInvalidParam;
        } else if (result.m_eResult == k_EResultOK) {
            // The secret is read, or created, from the session folder on each request. An empty
            // secret turns into k_EResultFail below.
            const std::vector<uint8_t> secret = ticketSecret(s.folder);
            const auto* data = static_cast<const uint8_t*>(pDataToInclude);
            ticket = secret.empty()
                         ? std::vector<uint8_t>()
                         : makeTicket(s.store.userId,
                                      std::span<const uint8_t>(
                                          data, static_cast<std::size_t>(cbDataToInclude)),
                                      secret);
            if (ticket.empty()) result.m_eResult = k_EResultFail;
        }
        // The ticket rides on the queued item and is copied into s.ticket only at delivery.
        queueResult(s, call, result).ticket = std::move(ticket);
        return call;
    }

    bool GetEncryptedAppTicket(void* pTicket, int cbMaxTicket, uint32* pcbTicket) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // The needed size is written even when the call fails. A caller can therefore pass a small
        // buffer first to learn how much room the ticket takes.
        if (pcbTicket != nullptr) *pcbTicket = static_cast<uint32>(s.ticket.size());
        if (!s.running || s.ticket.empty() || pTicket == nullptr || cbMaxTicket < 0 ||
            static_cast<std::size_t>(cbMaxTicket) < s.ticket.size()) {
            return false;
        }
        std::memcpy(pTicket, s.ticket.data(), s.ticket.size());
        return true;
    }
};

class Friends final : public ISteamFriends {
public:
    // Returns a pointer into the store's string, so a later setUser or Shutdown can invalidate it.
    const char* GetPersonaName() override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // Outside a session this is the empty name of a default-constructed store.
        return s.store.personaName.c_str();
    }

    const char* GetFriendPersonaName(CSteamID steamIDFriend) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        const uint64_t id = steamIDFriend.ConvertToUint64();
        // The player's own id resolves to the persona name ahead of any entry for it in `users`.
        if (id == s.store.userId) return s.store.personaName.c_str();
        const auto found = s.store.users.find(id);
        return found != s.store.users.end() ? found->second.name.c_str() : s.unknownName.c_str();
    }
};

class Utils final : public ISteamUtils {
public:
    void SetOverlayNotificationPosition(ENotificationPosition position) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.overlayPosition = position;
    }
};

class UserStats final : public ISteamUserStats {
public:
    // Reads the working copy, so an achievement set but not yet stored already reports true. Any
    // valid name is accepted; an unknown one reports false.
    bool GetAchievement(const char* pchName, bool* pbAchieved) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!validName(pchName, kMaxNameLength) || pbAchieved == nullptr) return false;
        const auto found = s.achievements.find(pchName);
        *pbAchieved = found != s.achievements.end() && found->second;
        return true;
    }

    bool SetAchievement(const char* pchName) override { return changeAchievement(pchName, true); }
    bool ClearAchievement(const char* pchName) override {
        return changeAchievement(pchName, false);
    }

    // Fails on a float stat. The stat's type is fixed by its first SetStat, see setStat.
    bool GetStat(const char* pchName, int32* pData) override {
        Stat stat;
        if (pData == nullptr || !findStat(pchName, stat) || stat.isFloat) return false;
        *pData = stat.intValue;
        return true;
    }
    bool GetStat(const char* pchName, float* pData) override {
        Stat stat;
        if (pData == nullptr || !findStat(pchName, stat) || !stat.isFloat) return false;
        *pData = stat.floatValue;
        return true;
    }
    bool SetStat(const char* pchName, int32 nData) override {
        return setStat(pchName, Stat{false, nData, 0});
    }
    bool SetStat(const char* pchName, float fData) override {
        // Non-finite values are refused before they reach the working stats.
        if (!std::isfinite(fData)) return false;
        return setStat(pchName, Stat{true, 0, fData});
    }

    // Copies the working achievements and stats into the store and saves. After a failed save the
    // previous maps are put back, so memory and store.json still agree. It returns true whenever a
    // session runs; the outcome arrives later as UserStatsStored_t with OK or Fail.
    bool StoreStats() override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.running) return false;
        const auto keptAchievements = s.store.achievements;
        const auto keptStats = s.store.stats;
        s.store.achievements = s.achievements;
        s.store.stats = s.stats;
        const bool saved = save(s);
        if (!saved) {
            s.store.achievements = keptAchievements;
            s.store.stats = keptStats;
        }
        // Queued before the per-achievement records, so within one RunCallbacks pass handlers see
        // the stats-stored record first.
        queueCallback(s, UserStatsStored_t{0, saved ? k_EResultOK : k_EResultFail});
        if (saved) {
            // Runs only after a successful save. After a failed one the names stay pending and are
            // reported after a later successful store.
            for (const std::string& name : s.achievedSinceStore) {
                UserAchievementStored_t record{};
                // snprintf cuts names longer than the record's buffer and always ends them with a
                // zero byte.
                std::snprintf(record.m_rgchAchievementName, sizeof record.m_rgchAchievementName,
                              "%s", name.c_str());
                queueCallback(s, record);
            }
            s.achievedSinceStore.clear();
        }
        return true;
    }

    // An invalid name yields k_uAPICallInvalid instead of a queued "not found".
    SteamAPICall_t FindLeaderboard(const char* pchLeaderboardName) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.running || !validName(pchLeaderboardName, k_cchLeaderboardNameMax)) {
            return k_uAPICallInvalid;
        }
        const std::string name = pchLeaderboardName;
        LeaderboardFindResult_t result{0, 0};
        // Names on the boardsNotFound fault list report not found (handle 0, found flag 0), even
        // when the board exists.
        const auto& refused = s.faults.boardsNotFound;
        if (std::find(refused.begin(), refused.end(), name) == refused.end()) {
            auto found = s.store.boards.find(name);
            if (found == s.store.boards.end() && s.createBoardsOnFind &&
                s.store.boards.size() < kMaxCloudFiles) {
                Board board;
                board.name = name;
                // The counter value is kept so a failed save can undo both the new board and the
                // handle it took.
                const uint64_t nextHandle = s.store.nextBoardHandle;
                if (takeNumber(s.store.nextBoardHandle, board.handle)) {
                    found = s.store.boards.emplace(name, std::move(board)).first;
                    if (!save(s)) {
                        s.store.boards.erase(found);
                        s.store.nextBoardHandle = nextHandle;
                        found = s.store.boards.end();
                    }
                } else {
                    logLine(s, 1, "the store has no leaderboard handle left for " + name);
                }
            }
            // Only a board that exists, or was just created and saved, is reported, with found
            // flag 1.
            if (found != s.store.boards.end()) result = {found->second.handle, 1};
        }
        const SteamAPICall_t call = s.nextCall++;
        queueResult(s, call, result);
        return call;
    }

    // Returns 0 for an unknown handle or outside a session.
    int GetLeaderboardEntryCount(SteamLeaderboard_t hSteamLeaderboard) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        const Board* board = s.running ? s.store.boardByHandle(hSteamLeaderboard) : nullptr;
        return board != nullptr ? static_cast<int>(board->entries.size()) : 0;
    }

    SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t hSteamLeaderboard,
                                          ELeaderboardUploadScoreMethod method, int32 nScore,
                                          const int32* pScoreDetails,
                                          int cScoreDetailsCount) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.running) return k_uAPICallInvalid;
        // Starts as a failure with all flags and ranks 0 and the score echoed. An unknown board, a
        // bad method or bad details are reported this way.
        LeaderboardScoreUploaded_t result{0, hSteamLeaderboard, nScore, 0, 0, 0};
        Board* board = s.store.boardByHandle(hSteamLeaderboard);
        const bool validMethod = method == k_ELeaderboardUploadScoreMethodKeepBest ||
                                 method == k_ELeaderboardUploadScoreMethodForceUpdate;
        const bool validDetails = cScoreDetailsCount >= 0 &&
                                  cScoreDetailsCount <= k_cLeaderboardDetailsMax &&
                                  (cScoreDetailsCount == 0 || pScoreDetails != nullptr);
        if (board != nullptr && validMethod && validDetails) {
            const uint64_t user = s.store.userId;
            const int previous = rankOf(*board, user);
            const int32_t old = previous > 0 ? board->entries[previous - 1].score : 0;
            // KeepBest replaces only a strictly higher score. For example, old 500 and new 500
            // keeps the old entry and its earlier upload order, and with it its place among ties.
            // ForceUpdate, or a user with no entry yet, always replaces.
            const bool replace = previous == 0 ||
                                 method == k_ELeaderboardUploadScoreMethodForceUpdate ||
                                 nScore > old;
            bool kept = true;
            const uint64_t nextOrder = s.store.nextOrder;
            uint64_t order = 0;
            // A user without an entry needs room below kMaxBoardEntries, while a replacing user
            // reuses its slot. An exhausted order counter also refuses the upload.
            if (replace && (previous > 0 || board->entries.size() < kMaxBoardEntries) &&
                takeNumber(s.store.nextOrder, order)) {
                // A copy of the whole board is restored, together with the order counter, if the
                // save fails.
                const Board before = *board;
                // The old entry is removed before inserting the new one, so the user keeps one
                // entry, placed by insertRanked according to its new score and order.
                if (previous > 0) board->entries.erase(board->entries.begin() + (previous - 1));
                BoardEntry entry{
                    user, nScore,
                    std::vector<int32_t>(pScoreDetails, pScoreDetails + cScoreDetailsCount), order};
                insertRanked(*board, std::move(entry));
                kept = save(s);
                if (!kept) {
                    *board = before;
                    s.store.nextOrder = nextOrder;
                }
                result.m_bScoreChanged = kept ? 1 : 0;
            } else if (replace) {
                kept = false;
            }
            result.m_bSuccess = kept ? 1 : 0;
            result.m_nGlobalRankPrevious = previous;
            // The rank after the upload. For example, with scores 900 and 700, a new user's 800
            // gives previous 0 and new 2.
            result.m_nGlobalRankNew = rankOf(*board, user);
        }
        const SteamAPICall_t call = s.nextCall++;
        queueResult(s, call, result);
        return call;
    }

    SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t hSteamLeaderboard,
                                              ELeaderboardDataRequest request, int nRangeStart,
                                              int nRangeEnd) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.running) return k_uAPICallInvalid;
        const Board* board = s.store.boardByHandle(hSteamLeaderboard);
        std::vector<std::size_t> picked;
        if (board != nullptr) {
            const auto count = static_cast<int64_t>(board->entries.size());
            // first 0 and last -1 make the rank loop below empty. That is what the Friends case
            // and any other request type rely on.
            int64_t first = 0;
            int64_t last = -1;
            if (request == k_ELeaderboardDataRequestGlobal) {
                // Global ranges are 1-based and inclusive, clipped to the board. For example,
                // 1..10 on a 4-entry board gives ranks 1..4, and a start past the end gives none.
                first = std::max<int64_t>(1, nRangeStart);
                last = std::min<int64_t>(count, nRangeEnd);
            } else if (request == k_ELeaderboardDataRequestGlobalAroundUser) {
                const int own = rankOf(*board, s.store.userId);
                if (own > 0) {
                    // Offsets are relative to the player's rank, computed in 64 bits so extreme
                    // offsets cannot overflow int. For example, own rank 5 with -2..2 gives ranks
                    // 3..7, clipped to 1..count. A player without an entry gets nothing.
                    first = std::max<int64_t>(1, int64_t{own} + nRangeStart);
                    last = std::min<int64_t>(count, int64_t{own} + nRangeEnd);
                }
            } else if (request == k_ELeaderboardDataRequestFriends) {
                // Picks the player and every known user marked as a friend, in rank order; the
                // range arguments are ignored here.
                for (std::size_t i = 0; i < board->entries.size(); ++i) {
                    const uint64_t user = board->entries[i].user;
                    const auto known = s.store.users.find(user);
                    if (user == s.store.userId ||
                        (known != s.store.users.end() && known->second.isFriend)) {
                        picked.push_back(i);
                    }
                }
            }
            for (int64_t rank = first; rank <= last; ++rank) {
                picked.push_back(static_cast<std::size_t>(rank - 1));
            }
        }
        // An unknown board gives handle 0 and zero entries, yet still uses up a new entries handle
        // and call handle.
        LeaderboardScoresDownloaded_t result{board != nullptr ? hSteamLeaderboard : 0,
                                             s.nextEntries++, static_cast<int>(picked.size())};
        const SteamAPICall_t call = s.nextCall++;
        Pending& item = queueResult(s, call, result);
        item.entriesHandle = result.m_hSteamLeaderboardEntries;
        for (std::size_t index : picked) {
            const BoardEntry& entry = board->entries[index];
            // The rank is the 1-based position in the ranked list, and m_cDetails is the full
            // detail count of the entry.
            item.entries.push_back({CSteamID(entry.user), static_cast<int32>(index + 1),
                                    entry.score, static_cast<int32>(entry.details.size()),
                                    k_UGCHandleInvalid});
            item.details.push_back(entry.details);
        }
        return call;
    }

    // Works only while the download's handler runs. RunCallbacks erases the handle after Run, and
    // then this returns false.
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t hEntries, int index,
                                       LeaderboardEntry_t* pEntry, int32* pDetails,
                                       int cDetailsMax) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        const auto found = s.downloaded.find(hEntries);
        if (found == s.downloaded.end() || index < 0 || pEntry == nullptr ||
            static_cast<std::size_t>(index) >= found->second.entries.size()) {
            return false;
        }
        *pEntry = found->second.entries[static_cast<std::size_t>(index)];
        const auto& details = found->second.details[static_cast<std::size_t>(index)];
        // Copies at most cDetailsMax details. Since the entry's m_cDetails holds the full count, a
        // caller can tell when the list was cut.
        if (pDetails != nullptr && cDetailsMax > 0) {
            const std::size_t n = std::min(details.size(), static_cast<std::size_t>(cDetailsMax));
            std::copy_n(details.begin(), n, pDetails);
        }
        return true;
    }

private:
    // operator[] creates a missing achievement as false. Setting an achievement that is already
    // set adds nothing to achievedSinceStore, so no second stored record follows; clearing one
    // drops its pending record.
    bool changeAchievement(const char* pchName, bool achieved) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.running || !validName(pchName, kMaxNameLength)) return false;
        bool& current = s.achievements[pchName];
        if (achieved && !current) s.achievedSinceStore.insert(pchName);
        if (!achieved) s.achievedSinceStore.erase(pchName);
        current = achieved;
        return true;
    }

    // Copies the stat out under the lock, so the GetStat overloads read it after the lock is
    // released.
    bool findStat(const char* pchName, Stat& stat) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.running || !validName(pchName, kMaxNameLength)) return false;
        const auto found = s.stats.find(pchName);
        if (found == s.stats.end()) return false;
        stat = found->second;
        return true;
    }

    // A stat's type is fixed once it exists: writing an int to a float stat, or the reverse,
    // fails. New names are refused once kMaxCloudFiles stats exist.
    bool setStat(const char* pchName, Stat stat) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.running || !validName(pchName, kMaxNameLength)) return false;
        const auto found = s.stats.find(pchName);
        if (found != s.stats.end() && found->second.isFloat != stat.isFloat) return false;
        if (found == s.stats.end() && s.stats.size() >= kMaxCloudFiles) return false;
        s.stats[pchName] = stat;
        return true;
    }
};

class RemoteStorage final : public ISteamRemoteStorage {
public:
    bool IsCloudEnabledForAccount() override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        return s.running && s.store.cloudForAccount;
    }
    bool IsCloudEnabledForApp() override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        return s.running && s.store.cloudForApp;
    }
    bool FileExists(const char* pchFile) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        return find(s, pchFile) != nullptr;
    }
    int64 GetFileTimestamp(const char* pchFile) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        const CloudFile* file = find(s, pchFile);
        return file != nullptr ? file->timestamp : 0;
    }
    int32 GetFileSize(const char* pchFile) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        const CloudFile* file = find(s, pchFile);
        return file != nullptr ? static_cast<int32>(file->size) : 0;
    }

    // Reads no more than the recorded size or the buffer allows. It returns the count actually
    // read, which is smaller if the .bin file is shorter.
    int32 FileRead(const char* pchFile, void* pvData, int32 cubDataToRead) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        const CloudFile* file = find(s, pchFile);
        if (file == nullptr || pvData == nullptr || cubDataToRead <= 0) return 0;
        const std::string path = cloudPath(s, file->fileId);
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            logLine(s, 1, "cannot read the cloud file \"" + std::string(pchFile) + "\"");
            return 0;
        }
        const auto wanted = std::min<uint64_t>(file->size, static_cast<uint64_t>(cubDataToRead));
        in.read(static_cast<char*>(pvData), static_cast<std::streamsize>(wanted));
        return static_cast<int32>(in.gcount());
    }

    // The bytes go to a freshly numbered file first. The entry is then pointed at it and the store
    // saved, and only after that save succeeds is the previous file removed. If a step fails, the
    // store keeps naming the old, complete file.
    bool FileWrite(const char* pchFile, const void* pvData, int32 cubData) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.running || !validName(pchFile, kMaxCloudNameLength) || cubData < 0 ||
            (cubData > 0 && pvData == nullptr)) {
            return false;
        }
        const std::string name = pchFile;
        const auto old = s.store.cloud.find(name);
        const uint64_t oldSize = old != s.store.cloud.end() ? old->second.size : 0;
        // The quota is checked as if the replaced version were already gone. For example, with
        // quota 100 and files of 60 and 30, rewriting the 30-byte file with 70 gives 60+70 = 130
        // and fails, while 40 gives exactly 100 and passes.
        const uint64_t usedByOthers = s.store.cloudUsed() - oldSize;
        // The file-count cap applies only to new names; rewriting an existing name is always
        // allowed by it.
        if (s.faults.quotaFull || usedByOthers + static_cast<uint64_t>(cubData) > s.store.quota ||
            (old == s.store.cloud.end() && s.store.cloud.size() >= kMaxCloudFiles)) {
            return false;
        }
        const uint64_t nextFileId = s.store.nextFileId;
        uint64_t fileId = 0;
        // Each write takes a new number, even when it replaces a file, so the old bytes are not
        // touched until the store stops naming them.
        if (!takeNumber(s.store.nextFileId, fileId)) {
            logLine(s, 1, "the store has no cloud file number left for \"" + name + "\"");
            return false;
        }
        std::string error;
        const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(pvData),
                                             static_cast<std::size_t>(cubData));
        if (!atomicfile::writeFile(cloudPath(s, fileId), bytes, &error)) {
            logLine(s, 1, "cannot write the cloud file \"" + name + "\": " + error);
            // The number is handed back so the counter matches the store on disk.
            s.store.nextFileId = nextFileId;
            return false;
        }
        const std::optional<CloudFile> previous =
            old != s.store.cloud.end() ? std::optional(old->second) : std::nullopt;
        s.store.cloud[name] = {now(s), static_cast<uint64_t>(cubData), fileId};
        std::error_code ignored;
        // On a failed save the entry and counter are restored and the new bytes removed, leaving
        // the old version in place.
        if (!save(s)) {
            if (previous) {
                s.store.cloud[name] = *previous;
            } else {
                s.store.cloud.erase(name);
            }
            s.store.nextFileId = nextFileId;
            fs::remove(cloudPath(s, fileId), ignored);
            return false;
        }
        // The old bytes are removed only after the store no longer names them; a failed removal
        // leaves a file that loadStore's scan deletes at the next Init.
        if (previous) fs::remove(cloudPath(s, previous->fileId), ignored);
        return true;
    }

    // The store forgets the file before its bytes are removed. If the removal fails, the unnamed
    // .bin is deleted by loadStore's scan at the next Init.
    bool FileDelete(const char* pchFile) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        const CloudFile* file = find(s, pchFile);
        if (file == nullptr) return false;
        const CloudFile removed = *file;
        s.store.cloud.erase(pchFile);
        if (!save(s)) {
            s.store.cloud[pchFile] = removed;
            return false;
        }
        std::error_code ignored;
        fs::remove(cloudPath(s, removed.fileId), ignored);
        return true;
    }

    bool GetQuota(uint64* pnTotalBytes, uint64* puAvailableBytes) override {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.running || pnTotalBytes == nullptr || puAvailableBytes == nullptr) return false;
        // Available is 0 under the quotaFull fault or when use has reached the quota. For example,
        // quota 100 with 30 used gives 70.
        const uint64_t used = s.store.cloudUsed();
        *pnTotalBytes = s.store.quota;
        *puAvailableBytes = s.faults.quotaFull || used >= s.store.quota ? 0 : s.store.quota - used;
        return true;
    }

private:
    // Checks that a session runs and the name is valid for every cloud call. The returned pointer
    // goes into the map and is valid only until the map changes.
    static const CloudFile* find(State& s, const char* name) {
        if (!s.running || !validName(name, kMaxCloudNameLength)) return nullptr;
        const auto found = s.store.cloud.find(name);
        return found != s.store.cloud.end() ? &found->second : nullptr;
    }
};

// The single objects returned by the accessor functions; none of these classes holds data of its
// own.
Client clientInterface;
User userInterface;
Friends friendsInterface;
Utils utilsInterface;
UserStats userStatsInterface;
RemoteStorage remoteStorageInterface;

// Returns null outside a session, so a pointer fetched before Init must be fetched again after it.
template <class I>
I* whenRunning(I* interface) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.running ? interface : nullptr;
}

}  // namespace

// ---- test and settings seam ----

void setStoreFolder(const std::string& folder) {
    // The setting takes effect at the next SteamAPI_Init; a running session keeps its folder.
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.folderSetting = folder;
}

std::string storeFolder() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // While running this is the folder in use; otherwise it is the one the next Init would choose.
    return s.running ? s.folder : chosenFolder(s);
}

bool setUser(uint64_t steamId, const std::string& personaName) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.running || steamId == 0 || !isStoreName(personaName, kMaxNameLength)) return false;
    s.store.userId = steamId;
    s.store.personaName = personaName;
    // The ticket carries the old user id, so it is cleared along with the change.
    s.ticket.clear();
    return save(s);
}

// Overwrites any earlier name and friend flag for the same id.
bool addUser(uint64_t steamId, const std::string& personaName, bool isFriend) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.running || steamId == 0 || !isStoreName(personaName, kMaxNameLength)) return false;
    s.store.users[steamId] = {personaName, isFriend};
    return save(s);
}

bool addLeaderboardEntry(const std::string& name, uint64_t user, int32_t score) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.running || !isStoreName(name, kMaxNameLength) || user == 0) return false;
    // A copy of the whole store lets any failure undo the board creation, the handle and the order
    // number together.
    const Store before = s.store;
    Board& board = s.store.boards[name];
    uint64_t order = 0;
    // A handle of 0 marks a board just created by operator[]; only such a board takes a new
    // handle.
    if ((board.handle == 0 && !takeNumber(s.store.nextBoardHandle, board.handle)) ||
        !takeNumber(s.store.nextOrder, order)) {
        s.store = before;
        return false;
    }
    board.name = name;
    // Any previous entry of the user is replaced regardless of score, and the new entry has no
    // details.
    std::erase_if(board.entries, [&](const BoardEntry& e) { return e.user == user; });
    insertRanked(board, BoardEntry{user, score, {}, order});
    if (save(s)) return true;
    s.store = before;
    return false;
}

bool setCloudEnabled(bool forAccount, bool forApp) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.running) return false;
    s.store.cloudForAccount = forAccount;
    s.store.cloudForApp = forApp;
    return save(s);
}

bool setCloudQuota(uint64_t totalBytes) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The quota may not drop below the bytes already stored.
    if (!s.running || totalBytes < s.store.cloudUsed()) return false;
    s.store.quota = totalBytes;
    return save(s);
}

bool setCloudFileTimestamp(const std::string& name, int64_t timestamp) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.store.cloud.find(name);
    if (!s.running || found == s.store.cloud.end()) return false;
    found->second.timestamp = timestamp;
    return save(s);
}

void setClock(int64_t (*clock)()) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.clock = clock;
}

void setCreateBoardsOnFind(bool create) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.createBoardsOnFind = create;
}

int overlayNotificationPosition() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.overlayPosition;
}

void setFaults(const Faults& faults) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.faults = faults;
}

Faults faults() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.faults;
}

void resetFaults() {
    setFaults(Faults{});
}

// Broadcasts posted outside a session are dropped.
void postLobbyJoinRequest(uint64_t lobby, uint64_t fromFriend) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.running)
        queueCallback(s, GameLobbyJoinRequested_t{CSteamID(lobby), CSteamID(fromFriend)});
}

void postOverlayActivated(bool active) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.running) queueCallback(s, GameOverlayActivated_t{static_cast<uint8>(active ? 1 : 0)});
}

std::vector<uint8_t> ticketSecret(const std::string& folder) {
    const std::string path = folder + "/ticket_secret";
    std::string text;
    bool missing = false;
    constexpr std::size_t kLimit = 256;
    const bool read = readWhole(path, kLimit, text, missing);
    // The secret file holds the key as hex text. It is limited to 256 bytes, far above the 65 of a
    // good file.
    std::error_code sizeError;
    // A file too large to be a secret is as damaged as one of bad text.
    const bool tooLarge =
        !read && !missing && fs::file_size(path, sizeError) > kLimit && !sizeError;
    // A readable file of bad text, or one that is too large, is renamed aside and replaced. A file
    // that exists but cannot be read is left alone, and the request fails with an empty secret.
    if (read || tooLarge) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::vector<uint8_t> secret;
        // Trailing newlines are stripped first, so a good file is exactly 64 hex characters.
        bool good = read && text.size() == 2 * kSecretBytes;
        for (std::size_t i = 0; good && i < text.size(); i += 2) {
            unsigned value = 0;
            // %2x alone would accept a leading space or sign; the two isxdigit checks make each
            // pair strictly two hex digits.
            good = std::sscanf(text.c_str() + i, "%2x", &value) == 1 &&
                   std::isxdigit(static_cast<unsigned char>(text[i])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1]));
            secret.push_back(static_cast<uint8_t>(value));
        }
        if (good) return secret;
        std::fprintf(stderr, "Steam: the ticket secret in %s is damaged; making a new one\n",
                     folder.c_str());
        std::error_code error;
        fs::rename(path, path + ".damaged", error);
    } else if (!missing) {
        std::fprintf(stderr, "Steam: the ticket secret in %s is unreadable\n", folder.c_str());
        return {};
    }
    // A new key is 32 random bytes, saved as lowercase hex with a newline and then made owner
    // read/write only. If randomness or the write fails, an empty key is returned.
    std::vector<uint8_t> secret(kSecretBytes);
    if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1) return {};
    std::string hex;
    for (uint8_t byte : secret) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    hex += '\n';
    if (!atomicfile::writeFile(path, hex)) {
        std::fprintf(stderr, "Steam: cannot write the ticket secret in %s\n", folder.c_str());
        return {};
    }
    std::error_code error;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    error);
    return secret;
}

// Checks run in order: a secret is present, the ticket is at least 47 bytes, the marker matches,
// the version byte is 1, the length field is at most kMaxTicketData and the total length is exact,
// and the HMAC matches, compared in constant time. For example, a 10-byte payload needs exactly
// 15+10+32 = 57 bytes.
std::optional<TicketContents> checkTicket(std::span<const uint8_t> ticket,
                                          std::span<const uint8_t> secret) {
    constexpr std::size_t kHeader = 4 + 1 + 8 + 2;
    constexpr std::size_t kMac = 32;
    if (secret.empty() || ticket.size() < kHeader + kMac ||
        std::memcmp(ticket.data(), kTicketMagic, 4) != 0 || ticket[4] != 1) {
        return std::nullopt;
    }
    // The data length sits in bytes 13 and 14, little-endian.
    const std::size_t dataLength = ticket[13] | (std::size_t{ticket[14]} << 8);
    if (dataLength > kMaxTicketData || ticket.size() != kHeader + dataLength + kMac) {
        return std::nullopt;
    }
    const auto signedPart = ticket.first(kHeader + dataLength);
    const std::vector<uint8_t> mac = hmac(secret, signedPart);
    if (mac.size() != kMac || CRYPTO_memcmp(mac.data(), ticket.data() + signedPart.size(), kMac)) {
        return std::nullopt;
    }
    TicketContents contents;
    // The user id is read from bytes 5 to 12, little-endian, mirroring appendLe in makeTicket.
    for (int i = 0; i < 8; ++i) contents.steamId |= uint64_t{ticket[5 + i]} << (8 * i);
    contents.data.assign(ticket.begin() + kHeader, ticket.begin() + kHeader + dataLength);
    return contents;
}

}  // namespace steamstub

using steamstub::Pending;
using steamstub::state;
using steamstub::State;

// ---- Steamworks entry points ----

bool SteamAPI_Init() {
    // Steps run in order: fault switch, folder choice, exclusive lock, store load, then the
    // working copies. Each failure after the lock closes the lock descriptor again.
    State& s = state();
    std::lock_guard lock(s.mutex);
    // A second Init during a session succeeds without reloading anything.
    if (s.running) return true;
    if (s.faults.initFails) {
        steamstub::logLine(s, 1, "start-up refused (the init-failure switch is on)");
        return false;
    }
    s.folder = steamstub::chosenFolder(s);
    if (s.folder.empty()) {
        steamstub::logLine(s, 1, "no store folder: set TD_STEAM_STORE, XDG_DATA_HOME or HOME");
        return false;
    }
    const std::string lockPath = s.folder + "/store.lock";
    std::error_code error;
    // The folder must exist before the lock file can be created in it; a failure here shows up as
    // the open failing.
    fs::create_directories(s.folder, error);
    s.lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a second process fail at once instead of waiting. The lock lasts as long as
    // the descriptor stays open, and Shutdown closes it.
    if (s.lockFd < 0 || ::flock(s.lockFd, LOCK_EX | LOCK_NB) != 0) {
        steamstub::logLine(
            s, 1,
            errno == EWOULDBLOCK
                ? "the store folder " + s.folder + " is in use by another process"
                : "cannot lock the store folder " + s.folder + ": " + std::strerror(errno));
        if (s.lockFd >= 0) ::close(s.lockFd);
        s.lockFd = -1;
        return false;
    }
    if (!steamstub::loadStore(s)) {
        ::close(s.lockFd);
        s.lockFd = -1;
        return false;
    }
    // The working copies start from the stored values, so anything set but not stored in an
    // earlier session is gone.
    s.achievements = s.store.achievements;
    s.stats = s.store.stats;
    s.achievedSinceStore.clear();
    s.ticket.clear();
    s.running = true;
    return true;
}

// Queued results and downloads are dropped undelivered. Registrations and settings stay for the
// next session.
void SteamAPI_Shutdown() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.running = false;
    if (s.lockFd >= 0) ::close(s.lockFd);
    s.lockFd = -1;
    // A result pending at Shutdown is never delivered, even though its binding remains in
    // callResults.
    s.pending.clear();
    s.downloaded.clear();
    s.ticket.clear();
    s.store = steamstub::Store{};
    s.achievements.clear();
    s.stats.clear();
}

// Runs in two phases. First, under the lock, items whose delay is over are taken out, and the rest
// stay with their delay lowered. Then each taken item is delivered with the lock released around
// each handler, so items queued by handlers wait for the next pass.
void SteamAPI_RunCallbacks() {
    State& s = state();
    std::deque<Pending> ready;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running) return;
        std::deque<Pending> waiting;
        for (Pending& item : s.pending) {
            // An item with delay 1 skips this pass and becomes ready on the next.
            if (item.delay > 0) {
                --item.delay;
                waiting.push_back(std::move(item));
            } else {
                ready.push_back(std::move(item));
            }
        }
        s.pending = std::move(waiting);
    }
    for (Pending& item : ready) {
        if (item.isCallResult) {
            CCallbackBase* target = nullptr;
            {
                std::lock_guard lock(s.mutex);
                // A Shutdown by an earlier handler stops delivery, and the rest of `ready` is
                // dropped.
                if (!s.running) return;
                const auto found =
                    std::find_if(s.callResults.begin(), s.callResults.end(),
                                 [&](const auto& binding) { return binding.first == item.call; });
                // A result that no handler bound is discarded together with its entries and
                // ticket.
                if (found == s.callResults.end()) continue;
                target = found->second;
                // The binding is removed and its flag cleared before Run, so the handler may bind
                // the same object to a new call.
                s.callResults.erase(found);
                target->m_nCallbackFlags &= ~CCallbackBase::k_ECallbackFlagsRegistered;
                if (item.entriesHandle != 0) {
                    // Entries are published before Run so the handler can read them by handle.
                    s.downloaded[item.entriesHandle] = {std::move(item.entries),
                                                        std::move(item.details)};
                }
                // A ticket is published only on delivery without I/O failure, and it replaces any
                // earlier ticket.
                if (!item.ioFailure && !item.ticket.empty()) s.ticket = std::move(item.ticket);
            }
            target->Run(item.payload.get(), item.ioFailure, item.call);
            std::lock_guard lock(s.mutex);
            // Once the handler returns, the entries are no longer readable.
            s.downloaded.erase(item.entriesHandle);
            continue;
        }
        // Targets are copied first, so registrations changed by a handler do not disturb this
        // loop.
        std::vector<CCallbackBase*> targets;
        {
            std::lock_guard lock(s.mutex);
            for (const auto& [id, callback] : s.callbacks) {
                if (id == item.callbackId) targets.push_back(callback);
            }
        }
        for (CCallbackBase* callback : targets) {
            {
                // An earlier handler may have unregistered this one or shut down.
                std::lock_guard lock(s.mutex);
                if (!s.running) return;
                const auto still = std::find(s.callbacks.begin(), s.callbacks.end(),
                                             std::pair{item.callbackId, callback});
                if (still == s.callbacks.end()) continue;
            }
            callback->Run(item.payload.get());
        }
    }
}

// Each accessor returns its interface only while a session runs.
ISteamClient* SteamClient() {
    return steamstub::whenRunning(&steamstub::clientInterface);
}
ISteamUser* SteamUser() {
    return steamstub::whenRunning(&steamstub::userInterface);
}
ISteamFriends* SteamFriends() {
    return steamstub::whenRunning(&steamstub::friendsInterface);
}
ISteamUtils* SteamUtils() {
    return steamstub::whenRunning(&steamstub::utilsInterface);
}
ISteamUserStats* SteamUserStats() {
    return steamstub::whenRunning(&steamstub::userStatsInterface);
}
ISteamRemoteStorage* SteamRemoteStorage() {
    return steamstub::whenRunning(&steamstub::remoteStorageInterface);
}

void SteamAPI_RegisterCallback(CCallbackBase* pCallback, int iCallback) {
    if (pCallback == nullptr) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Registering an object again moves it to the new id instead of adding a second registration.
    std::erase_if(s.callbacks, [&](const auto& binding) { return binding.second == pCallback; });
    pCallback->m_iCallback = iCallback;
    pCallback->m_nCallbackFlags |= CCallbackBase::k_ECallbackFlagsRegistered;
    s.callbacks.emplace_back(iCallback, pCallback);
}

void SteamAPI_UnregisterCallback(CCallbackBase* pCallback) {
    if (pCallback == nullptr) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.callbacks, [&](const auto& binding) { return binding.second == pCallback; });
    pCallback->m_nCallbackFlags &= ~CCallbackBase::k_ECallbackFlagsRegistered;
}

void SteamAPI_RegisterCallResult(CCallbackBase* pCallback, SteamAPICall_t hAPICall) {
    // Binding the invalid handle is ignored, so binding the result of a refused request does
    // nothing.
    if (pCallback == nullptr || hAPICall == k_uAPICallInvalid) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.callResults.emplace_back(hAPICall, pCallback);
    pCallback->m_nCallbackFlags |= CCallbackBase::k_ECallbackFlagsRegistered;
}

void SteamAPI_UnregisterCallResult(CCallbackBase* pCallback, SteamAPICall_t hAPICall) {
    if (pCallback == nullptr) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Removes only the pair matching both the call and the object.
    std::erase_if(s.callResults, [&](const auto& binding) {
        return binding.first == hAPICall && binding.second == pCallback;
    });
    pCallback->m_nCallbackFlags &= ~CCallbackBase::k_ECallbackFlagsRegistered;
}
