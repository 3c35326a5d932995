// A board driver for the runtime's and the shell's tests and benchmarks: a
// tiny machine (a frame counter and a few bytes of RAM) that records the calls
// the runtime makes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Emulator/runtime/Board.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeClock.h"
#include "Emulator/runtime/StateStream.h"

namespace emu::test {

class FakeDriver : public Board {
public:
    static constexpr int kRamSize = 13;  // an odd size, so the RAM block is padded

    explicit FakeDriver(int width = 256) : width_(width) {}
    ~FakeDriver() override { ++destroyed(); }

    // How many fake boards have been destroyed in this process.
    static std::atomic<int>& destroyed() {
        static std::atomic<int> count{0};
        return count;
    }

    int screenWidth(int) override { return width_; }

    void boot(const char* gameName, int sampleRate) override {
        bootedName = gameName;
        bootSampleRate = sampleRate;
        ++boots;
        running = true;
    }
    void shutdown() override {
        ++shutdowns;
        running = false;
    }
    void onReboot() override { ++reboots; }
    void onPause() override { ++pauses; }
    void onStop() override { ++stops; }
    void startAudio() override { ++audioStarts; }
    void stopAudio() override { ++audioStops; }
    void onFrameLoopExit() override { ++loopExits; }
    void setPlayerInputs(int player, uint32_t word) override {
        if (player == 1 || player == 2) playerInputs[player - 1] = word;
    }
    void runFrame(bool render, int, int) override {
        if (throwInFrame) {
            ++throws;
            throw std::runtime_error("frame fault");
        }
        ++frames;
        if (render) ++renderedFrames;
        if (watchedHost != nullptr && watchedHost->resimulating()) ++resimulatedFrames;
        ram[0] = static_cast<uint8_t>(frames.load());
    }
    void copyScreen(uint16_t* destination, int) override {
        const std::size_t n = static_cast<std::size_t>(width_) * kScreenHeight;
        for (std::size_t i = 0; i < n; ++i) destination[i] = screenValue;
    }
    void startStage(int stage, int p1, int p2, int difficulty) override {
        lastStage = stage;
        lastChoices[0] = p1;
        lastChoices[1] = p2;
        lastDifficulty = difficulty;
        ++stageStarts;
    }

    // The machine: frame counter, then the RAM block padded to 4 bytes.
    bool saveState(uint8_t* data, int* size, int, int) override {
        StateStreamWriter w(data, kMaxStateSize);
        w.u32(machineCounter);
        const uint8_t* block = *w.cursor();
        w.bytes(ram, sizeof ram);
        w.endBlock(block);
        *size = static_cast<int>(w.used());
        return w.ok();
    }
    bool loadState(const uint8_t* data, int size, int, int) override {
        if (size != savedSize()) return false;  // this board's exact length
        StateStreamReader r(data, static_cast<std::size_t>(size));
        const uint32_t counter = r.u32();
        const uint8_t* block = *r.cursor();
        uint8_t newRam[kRamSize];
        r.bytes(newRam, sizeof newRam);
        r.endBlock(block);
        if (!r.atEnd()) return false;
        machineCounter = counter;
        std::memcpy(ram, newRam, sizeof ram);
        return true;
    }
    void loadFrameCounter(const uint8_t** cursor) override {
        machineCounter = readFrameCounter(cursor);
    }
    void saveFrameCounter(uint8_t** cursor) override { appendFrameCounter(cursor, machineCounter); }

    static int savedSize() { return 4 + ((kRamSize + 3) & ~3); }

    // The board surface: records what the shell asks; the HUD shows the frame
    // count as its timer; inputRule (when set) is the input filter.
    int gameCode() const override { return code; }
    bool isRunning() const override { return running; }
    const std::string& bootError() const override { return noError; }
    void applyStartOptions(const BoardStartOptions& options) override {
        startOptions = options;
        ++startOptionCalls;
    }
    void setHdMusic(bool on) override { hdMusic = on; }
    void setTopScore(int score) override { topScore = score; }
    void fillHud(HudSnapshot& snapshot) const override {
        snapshot.gameCode = code;
        snapshot.timer = frames.load();
    }
    uint32_t filterInput(uint32_t word, int player,
                         const InputFilterContext& context) const override {
        return inputRule ? inputRule(word, player, context) : word;
    }

    int width_;
    std::string bootedName;
    int bootSampleRate = 0;
    std::atomic<int> boots{0}, shutdowns{0}, reboots{0}, pauses{0}, stops{0};
    std::atomic<int> audioStarts{0}, audioStops{0}, loopExits{0};
    std::atomic<int> frames{0}, renderedFrames{0}, stageStarts{0}, throws{0};
    // Frames run while this host said it was re-simulating (none watched: 0).
    const EmulatorHost* watchedHost = nullptr;
    std::atomic<int> resimulatedFrames{0};
    std::atomic<bool> throwInFrame{false};
    uint32_t playerInputs[2] = {0, 0};
    uint16_t screenValue = 0x1234;
    int lastStage = 0, lastChoices[2] = {0, 0}, lastDifficulty = 0;
    uint32_t machineCounter = 0;
    uint8_t ram[kRamSize] = {};
    int code = 0;
    bool running = false;
    std::string noError;
    BoardStartOptions startOptions;
    int startOptionCalls = 0;
    bool hdMusic = false;
    int topScore = -1;
    std::function<uint32_t(uint32_t, int, const InputFilterContext&)> inputRule;
};

// A clock that moves only when told to (or when something sleeps on it).
class ManualClock : public RuntimeClock {
public:
    double nowSeconds() override { return now; }
    void sleepMilliseconds(int ms) override {
        sleeps.push_back(ms);
        now += ms / 1000.0;
    }
    double now = 1000.0;
    std::vector<int> sleeps;
};

// Installs a clock for the lifetime of a test.
class ScopedClock {
public:
    explicit ScopedClock(RuntimeClock& c) { setRuntimeClock(&c); }
    ~ScopedClock() { setRuntimeClock(nullptr); }
};

}  // namespace emu::test
