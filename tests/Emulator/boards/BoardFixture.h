// A board on its synthetic ROM set generated into a temporary folder, with
// its own emulator host (no thread), event queue, netplay fake and a
// recording audio front end: the fixture of the board tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorAudio.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "tests/support/runtime/TestOnline.h"
#include "tools/romkit/RomImage.h"

namespace emu::test {

// Records every call the boards make of the audio front end.
class RecordingAudio final : public EmulatorAudio {
public:
    // One recorded back-end call; kind names the method, and the fields a method does not pass
    // keep their defaults (channel -1, empty path, no loop), so expected lists can be written as
    // short brace lists such as {"stop", 3}.
    struct Call {
        Call(std::string kind, int channel = -1, std::string path = {}, bool loop = false)
            : kind(std::move(kind)), channel(channel), path(std::move(path)), loop(loop) {}
        std::string kind;  // "arranged", "play", "stop", "create", ...
        int channel;
        std::string path;
        bool loop;
        // Compares all four fields; EXPECT_EQ on whole vectors of calls relies on it.
        bool operator==(const Call&) const = default;
    };

    // The boards lock this mutex around their back-end calls; add checks that it is held.
    std::mutex& audioMutex() override { return mutex_; }
    void createAudioSystem() override { add({"create"}); }
    // Recorded as "arranged" to tell it apart from play; the game-1 tests expect this kind for the
    // HD-music tracks.
    void playOnChannel(int channel, const std::string& path, bool loop) override {
        add({"arranged", channel, path, loop});
    }
    void play(int channel, const std::string& path, bool loop) override {
        add({"play", channel, path, loop});
    }
    // Only a call with both stop and release set records "stop"; any other pair of flags records
    // "stop-partial", so an expected "stop" also pins both flags.
    void stopChannel(int channel, bool stop, bool release) override {
        add({stop && release ? "stop" : "stop-partial", channel});
    }
    void applyChannelVolume(int channel) override { add({"volume", channel}); }
    void pauseIfRunning() override { add({"pause"}); }
    void resumeIfPaused() override { add({"resume"}); }
    // Reports the flag that the two thread methods set, not any real thread; it starts false, so
    // after a boot the board sees no audio thread.
    bool audioThreadRunning() override { return threadRunning; }
    void stopAudioThread() override {
        threadRunning = false;
        add({"thread-stop"});
    }
    void startAudioThread() override {
        threadRunning = true;
        add({"thread-start"});
    }

    // Plays only (arranged and recorded), in order.
    std::vector<Call> plays() const {
        // Keeps both play kinds in call order and drops stops, volumes, pauses and the rest.
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.kind == "play" || c.kind == "arranged") out.push_back(c);
        }
        return out;
    }

    // Public so that tests can clear it between phases and compare it whole.
    std::vector<Call> calls;
    bool threadRunning = false;

private:
    // rfind with position 0 checks for the "thread-" prefix, and those calls are exempt. For any
    // other kind, a successful try_lock means nobody held the mutex, so it is released again and a
    // non-fatal failure is added. The call is recorded either way.
    void add(Call call) {
        // Every back-end call must come with the audio mutex held by the caller.
        if (call.kind.rfind("thread-", 0) != 0 && mutex_.try_lock()) {
            mutex_.unlock();
            ADD_FAILURE() << "audio call without the audio mutex: " << call.kind;
        }
        calls.push_back(std::move(call));
    }
    std::mutex mutex_;
};

// gtest uses this overload to print a Call in failure messages, as kind(channel, path, loop|once).
inline void PrintTo(const RecordingAudio::Call& c, std::ostream* os) {
    *os << c.kind << "(" << c.channel << ", " << c.path << ", " << (c.loop ? "loop" : "once")
        << ")";
}

using Events = std::vector<std::pair<std::string, int64_t>>;

