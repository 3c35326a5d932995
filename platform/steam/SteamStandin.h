// Settings and test switches of the Steamworks stand-in (steam_api.h).
//
// The store: a folder holding "store.json" (user, friends and known users,
// cloud index, achievements, stats, leaderboards), "cloud/" (one file per
// cloud file) and "ticket_secret" (the per-store key that signs application
// tickets; created on first use, mode 0600, never logged). Every change is
// written through atomicfile::writeFile, so a process killed at any moment
// leaves the old or the new store. A damaged store.json is logged and moved
// aside whole to "store.json.damaged": a record with a missing, mistyped or
// out-of-bound field is left out (each one named in the log) and every other
// record is kept; a file that cannot be read at all (not JSON, another
// version, too large) gives an empty store. Whatever the store accepts it
// writes back so that it loads again (SteamStore.h).
//
// One process at a time uses a folder: SteamAPI_Init takes a lock on
// "store.lock" and answers false (with a warning) while another process holds it.
//
// The folder is, in order: the one given to setStoreFolder, the environment
// variable TD_STEAM_STORE, "$XDG_DATA_HOME/TarvekDoravev/steam" (XDG_DATA_HOME
// defaulting to ~/.local/share). SteamAPI_Init reads it; changes between Init
// and Shutdown apply from the next Init.
//
// Everything here may be called before SteamAPI_Init; the switches that change
// the store (setUser, addUser, addLeaderboardEntry, ...) need a running
// stand-in and return false otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/steam/steam_api.h"

namespace steamstub {

// Store folder; an empty text returns to the default.
void setStoreFolder(const std::string& folder);
std::string storeFolder();

// The signed-in user. A new store makes a user with a random id and the
// login name as persona name.
bool setUser(uint64_t steamId, const std::string& personaName);
// A user the store knows by name (for leaderboard entries), a friend or not.
bool addUser(uint64_t steamId, const std::string& personaName, bool isFriend);
// Enters `score` for `user` on the board `name` (created when missing),
// replacing the user's earlier entry.
bool addLeaderboardEntry(const std::string& name, uint64_t user, int32_t score);

// Cloud settings kept in the store (both enabled, 16 MiB quota on a new store).
bool setCloudEnabled(bool forAccount, bool forApp);
bool setCloudQuota(uint64_t totalBytes);
// Sets a cloud file's timestamp (seconds since 1970).
bool setCloudFileTimestamp(const std::string& name, int64_t timestamp);

// Clock of cloud timestamps (seconds since 1970); null returns to the system clock.
void setClock(int64_t (*now)());

// Whether FindLeaderboard creates a board it does not know (on by default:
// the game's boards exist as if the application defined them).
void setCreateBoardsOnFind(bool create);

// Last ISteamUtils::SetOverlayNotificationPosition (-1 before any).
int overlayNotificationPosition();

// Fault injection; cleared by resetFaults (and not by Shutdown).
struct Faults {
    bool initFails = false;                   // SteamAPI_Init answers false
    bool callResultIoFailure = false;         // call results started now arrive with bIOFailure
    bool quotaFull = false;                   // GetQuota reports 0 available; FileWrite fails
    std::vector<std::string> boardsNotFound;  // FindLeaderboard answers not found
    int resultDelay = 0;                 // results started now wait this many extra RunCallbacks
    EResult ticketResult = k_EResultOK;  // the answer to RequestEncryptedAppTicket
};
void setFaults(const Faults& faults);
Faults faults();
void resetFaults();

// Queues a callback record (GameLobbyJoinRequested_t, GameOverlayActivated_t)
// as Steam would on a user action; delivered by the next RunCallbacks.
void postLobbyJoinRequest(uint64_t lobby, uint64_t fromFriend);
void postOverlayActivated(bool active);

// Application tickets: "TDT1", format version 1, user id (8 bytes, little
// endian), data length (2 bytes) and data, then HMAC-SHA256 of all that with
// the store's ticket secret. The same user, data and secret give the same
// ticket. The loopback web-service fixture (tests/support/https) accepts a
// ticket that checkTicket accepts with the secret of the store folder.
struct TicketContents {
    uint64_t steamId = 0;
    std::vector<uint8_t> data;
};
// The store's ticket secret (created when missing); empty when it cannot be
// read or created.
std::vector<uint8_t> ticketSecret(const std::string& folder);
std::optional<TicketContents> checkTicket(std::span<const uint8_t> ticket,
                                          std::span<const uint8_t> secret);

}  // namespace steamstub
