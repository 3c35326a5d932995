#include "Emulator/runtime/EmulatorHost.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "Emulator/runtime/EmulatorSettings.h"
#include "Emulator/runtime/EmulatorThread.h"
#include "Emulator/runtime/RuntimeClock.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

namespace fs = std::filesystem;

// --- Combo filter ---------------------------------------------------------------

uint32_t ComboButtonFilter::filterWord(uint32_t word, uint8_t ramByte) {
    const bool a = (word & kButtonA) != 0;
    const bool b = (word & kButtonB) != 0;
    const bool c = (word & kButtonC) != 0;
    const bool armed = ramByte == 0x80;
    if (a && b) return armed ? ((word | kButtonB | kButtonC) & ~kButtonA) : word;
    if (b && c) return armed ? ((word | kButtonA | kButtonB) & ~kButtonC) : word;
    if (armed) return word;
    if (a) return (word & ~kButtonA) | kButtonC;
    if (c) return (word & ~kButtonC) | kButtonA;
    return word;
}

uint32_t ComboButtonFilter::apply(uint32_t word, int playerIndex, const GameConfigView& config,
                                  int localPlayerNumber, const uint8_t* mainWorkRam) const {
    if (config.currentGame != kGameCode2) return word;
    int index = playerIndex;
    if (config.mode != kGameModeLocalTwoPlayers) index = localPlayerNumber - 1;
    if (index < 0 || index > 1) return word;
    if (enabled[index].load() == 0) return word;
    if (mainWorkRam == nullptr) return word;  // game 2 not booted: nothing to compare with
    const uint8_t ramByte = mainWorkRam[index == 0 ? kRamOffsetPlayer1 : kRamOffsetPlayer2];
    return filterWord(word, ramByte);
}

// --- Construction -----------------------------------------------------------------

EmulatorHost& EmulatorHost::getInstance() {
    // Never destroyed: its thread runs until the process ends.
    static EmulatorHost* host = new EmulatorHost();
    return *host;
}

EmulatorHost::EmulatorHost() : EmulatorHost(Options{}) {}

EmulatorHost::EmulatorHost(const Options& options)
    : commands_(options.commands != nullptr ? options.commands : &EmuCommandQueue::instance()),
      events_(options.events != nullptr ? options.events : &EmuEventQueue::instance()),
      online_(options.online != nullptr ? options.online : &OnlineServices::instance()),
      frameBuffer_(std::make_unique<FrameBuffer<uint16_t>>(1)) {
    EmulatorSettings::instance().init();
    if (options.startThread) thread_ = std::thread([this] { emulatorThreadMain(*this); });
}

EmulatorHost::~EmulatorHost() {
    if (thread_.joinable()) {
        threadStop_.store(true);
        commands_->wakeAll();
        thread_.join();
    }
}

void EmulatorHost::setGameConfigSource(std::function<GameConfigView()> source) {
    std::lock_guard<std::mutex> lock(configMutex_);
    gameConfigSource_ = std::move(source);
}

// --- Session ------------------------------------------------------------------------

void EmulatorHost::bootDriver(const char* gameName) {
    EmulatorBase* d = driver();
    if (d == nullptr) {
        runtimeLog("EmulatorHost: boot without a driver");
        return;
    }
    gamePhase_.store(0);
    d->boot(gameName, EmulatorSettings::instance().sampleRate);
    const double now = runtimeClock().nowSeconds();
    if (!haveFirstBoot_) {
        haveFirstBoot_ = true;
        firstBootSeconds_ = now;
    } else if (now - firstBootSeconds_ >= 5.0) {
        d->onReboot();
    }
    booted_.store(true);
    if (EmulatorPresentation* p = presentation_.load()) p->onBootDriver(*this);
}

bool EmulatorHost::beginSession() {
    if (!netplay().checkRunning()) return false;
    EmulatorBase* d = driver();
    if (frameBuffer_->isAllocated()) {
        frameBuffer_->reset();
    } else if (d != nullptr) {
        frameBuffer_->allocate(d->screenWidth(0), d->screenHeight(0));
    }
    frameCounter_.store(0);
    clearFrameCallbacks();
    awaitingStart_.store(false);
    if (EmulatorPresentation* p = presentation_.load()) p->onBeginSession(*this);
    events_->post(new EmulatorStartEvent());
    if (netplay().hasSession()) netplay().sendStarted();
    return true;
}

