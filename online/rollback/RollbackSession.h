// The rollback session as the netplay host sees it: the abstract session
// interface, its result codes, the player record, the seven callbacks through
// which the session saves, loads and re-runs the machine, and the events it
// delivers. Every operation reports through a SessionResult; none throws.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace online {

enum class SessionResult : int32_t {
    kOk = 0,
    kInvalidPlayerHandle = 2,
    kPlayerOutOfRange = 3,
    kPredictionThreshold = 4,
    kUnsupported = 5,
    kNotSynchronized = 6,
    kInRollback = 7,
    kPlayerDisconnected = 9,
};

using PlayerHandle = int32_t;

enum class PlayerType : int32_t { kLocal = 0, kRemote = 1 };

struct PlayerRecord {
    int32_t size = sizeof(PlayerRecord);  // always 16
    PlayerType type = PlayerType::kLocal;
    int32_t playerNumber = 1;  // 1 or 2
    uint32_t peerKey = 0;      // remote players: the key their datagrams arrive under
};
static_assert(sizeof(PlayerRecord) == 16);

enum class SessionEventCode : int32_t {
    kConnectedToPeer = 1000,
    kSynchronizingWithPeer = 1001,
    kSynchronizedWithPeer = 1002,
    kRunning = 1003,
    kDisconnectedFromPeer = 1004,
    kTimeSync = 1005,
    kConnectionInterrupted = 1006,
    kConnectionResumed = 1007,
    // A rollback could not load the state of the frame it had to go back to:
    // the machine no longer follows the session, which refuses further input.
    kStateLoadFailed = 1008,
};

struct SessionEvent {
    SessionEventCode code;
    union {
        struct {
            PlayerHandle player;
        } connected;
        struct {
            PlayerHandle player;
            int32_t count;
            int32_t total;
        } synchronizing;
        struct {
            PlayerHandle player;
        } synchronized;
        struct {
            PlayerHandle player;
        } disconnected;
        struct {
            int32_t framesAhead;
        } timeSync;
        struct {
            PlayerHandle player;
            int32_t disconnectTimeout;
        } connectionInterrupted;
        struct {
            PlayerHandle player;
        } connectionResumed;
        struct {
            int32_t frame;
        } stateLoadFailed;
    } u;
};

// The callbacks of the host, in their fixed order. Each receives the context
// pointer given with them, so that several sessions (one per machine) can live
// in one process.
struct SessionCallbacks {
    bool (*beginGame)(void* context, const char* game) = nullptr;
    // Saves the machine: the callee hands out a buffer it owns, its length and
    // an optional checksum for this frame.
    bool (*saveState)(void* context, uint8_t** buffer, int32_t* length, int32_t* checksum,
                      int32_t frame) = nullptr;
    bool (*loadState)(void* context, uint8_t* buffer, int32_t length) = nullptr;
    bool (*logState)(void* context, const char* name, uint8_t* buffer, int32_t length) = nullptr;
    // Returns a buffer handed out by saveState.
    void (*freeBuffer)(void* context, void* buffer) = nullptr;
    // Runs one frame during a rollback (flags are always 0).
    bool (*advanceFrame)(void* context, int32_t flags) = nullptr;
    bool (*onEvent)(void* context, SessionEvent* event) = nullptr;
    void* context = nullptr;
};

// bit 0: disconnected; bits 1..31: the last frame of that queue (signed;
// -1 none), so the initial word is 0xFFFFFFFE.
struct ConnectStatus {
    bool disconnected = false;
    int32_t lastFrame = -1;

    uint32_t toWire() const {
        return (static_cast<uint32_t>(lastFrame) << 1) | (disconnected ? 1u : 0u);
    }
    static ConnectStatus fromWire(uint32_t word) {
        return {(word & 1u) != 0, static_cast<int32_t>(word) >> 1};
    }
};

struct NetworkStats {
    int32_t sendQueueLength = 0;
    int32_t receiveQueueLength = 0;
    int32_t ping = 0;
    int32_t kbpsSent = 0;
    int32_t localFramesBehind = 0;
    int32_t remoteFramesBehind = 0;
};

class RollbackSession {
public:
    virtual ~RollbackSession() = default;
    virtual SessionResult idle(int32_t timeoutMs);
    virtual SessionResult addPlayer(const PlayerRecord& player, PlayerHandle* handle) = 0;
    virtual SessionResult addLocalInput(PlayerHandle player, const void* values, int32_t size) = 0;
    virtual SessionResult synchronizeInput(void* values, int32_t size,
                                           int32_t* disconnectFlags) = 0;
    virtual SessionResult advanceFrame();
    virtual SessionResult chat(const char* text);
    virtual SessionResult disconnectPlayer(PlayerHandle player);
    virtual SessionResult getNetworkStats(NetworkStats* stats, PlayerHandle player);
    virtual SessionResult logv(const char* format, va_list args);
    virtual SessionResult setFrameDelay(PlayerHandle player, int32_t frames);
    virtual SessionResult setDisconnectTimeout(int32_t ms);
    virtual SessionResult setDisconnectNotifyStart(int32_t ms);
};

}  // namespace online
