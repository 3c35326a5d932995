// The rollback core's own cost per frame. Two sessions run over a simulated
// link on a manual clock; the game's callbacks do nothing beyond what a
// rollback needs of them (hand out a buffer, re-enter the session), so the
// times are the library's. Only the measured side's frame is timed.
//
//   BM_FrameWithoutRollback: both sides see each other's inputs at once and
//     inputs never change, so no prediction fails. Target: <= 5 us.
//   BM_FrameWithDeepRollback: the peer's inputs arrive seven frames late and
//     alternate every frame, so every frame rolls back as deep as the
//     prediction barrier allows in a steady exchange (7 frames re-run).
//   BM_SyncRollback8: the synchronisation layer's rollback of exactly 8
//     frames (load, re-run through the callback, re-save). Target for a
//     frame with an 8-frame rollback: <= 20 us.
//   BM_EncodeInputMessage / BM_DecodeInputMessage: an input message carrying
//     nine frames of 4-byte inputs with a few changes each.
#include <chrono>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "online/rollback/Peer2PeerBackend.h"
#include "online/rollback/RollbackEnvironment.h"
#include "online/rollback/Sync.h"
#include "online/rollback/UdpMessage.h"
#include "tests/support/online/SimulatedLink.h"

namespace {

using namespace online;
using online::test::LinkConditions;
using online::test::SimulatedLink;

// A side whose callbacks cost nothing: one static state buffer, no machine.
class NullGame {
public:
    NullGame(DatagramTransport& transport, RollbackClock& clock, RollbackRandom& random, int player)
        : player_(player) {
        SessionCallbacks cb;
        cb.context = this;
        cb.beginGame = [](void*, const char*) { return true; };
        cb.saveState = [](void* c, uint8_t** buffer, int32_t* length, int32_t* checksum, int32_t) {
            auto* self = static_cast<NullGame*>(c);
            *buffer = self->buffer_;
            *length = sizeof self->buffer_;
            *checksum = 0;
            return true;
        };
        cb.loadState = [](void*, uint8_t*, int32_t) { return true; };
        cb.freeBuffer = [](void*, void*) {};
        cb.advanceFrame = [](void* c, int32_t) {
            auto* self = static_cast<NullGame*>(c);
            ++self->resimulated;
            self->session_->synchronizeInput(self->inputs_, sizeof self->inputs_, nullptr);
            self->session_->advanceFrame();
            return true;
        };
        cb.onEvent = [](void* c, SessionEvent* event) {
            auto* self = static_cast<NullGame*>(c);
            if (event->code == SessionEventCode::kRunning) self->running_ = true;
            return true;
        };
        session_ = std::make_unique<Peer2PeerBackend>(cb, 4, transport, clock, random);
        session_->addPlayer({16, PlayerType::kLocal, player_, 0}, &local_);
        PlayerHandle remote = 0;
        session_->addPlayer({16, PlayerType::kRemote, 3 - player_, SimulatedLink::kPeerKey},
                            &remote);
        session_->setFrameDelay(local_, 0);
        session_->setDisconnectTimeout(300000);
        session_->setDisconnectNotifyStart(5000);
    }

    // The host's frame step; true when the frame ran.
    bool frame(uint32_t input) {
        session_->idle(0);
        if (session_->addLocalInput(local_, &input, 4) != SessionResult::kOk) return false;
        session_->synchronizeInput(inputs_, sizeof inputs_, nullptr);
        session_->advanceFrame();
        session_->idle(0);
        return true;
    }

    Peer2PeerBackend& session() { return *session_; }
    bool running() const { return running_; }
    int64_t resimulated = 0;

private:
    int player_;
    PlayerHandle local_ = 0;
    std::unique_ptr<Peer2PeerBackend> session_;
    alignas(8) uint8_t buffer_[64] = {};
    uint32_t inputs_[2] = {};
    bool running_ = false;
};

struct Pair {
    ManualRollbackClock clock{10000};
    SimulatedLink link{clock, 1};
    SeededRollbackRandom randomA{1};
    SeededRollbackRandom randomB{2};
    NullGame a{link.end(0), clock, randomA, 1};
    NullGame b{link.end(1), clock, randomB, 2};