void EmulatorHost::startGame(int stage, int player1Choice, int player2Choice, int difficulty) {
    mode_.store(kModeGame);
    if (EmulatorBase* d = driver()) d->startStage(stage, player1Choice, player2Choice, difficulty);
    stopped_.store(false);
    resume();
}

void EmulatorHost::gatherInputs() {
    bool any = false;
    for (int p = 0; p < 2; ++p) {
        effectiveInputs_[p] = inputWords_[p].load();
        analogInputs_[p] = 0;
        if (effectiveInputs_[p] != 0) any = true;
    }
    if (any) {
        padSeen_.store(true);
        if (mode_.load() == kModeIntro) {
            setFrameCallback(frameCounter_.load() + 10, [](EmulatorHost& h) { h.endIntro(); });
            userEnded_.store(true);
        }
    }
    GameConfigView config;
    {
        std::lock_guard<std::mutex> lock(configMutex_);
        if (gameConfigSource_) config = gameConfigSource_();
    }
    const int localPlayer = netplay().localPlayerNumber();
    const uint8_t* ram = comboWorkRam_.load();
    for (int p = 0; p < 2; ++p)
        effectiveInputs_[p] = combo_.apply(effectiveInputs_[p], p, config, localPlayer, ram);
    if (EmulatorBase* d = driver()) {
        d->setLocalInputWord(&effectiveInputs_[0]);
        d->setLocalAnalogInput(&analogInputs_[0]);
    }
}

void EmulatorHost::applySynchronizedInputs(const uint8_t records[8]) {
    EmulatorBase* d = driver();
    if (d == nullptr) return;
    for (int player = 1; player <= 2; ++player) {
        const uint8_t* r = records + 4 * (player - 1);
        const uint32_t word = static_cast<uint32_t>(r[0]) | (static_cast<uint32_t>(r[1]) << 8) |
                              (static_cast<uint32_t>(r[2]) << 16) |
                              (static_cast<uint32_t>(r[3]) << 24);
        d->setPlayerInputs(player, word);
        d->setPointer(player, 0, 0);
    }
}

bool EmulatorHost::runFrame(bool render) {
    EmulatorBase* d = driver();
    if (d == nullptr) return false;
    const int mode = mode_.load();
    if (mode == kModeGame) {
        inputRecordSize_ = 4;
        netplay().idle();
        if (!netplay().isMatchRunning()) return false;
        if (waitFrames_.load() > 0) {
            waitFrames_.fetch_sub(1);
            return false;
        }
        gatherInputs();
        uint8_t local[8];
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < 4; ++i)
                local[4 * p + i] = static_cast<uint8_t>(effectiveInputs_[p] >> (8 * i));
        if (!netplay().addLocalInput(local, 0)) return false;
        if (!netplay().addLocalInput(local + 4, 1)) return false;
        uint8_t synced[8] = {};
        if (!netplay().synchronizeInput(synced)) return false;
        applySynchronizedInputs(synced);
    } else if (mode == kModeIntro) {
        gatherInputs();
    }
    d->runFrame(render, 0, 0);
    if (render) frameBuffer_->write([d](uint16_t* pixels) { d->copyScreen(pixels, 0); });
    const int frame = frameCounter_.fetch_add(1) + 1;
    if (mode == kModeGame) {
        if (netplay().hasSession()) netplay().advanceSessionFrame();
        netplay().idle();
    }
    FrameCallback due;
    {
        std::lock_guard<std::mutex> lock(callbacksMutex_);
        auto it = frameCallbacks_.find(frame);
        if (it != frameCallbacks_.end()) {
            due = std::move(it->second);
            frameCallbacks_.erase(it);
        }
    }
    if (due) due(*this);
    return true;
}

void EmulatorHost::advanceFrame() {
    EmulatorBase* d = driver();
    if (d == nullptr) return;
    uint8_t synced[8] = {};
    netplay().synchronizeInput(synced);
    applySynchronizedInputs(synced);
    d->runFrame(false, 0, 0);
    if (netplay().hasSession()) netplay().advanceSessionFrame();
}