// FNV-1a over the bytes: each byte is XORed in and the result multiplied by the prime, so byte
// order matters, and a size of 0 returns the starting value unchanged.
inline uint64_t fnv1aHash(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Copies the members that `list` names from one object to the other.
template <class Record, class... Members>
void copyMembers(const std::tuple<Members...>& list, const Record& from, Record& to) {
    // A comma fold over the member pointers: for a tuple (&R::a, &R::b) it runs to.a = from.a and
    // then to.b = from.b; an empty tuple copies nothing.
    std::apply([&](auto... member) { ((to.*member = from.*member), ...); }, list);
}

// Board is built on this fixture's host, BuildRoms gives the images written to disk before each
// test, and Width is the pixel length of a screen row used by frame and pixel (there are always
// 240 rows).
template <class Board, std::vector<romkit::RomImage> (*BuildRoms)(), int Width>
class BoardTest : public ::testing::Test {
protected:
    using BoardType = Board;
    static constexpr int kWidth = Width;

    // Every test gets a fresh folder named from the process id and a random number. previousDir_
    // is recorded first so that TearDown can always return to it.
    void SetUp() override {
        previousDir_ = std::filesystem::current_path();
        folder_ =
            std::filesystem::temp_directory_path() / ("td_board_" + std::to_string(::getpid()) +
                                                      "_" + std::to_string(std::random_device{}()));
        std::string error;
        // On failure the ASSERT returns from SetUp at once: the working directory, the hooks, the
        // host and the board are then never set up.
        ASSERT_TRUE(romkit::writeRomSet(folder_, BuildRoms(), error)) << error;
        // loadRomImage reads resources/game/<name> relative to the working directory, so the test
        // moves into the folder it has just written.
        std::filesystem::current_path(folder_);
        // Files the board writes land inside the folder and are removed along with it.
        setWritableDirectoryOverride((folder_ / "writable").string());
        // Both hooks are global and capture fixture members; TearDown must clear them before the
        // fixture goes away.
        setEmulatorAudio(&audio_);
        setRuntimeLogSink([this](const std::string& line) { log_.push_back(line); });
        // Tests steer online behaviour through netplay_ (session, localPlayer) by way of this
        // pointer.
        online_.netplay = &netplay_;
        EmulatorHost::Options options;
        options.commands = &commands_;
        options.events = &events_;
        options.online = &online_;
        // No emulator thread: frames run only when a test calls runFrame or runFrameRules itself.
        options.startThread = false;
        host_ = std::make_unique<EmulatorHost>(options);
        // The board gets the host pointer first and is then registered as the host's driver;
        // TearDown undoes these steps in reverse.
        board_ = std::make_unique<Board>(host_.get());
        host_->setDriver(board_.get());
    }

    // Also after a SetUp that stopped early (a skip in a derived fixture, a ROM set
    // that could not be written): only what SetUp made is undone.
    void TearDown() override {
        // The driver is detached before the board is destroyed, so the host never holds a pointer
        // to a dead board; host_ is null when SetUp stopped before creating it.
        if (host_) host_->setDriver(nullptr);
        board_.reset();
        host_.reset();
        // Clears the log sink whose lambda captures this, and the pointer to audio_.
        setRuntimeLogSink({});
        setEmulatorAudio(nullptr);
        setWritableDirectoryOverride("");
        // Empty only when this SetUp never ran (a derived fixture stopped before calling it); then
        // there is no directory to return to and no folder to remove.
        if (previousDir_.empty()) return;
        std::filesystem::current_path(previousDir_);
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }

    void boot() {
        // Every board boots with the same arguments; a failed boot is reported together with the
        // board's own error text.
        board_->boot("tarvek", 44100);
        ASSERT_TRUE(board_->isRunning()) << board_->bootError();
    }

    void runFrames(int n, bool render = false) {
        // Runs n frames back to back, passing zeros for the last two arguments; render is off
        // unless a test needs the picture.
        for (int i = 0; i < n; ++i) board_->runFrame(render, 0, 0);
    }

    // Drains the queue in order. Achievement and high-score events become named pairs, each high
    // score must carry kind 1, and any other event becomes ("other", 0), so an unexpected event
    // still breaks a comparison.
    Events takeEvents() {
        Events out;
        while (std::unique_ptr<EmuEvent> e = events_.pop()) {
            if (auto* a = dynamic_cast<EmulatorAchievementEvent*>(e.get())) {
                out.emplace_back("achievement", a->achievementId);
            } else if (auto* h = dynamic_cast<EmulatorHighScoreEvent*>(e.get())) {
                EXPECT_EQ(h->kind, 1);
                out.emplace_back("highscore", h->score);
            } else {
                out.emplace_back("other", 0);
            }
        }
        return out;
    }

    // The rollback state, or the state file.
    std::vector<uint8_t> save(int form = kRollbackState) {
        // The buffer is sized to the board's largest state and then cut to the size saveState
        // reports; if saving fails, size stays 0 and an empty block comes back.
        std::vector<uint8_t> buffer(static_cast<std::size_t>(board_->maxStateSize()), 0);
        int size = 0;
        EXPECT_TRUE(board_->saveState(buffer.data(), &size, form, 0));
        buffer.resize(static_cast<std::size_t>(size));
        return buffer;
    }
    std::vector<uint8_t> saveFile() { return save(kStateFile); }

    bool load(const std::vector<uint8_t>& block, int form = kRollbackState) {
        // The two load helpers mirror save and saveFile: form picks the rollback block or the
        // state-file layout.
        return board_->loadState(block.data(), static_cast<int>(block.size()), form, 0);
    }
    bool loadFile(const std::vector<uint8_t>& block) { return load(block, kStateFile); }

    std::vector<uint16_t> frame() {
        // Width × 240 pixels, copied with a row stride of Width.
        std::vector<uint16_t> pixels(static_cast<std::size_t>(Width) * 240);
        board_->copyScreen(pixels.data(), Width);
        return pixels;
    }

    uint16_t pixel(int x, int y) const {
        // Reads the board's live screen row by row; keeping x below Width and y below 240 is up to
        // the caller.
        return board_->screen()[static_cast<std::size_t>(y) * Width + static_cast<std::size_t>(x)];
    }

    // Substring match against every captured log line.
    bool logContains(const std::string& text) const {
        for (const std::string& line : log_) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    bool gameOverIn(int frames) const {
        // True when the host holds a frame callback at exactly frames ahead of the current frame;
        // the rule tests use it to see that a game over was scheduled that far ahead.
        return host_->hasFrameCallback(host_->frameCounter() + frames);
    }

    std::filesystem::path folder_;
    std::filesystem::path previousDir_;
    RecordingAudio audio_;
    std::vector<std::string> log_;
    EmuCommandQueue commands_;
    EmuEventQueue events_;
    FakeNetplay netplay_;
    OnlineServices online_;
    // Declared after the queues and services they point to, so even without TearDown they are
    // destroyed before them.
    std::unique_ptr<EmulatorHost> host_;
    std::unique_ptr<Board> board_;
};

}  // namespace emu::test
