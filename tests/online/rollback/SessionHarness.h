// A small deterministic machine driven by a rollback session the way the
// netplay host drives it, for the session and simulation tests.
//
// The machine's state is a frame counter and a hash of every input it ran;
// its saved state carries that hash as the checksum, and each save records
// the checksum of the frame, so tests can compare both sides frame by frame.
// Like the host, it keeps ten state buffers and refuses an eleventh.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "online/rollback/Peer2PeerBackend.h"
#include "online/rollback/RollbackEnvironment.h"

namespace online::test {

struct MachineState {
    uint32_t frame = 0;
    uint32_t hash = 0x12345678;

    void step(uint32_t p1, uint32_t p2) {
        hash = (hash ^ p1) * 0x01000193u;
        hash = (hash ^ (p2 + 0x9E3779B9u)) * 0x01000193u;
        hash ^= hash >> 15;
        ++frame;
    }
    int32_t checksum() const { return static_cast<int32_t>(hash ^ (frame * 0x85EBCA6Bu)); }
};

class TestPeer {
public:
    static constexpr int kSlots = 10;
    static constexpr uint32_t kPeerKey = 2;

    TestPeer(DatagramTransport& transport, RollbackClock& clock, RollbackRandom& random,
             int playerNumber)
        : playerNumber_(playerNumber) {
        session_ = std::make_unique<Peer2PeerBackend>(callbacks(), 4, transport, clock, random);
    }

    ~TestPeer() { session_.reset(); }  // the session returns its buffers first

    // The host's start: local player, remote player, delay 0, 300 s / 5 s.
    void start(int32_t frameDelay = 0) {
        PlayerRecord local{16, PlayerType::kLocal, playerNumber_, 0};
        PlayerRecord remote{16, PlayerType::kRemote, 3 - playerNumber_, kPeerKey};
        session_->addPlayer(local, &localHandle_);
        session_->addPlayer(remote, &remoteHandle_);
        session_->setFrameDelay(localHandle_, frameDelay);
        session_->setDisconnectTimeout(300000);
        session_->setDisconnectNotifyStart(5000);
    }

    // One pass of the host's frame step; true when a frame ran.
    bool frame(uint32_t localInput) {
        session_->idle(0);
        if (waitFrames_ > 0) {
            --waitFrames_;
            ++timeSyncWaits;
            return false;
        }
        const SessionResult added = session_->addLocalInput(localHandle_, &localInput, 4);
        if (added != SessionResult::kOk) {
            if (added == SessionResult::kPredictionThreshold) ++stalls;
            return false;
        }
        localInputs.push_back(localInput);
        if (!runOneFrame()) return false;
        session_->idle(0);
        return true;
    }

    Peer2PeerBackend& session() { return *session_; }
    PlayerHandle localHandle() const { return localHandle_; }
    PlayerHandle remoteHandle() const { return remoteHandle_; }
    const MachineState& state() const { return state_; }
    const std::vector<SessionEvent>& events() const { return events_; }
    int count(SessionEventCode code) const {
        return static_cast<int>(std::count_if(
            events_.begin(), events_.end(), [&](const SessionEvent& e) { return e.code == code; }));
    }
    bool running() const { return count(SessionEventCode::kRunning) > 0; }
    // Checksum of the last save of each frame (-1: never saved).
    const std::vector<int64_t>& checksums() const { return checksums_; }
    // The inputs each frame actually ran with, last run wins.
    const std::vector<std::array<uint32_t, 2>>& inputsRun() const { return inputsRun_; }
    int slotsInUse() const {
        return static_cast<int>(std::count(inUse_.begin(), inUse_.end(), true));
    }
    void setTimeSyncWaits(bool obey) { obeyTimeSync_ = obey; }