void EmulatorHost::clearTouches() {
    std::lock_guard<std::mutex> lock(inputMutex_);
    touches_.clear();
}

void EmulatorHost::clearFrameCallbacks() {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    frameCallbacks_.clear();
}

void EmulatorHost::setFrameCallback(int frame, FrameCallback callback) {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    frameCallbacks_[frame] = std::move(callback);
}

bool EmulatorHost::hasFrameCallback(int frame) const {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    return frameCallbacks_.count(frame) != 0;
}

void EmulatorHost::pause() {
    if (paused_.load()) return;
    paused_.store(true);
    resumed_.store(false);
    inputWords_[0].store(0);
    inputWords_[1].store(0);
    clearTouches();
    if (EmulatorBase* d = driver()) d->onPause();
}

void EmulatorHost::resume() {
    if (!paused_.load() || stopped_.load()) return;
    paused_.store(false);
    resumed_.store(true);
    commands_->post(new NoopCmd());
    int idle = kModeIdle;
    mode_.compare_exchange_strong(idle, kModeGame);
}

void EmulatorHost::stop() {
    if (stopped_.load()) return;
    resumed_.store(false);
    stopped_.store(true);
    gamePhase_.store(1);
    inputWords_[0].store(0);
    inputWords_[1].store(0);
    waitFrames_.store(0);
    clearTouches();
    EmulatorBase* d = driver();
    if (d != nullptr) d->onPause();
    clearFrameCallbacks();
    if (d != nullptr) d->onStop();
    if (!paused_.load()) pause();
}

void EmulatorHost::pauseGame() {
    if (paused_.load()) return;
    switch (mode_.load()) {
        case kModeGame:
            pause();
            commands_->post(new EmulatorPausePeerCmd());
            events_->post(new EmulatorPauseEvent());
            if (!twoPlayer_.load()) mode_.store(kModeIdle);
            break;
        case kModeIntro:
            userEnded_.store(true);
            pause();
            stop();
            events_->post(new EmulatorEndIntroEvent(userEnded_.load() ? 1 : 0));
            mode_.store(kModeIdle);
            break;
        default:
            break;
    }
}

void EmulatorHost::endGameNow() {
    stop();
    events_->post(new EmulatorGameOverEvent());
    mode_.store(kModeIdle);
}

void EmulatorHost::endIntro() {
    stop();
    events_->post(new EmulatorEndIntroEvent(userEnded_.load() ? 1 : 0));
    mode_.store(kModeIdle);
}

void EmulatorHost::scheduleGameOver(int frames) {
    if (frames == 0) {
        endGameNow();
        return;
    }
    setFrameCallback(frameCounter_.load() + frames, [](EmulatorHost& h) { h.endGameNow(); });
}

// --- Touches --------------------------------------------------------------------------

void EmulatorHost::touchBegan(int id, int x, int y) {
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        touches_[id] = {x, y};
    }
    padSeen_.store(false);
    if (!stopped_.load() && mode_.load() == kModeIntro) {
        setFrameCallback(frameCounter_.load() + 10, [](EmulatorHost& h) { h.endIntro(); });
        userEnded_.store(true);
    }
}

void EmulatorHost::touchMoved(int id, int x, int y) {
    std::lock_guard<std::mutex> lock(inputMutex_);
    auto it = touches_.find(id);
    if (it != touches_.end()) it->second = {x, y};
}

void EmulatorHost::touchEnded(int id) {
    std::lock_guard<std::mutex> lock(inputMutex_);
    touches_.erase(id);
}

std::size_t EmulatorHost::touchCount() const {
    std::lock_guard<std::mutex> lock(inputMutex_);
    return touches_.size();
}

// --- Stage snapshots ----------------------------------------------------------------------

namespace {

// Reads a whole file when its length is within (0, maxSize]; the reason for a
// refusal goes to the log with the path.
bool readStateFile(const fs::path& path, int maxSize, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length <= 0 || length > maxSize) {
        runtimeLog("EmulatorHost: state file %s has %lld bytes (expected 1 to %d)", path.c_str(),
                   static_cast<long long>(length), maxSize);
        return false;
    }
    out.resize(static_cast<std::size_t>(length));
    in.read(reinterpret_cast<char*>(out.data()), length);
    if (in.gcount() != length) {
        runtimeLog("EmulatorHost: short read of state file %s", path.c_str());
        return false;
    }
    return true;
}