    void connect() {
        while (!(a.running() && b.running())) {
            clock.advance(1);
            a.session().idle(0);
            b.session().idle(0);
        }
    }
};

void BM_FrameWithoutRollback(benchmark::State& state) {
    Pair pair;
    pair.connect();
    int stalled = 0;
    for (auto _ : state) {
        pair.clock.advance(16);
        pair.b.frame(0);
        const auto start = std::chrono::steady_clock::now();
        if (!pair.a.frame(0)) ++stalled;
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["stalled"] = stalled;
    state.counters["rerun"] = static_cast<double>(pair.a.resimulated);
}
BENCHMARK(BM_FrameWithoutRollback)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FrameWithDeepRollback(benchmark::State& state) {
    Pair pair;
    // A hears B seven frames late; B hears A at once.
    LinkConditions late;
    late.latencyMs = 7 * 16;
    pair.link.setConditionsTowards(0, late);
    pair.connect();
    uint32_t frame = 0;
    int stalled = 0;
    // Settle into the steady state before timing.
    for (int i = 0; i < 64; ++i) {
        pair.clock.advance(16);
        pair.b.frame(frame & 1);
        pair.a.frame(0);
        ++frame;
    }
    const int before = pair.a.session().frameCount();
    const int64_t resimulatedBefore = pair.a.resimulated;
    for (auto _ : state) {
        pair.clock.advance(16);
        pair.b.frame(frame & 1);
        ++frame;
        const auto start = std::chrono::steady_clock::now();
        if (!pair.a.frame(0)) ++stalled;
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["stalled"] = stalled;
    const int frames = pair.a.session().frameCount() - before;
    state.counters["rerun_per_frame"] =
        frames > 0 ? static_cast<double>(pair.a.resimulated - resimulatedBefore) / frames : 0;
}
BENCHMARK(BM_FrameWithDeepRollback)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Sync alone, with both queues fed up to the current frame: each iteration
// rolls back 8 frames and runs them again.
void BM_SyncRollback8(benchmark::State& state) {
    struct Game {
        Sync* sync = nullptr;
        alignas(8) uint8_t buffer[64] = {};
        uint32_t inputs[2] = {};
        int64_t advances = 0;
    } game;
    ConnectStatus status[2];
    Sync sync(status);
    game.sync = &sync;
    Sync::Config config;
    config.callbacks.context = &game;
    config.callbacks.saveState = [](void* c, uint8_t** buffer, int32_t* length, int32_t*, int32_t) {
        *buffer = static_cast<Game*>(c)->buffer;
        *length = 64;
        return true;
    };
    config.callbacks.loadState = [](void*, uint8_t*, int32_t) { return true; };
    config.callbacks.freeBuffer = [](void*, void*) {};
    config.callbacks.advanceFrame = [](void* c, int32_t) {
        auto* g = static_cast<Game*>(c);
        ++g->advances;
        g->sync->inputsForFrame(g->inputs, sizeof g->inputs);
        g->sync->nextFrame();
        return true;
    };
    config.inputSize = 4;
    sync.init(config);
    for (int f = 0; f < 20; ++f) {
        uint32_t word = static_cast<uint32_t>(f);
        FrameInput local(-1, &word, 4);
        sync.queueLocalInput(0, local);
        FrameInput remote(f, &word, 4);
        sync.queueRemoteInput(1, remote);
        sync.setConfirmedFrame(f - 1);
        config.callbacks.advanceFrame(&game, 0);
    }
    const int target = sync.frameCount() - 8;
    game.advances = 0;
    for (auto _ : state) {
        sync.rollbackTo(target);
        benchmark::ClobberMemory();
    }
    state.counters["rerun_per_rollback"] =
        static_cast<double>(game.advances) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SyncRollback8)->Unit(benchmark::kMicrosecond);

UdpMessage nineFrameMessage() {
    UdpMessage m(MessageType::kInput);
    m.header.magic = 0x1234;
    m.input.peerConnectStatus = {20, 18, 0xFFFFFFFE, 0xFFFFFFFE};
    m.input.startFrame = 100;
    m.input.ackFrame = 99;
    m.input.inputSize = 4;
    BitWriter writer(m.input.bits.data(), UdpMessage::kMaxInputBits);
    uint32_t last = 0;
    for (int f = 0; f < 9; ++f) {
        const uint32_t word = (f % 3 == 0) ? last ^ 0x0103u : last;
        for (int i = 0; i < 32; ++i) {
            if (((word ^ last) >> i) & 1) {
                writer.write(true);
                writer.write((word >> i) & 1);
                writer.writeNumber(i, 8);
            }
        }
        writer.write(false);
        last = word;
    }
    m.input.numBits = static_cast<uint16_t>(writer.position());
    return m;
}

void BM_EncodeInputMessage(benchmark::State& state) {
    const UdpMessage m = nineFrameMessage();
    uint8_t out[UdpMessage::kMaxSize];
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeMessage(m, out, sizeof out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EncodeInputMessage);

void BM_DecodeInputMessage(benchmark::State& state) {
    const UdpMessage m = nineFrameMessage();
    uint8_t bytes[UdpMessage::kMaxSize];
    const int length = encodeMessage(m, bytes, sizeof bytes);
    UdpMessage decoded;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeMessage(bytes, length, decoded));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DecodeInputMessage);

}  // namespace