    int stalls = 0;
    int rollbacks = 0;
    int resimulatedFrames = 0;
    int maxRollbackDepth = 0;
    int timeSyncWaits = 0;
    int timeSyncEvents = 0;
    int refusedSaves = 0;
    bool refuseLoads = false;  // the machine refuses every state it is given
    int lastDisconnectFlags = 0;
    std::vector<int> timeSyncFrames;    // frame count at each time-sync event
    std::vector<uint32_t> localInputs;  // accepted local inputs, one per frame

private:
    SessionCallbacks callbacks() {
        SessionCallbacks cb;
        cb.context = this;
        cb.beginGame = [](void*, const char*) { return true; };
        cb.saveState = [](void* c, uint8_t** buffer, int32_t* length, int32_t* checksum,
                          int32_t frame) { return self(c).save(buffer, length, checksum, frame); };
        cb.loadState = [](void* c, uint8_t* buffer, int32_t length) {
            return self(c).load(buffer, length);
        };
        cb.logState = [](void*, const char*, uint8_t*, int32_t) { return true; };
        cb.freeBuffer = [](void* c, void* buffer) { self(c).free(buffer); };
        cb.advanceFrame = [](void* c, int32_t) {
            TestPeer& peer = self(c);
            ++peer.resimulatedFrames;
            peer.runOneFrame();
            return true;
        };
        cb.onEvent = [](void* c, SessionEvent* event) {
            self(c).onEvent(*event);
            return true;
        };
        return cb;
    }
    static TestPeer& self(void* c) { return *static_cast<TestPeer*>(c); }

    bool runOneFrame() {
        uint32_t inputs[2] = {0, 0};
        int32_t flags = 0;
        if (session_->synchronizeInput(inputs, sizeof inputs, &flags) != SessionResult::kOk) {
            return false;
        }
        lastDisconnectFlags = flags;
        const uint32_t frame = state_.frame;
        if (inputsRun_.size() <= frame) inputsRun_.resize(frame + 1);
        inputsRun_[frame] = {inputs[0], inputs[1]};
        state_.step(inputs[0], inputs[1]);
        session_->advanceFrame();
        return true;
    }

    bool save(uint8_t** buffer, int32_t* length, int32_t* checksum, int32_t frame) {
        for (int i = 0; i < kSlots; ++i) {
            if (inUse_[i]) continue;
            inUse_[i] = true;
            std::memcpy(slots_[i].data(), &state_, sizeof state_);
            *buffer = slots_[i].data();
            *length = sizeof state_;
            *checksum = state_.checksum();
            if (frame >= 0) {
                if (checksums_.size() <= static_cast<size_t>(frame)) {
                    checksums_.resize(static_cast<size_t>(frame) + 1, -1);
                }
                checksums_[static_cast<size_t>(frame)] = state_.checksum();
            }
            return true;
        }
        ++refusedSaves;
        return false;
    }

    bool load(uint8_t* buffer, int32_t length) {
        if (refuseLoads || length != sizeof state_) return false;
        MachineState loaded;
        std::memcpy(&loaded, buffer, sizeof loaded);
        const int depth = static_cast<int>(state_.frame) - static_cast<int>(loaded.frame);
        maxRollbackDepth = std::max(maxRollbackDepth, depth);
        ++rollbacks;
        state_ = loaded;
        return true;
    }

    void free(void* buffer) {
        for (int i = 0; i < kSlots; ++i) {
            if (slots_[i].data() == buffer) inUse_[i] = false;
        }
    }

    void onEvent(const SessionEvent& event) {
        events_.push_back(event);
        if (event.code == SessionEventCode::kTimeSync) {
            ++timeSyncEvents;
            timeSyncFrames.push_back(session_->frameCount());
            if (obeyTimeSync_) waitFrames_ = event.u.timeSync.framesAhead - 1;
        }
    }

    int playerNumber_;
    PlayerHandle localHandle_ = 0;
    PlayerHandle remoteHandle_ = 0;
    std::unique_ptr<Peer2PeerBackend> session_;
    MachineState state_;
    std::array<std::array<uint8_t, sizeof(MachineState)>, kSlots> slots_{};
    std::array<bool, kSlots> inUse_{};
    std::vector<int64_t> checksums_;
    std::vector<std::array<uint32_t, 2>> inputsRun_;
    std::vector<SessionEvent> events_;
    int waitFrames_ = 0;
    bool obeyTimeSync_ = true;
};

}  // namespace online::test