// A relative path names a snapshot written by the game (writable folder)
// or, failing that, a shipped one (relative to the working folder).
fs::path resolveStateFile(const char* path) {
    fs::path candidate(path);
    if (candidate.is_relative()) {
        std::error_code ec;
        const fs::path written = fs::path(writableDirectory()) / candidate;
        if (fs::is_regular_file(written, ec)) candidate = written;
    }
    return candidate;
}

}  // namespace

bool EmulatorHost::stateFileExists(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    std::error_code ec;
    return fs::is_regular_file(resolveStateFile(path), ec);
}

bool EmulatorHost::loadStateFile(const char* path) {
    EmulatorBase* d = driver();
    if (d == nullptr || path == nullptr || *path == '\0') return false;
    const fs::path candidate = resolveStateFile(path);
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) {
        runtimeLog("EmulatorHost: state file not found: %s", candidate.c_str());
        return false;
    }
    std::vector<uint8_t> data;
    if (!readStateFile(candidate, d->maxStateSize(), data)) return false;
    const bool ok = d->loadState(data.data(), static_cast<int>(data.size()), 1, 0);
    if (!ok) runtimeLog("EmulatorHost: the board rejected state file %s", candidate.c_str());
    return ok;
}

bool EmulatorHost::saveStateFile(const char* path) {
    EmulatorBase* d = driver();
    if (d == nullptr || path == nullptr || *path == '\0') return false;
    const fs::path target =
        fs::path(path).is_absolute() ? fs::path(path) : fs::path(writableDirectory()) / path;
    const int maxSize = d->maxStateSize();
    if (maxSize <= 0 || maxSize > kMaxStateSize) return false;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(maxSize), 0);
    int size = 0;
    if (!d->saveState(buffer.data(), &size, 1, 0)) {
        runtimeLog("EmulatorHost: the board could not save its state for %s", target.c_str());
        return false;
    }
    if (size <= 0 || size > maxSize) {
        runtimeLog("EmulatorHost: the board reported an impossible state size %d", size);
        return false;
    }
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    fs::path temp = target;
    temp += ".tmp" + std::to_string(static_cast<long>(::getpid()));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            runtimeLog("EmulatorHost: cannot create %s", temp.c_str());
            return false;
        }
        out.write(reinterpret_cast<const char*>(buffer.data()), size);
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            runtimeLog("EmulatorHost: cannot write %s", temp.c_str());
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        runtimeLog("EmulatorHost: cannot rename the state file to %s", target.c_str());
        return false;
    }
    return true;
}

// --- Paths ------------------------------------------------------------------------------

namespace {
std::mutex& pathMutex() {
    static std::mutex m;
    return m;
}
std::string& resourcePrefix() {
    static std::string prefix = "resources/game/";
    return prefix;
}
std::string& writableOverride() {
    static std::string dir;
    return dir;
}
std::string withSlash(std::string s) {
    if (s.empty() || (s.back() != '/' && s.back() != '\\')) s += '/';
    return s;
}
}  // namespace

void initResourcePath() {
    std::lock_guard<std::mutex> lock(pathMutex());
    resourcePrefix() = withSlash("resources/game/");
}

std::string resourcePath(const char* name) {
    std::lock_guard<std::mutex> lock(pathMutex());
    return resourcePrefix() + (name != nullptr ? name : "");
}

std::string writableDirectory() {
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(pathMutex());
        dir = writableOverride();
    }
    if (dir.empty()) {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (xdg != nullptr && *xdg == '/') {
            dir = std::string(xdg) + "/TarvekDoravev";
        } else if (home != nullptr && *home != '\0') {
            dir = std::string(home) + "/.local/share/TarvekDoravev";
        } else {
            dir = "./TarvekDoravev";
        }
    }
    dir = withSlash(dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

std::string writablePath(const char* name) {
    return writableDirectory() + (name != nullptr ? name : "");
}

void setWritableDirectoryOverride(const std::string& directory) {
    std::lock_guard<std::mutex> lock(pathMutex());
    writableOverride() = directory;
}

}  // namespace emu
