// Costs the runtime adds to every emulated frame (a frame lasts 17.5 ms).
#include <algorithm>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/FrameBuffer.h"

namespace {

// A board that does no emulation: what remains is the runtime's own work.
class NullBoard : public emu::Board {
public:
    int gameCode() const override { return 0; }
    bool isRunning() const override { return true; }
    const std::string& bootError() const override { return error; }
    void applyStartOptions(const emu::BoardStartOptions&) override {}
    void setHdMusic(bool) override {}
    void setTopScore(int) override {}
    void fillHud(emu::HudSnapshot&) const override {}
    // The input word is returned unchanged, so the host's filtering step costs only the virtual
    // call.
    uint32_t filterInput(uint32_t word, int, const emu::InputFilterContext&) const override {
        return word;
    }
    int screenWidth(int) override { return 320; }
    void boot(const char*, int) override {}
    void shutdown() override {}
    void setPlayerInputs(int, uint32_t) override {}
    void runFrame(bool, int, int) override {}
    // Copies the whole 320 x 240 array (153600 bytes) whatever the int argument is, so the
    // destination must hold at least that much.
    void copyScreen(uint16_t* destination, int) override {
        std::memcpy(destination, screen, sizeof screen);
    }
    void startStage(int, int, int, int) override {}
    bool loadState(const uint8_t*, int, int, int) override { return true; }
    // Reports a saved size of zero and success, so a state save through this board produces an
    // empty state.
    bool saveState(uint8_t*, int* size, int, int) override {
        *size = 0;
        return true;
    }
    void loadFrameCounter(const uint8_t**) override {}
    void saveFrameCounter(uint8_t**) override {}
    uint16_t screen[320 * 240] = {};
    std::string error;
};

// The width comes from the benchmark argument, 256 or 320; each iteration fills every element of
// the buffer through write, then touches one element through read.
void BM_FrameBufferWriteRead(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    emu::FrameBuffer<uint16_t> fb(1);
    fb.allocate(width, 240);
    uint16_t value = 0;
    for (auto _ : state) {
        // The pre-increment gives each pass a new fill value, so no two consecutive writes store
        // the same contents.
        fb.write([&](uint16_t* p) { std::fill(p, p + fb.elementCount(), ++value); });
        fb.read([](const uint16_t* p) { benchmark::DoNotOptimize(p[0]); });
    }
    // Bytes are counted as width x 240 x 2 per iteration, e.g. 320 x 240 x 2 = 153600 bytes for
    // the wider case.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * 240 * 2);
}
BENCHMARK(BM_FrameBufferWriteRead)->Arg(256)->Arg(320);

// Each iteration posts one freshly allocated NoopCmd and pops it at once, so the queue never holds
// more than one command and the allocation is part of the measured cost.
void BM_CommandPostPop(benchmark::State& state) {
    emu::EmuCommandQueue queue;
    for (auto _ : state) {
        queue.post(std::make_unique<emu::NoopCmd>());
        queue.pop();
    }
}
BENCHMARK(BM_CommandPostPop);

// The host is built with its thread flag set to false, and the boot command is executed directly
// on it rather than posted, so runFrame runs on the benchmark thread after beginSession and
// startGame.
void BM_HostRunFrame(benchmark::State& state) {
    emu::EmuCommandQueue commands;
    emu::EmuEventQueue events;
    emu::OfflineNetplayHost netplay(&events);
    emu::OfflineZentraManager zentra;
    emu::PeerLink link;
    emu::OnlineServices online{&netplay, &zentra, &link, nullptr};
    emu::EmulatorHost host({&commands, &events, &online, false});
    NullBoard board;
    emu::EmulatorBootCmd(&board, "tarvek3").execute(host);
    host.beginSession();
    host.startGame(1, 0, -1, 0);
    for (auto _ : state) benchmark::DoNotOptimize(host.runFrame(true));
}
BENCHMARK(BM_HostRunFrame);

}  // namespace
