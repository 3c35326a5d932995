// The audio front end and the FMOD back end under it, with the mixer read
// directly: channel rules, missing files, volume, pause and resume, the
// audio thread, and back-end failures.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/FMOD_Studio/AudioFailure.h"
#include "cocos2dx/common/shell/AudioPlayer.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "platform/fmod/fmod_standin.h"
#include "tests/support/AudioFiles.h"

namespace {

using shell::AudioPlayer;

int peak(const std::vector<int16_t>& samples, size_t from = 0, size_t to = SIZE_MAX) {
    int best = 0;
    to = std::min(to, samples.size() / 2);
    for (size_t i = from; i < to; ++i) best = std::max(best, std::abs(samples[2 * i]));
    return best;
}

// Each test gets its own player and settings store; only the folder of tone files is shared across
// the suite.
class AudioPlayerTest : public ::testing::Test {
protected:
    // The files are written once for the whole suite; a failed write fails the setup.
    static void SetUpTestSuite() {
        folder_ = new std::string(testsupport::makeTempFolder("audioplayer"));
        ASSERT_FALSE(folder_->empty());
        // loop.ogg is the short file the gap test mixes past its end many times.
        ASSERT_TRUE(testsupport::writeToneOgg(path("loop.ogg"), {44100, 2, 0.15, 800.0, 0.5}));
        for (int i = 1; i <= 5; ++i) {
            ASSERT_TRUE(testsupport::writeToneOgg(path("fx" + std::to_string(i) + ".ogg"),
                                                  {48000, 1, 1.0, 300.0 * i, 0.5}));
        }
        // menu.ogg is the music that playMusic puts on channel 5 in later tests.
        ASSERT_TRUE(testsupport::writeToneOgg(path("menu.ogg"), {48000, 2, 1.0, 600.0, 0.8}));
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*folder_);
        delete folder_;
    }
    static std::string path(const std::string& name) { return *folder_ + "/" + name; }

    void SetUp() override {
        // Manual output must be on before the player is created, so no device pulls audio behind
        // the tests' back.
        FMOD::standin::setManualOutput(true);
        shell::installSettingsStore(&settings_);
        // The handler and settings store are in place before createAudioSystem, so reports and
        // stored values from creation are caught.
        emu::setAudioFailureHandler(
            [this](const char* condition, const char*, int) { failures_.push_back(condition); });
        emu::globalVolumePercent().store(50);
        player_ = std::make_unique<AudioPlayer>();
        player_->createAudioSystem();
        // The back-end pointers are read under the same mutex the audio thread uses.
        std::lock_guard lock(AudioPlayer::audioMutex());
        ASSERT_NE(backend(), nullptr);
        ASSERT_NE(backend()->lowLevelSystem(), nullptr);
    }
    void TearDown() override {
        // The player is destroyed first, while the handler and store it may still call are
        // installed.
        player_.reset();
        emu::setAudioFailureHandler({});
        shell::installSettingsStore(nullptr);
        FMOD::standin::setManualOutput(false);
    }

    AudioPlayer::Backend* backend() { return player_->backend(); }

    // Runs the back end's update and mixer for `frames` output frames, as
    // the audio thread and the device would.
    std::vector<int16_t> mix(size_t frames) {
        // Two samples per frame, left then right.
        std::vector<int16_t> out(frames * 2);
        // Mixing goes in blocks of at most 960 frames, locking per block so other threads can run
        // between blocks; 1000 frames, for example, mix as 960 then 40.
        for (size_t done = 0; done < frames; done += 960) {
            size_t n = std::min<size_t>(960, frames - done);
            std::lock_guard lock(AudioPlayer::audioMutex());
            backend()->update();
            FMOD::standin::mixOutput(backend()->lowLevelSystem(),
                                     std::span(out).subspan(done * 2, n * 2));
        }
        return out;
    }

    bool channelPlays(int channel) {
        std::lock_guard lock(AudioPlayer::audioMutex());
        FMOD::Channel* handle = backend()->channelHandle(channel);
        bool playing = false;
        // False when the channel has no handle, the query fails, or the sound has ended.
        return handle != nullptr && handle->isPlaying(&playing) == FMOD_OK && playing;
    }

    bool channelPaused(int channel) {
        std::lock_guard lock(AudioPlayer::audioMutex());
        bool paused = false;
        FMOD::Channel* handle = backend()->channelHandle(channel);
        return handle != nullptr && handle->getPaused(&paused) == FMOD_OK && paused;
    }

    float channelVolume(int channel) {
        std::lock_guard lock(AudioPlayer::audioMutex());
        // Stays -1 when the channel has no handle.
        float volume = -1.0f;
        FMOD::Channel* handle = backend()->channelHandle(channel);
        if (handle != nullptr) handle->getVolume(&volume);
        return volume;
    }

    // Heap-held so it lives from suite setup to suite teardown, which deletes it.
    static std::string* folder_;
    shell::MemorySettingsStore settings_;
    std::vector<std::string> failures_;
    std::unique_ptr<AudioPlayer> player_;
};

std::string* AudioPlayerTest::folder_ = nullptr;

TEST_F(AudioPlayerTest, MusicOnChannelZeroLoopsWithoutAGap) {
    player_->playOnChannel(0, path("loop.ogg").c_str(), true);
    // 0.15 s file, 1 s mixed, in 5 ms windows.
    std::vector<int16_t> out = mix(48000);
    for (size_t start = 0; start + 240 <= 48000; start += 240) {
        ASSERT_GT(peak(out, start, start + 240), 3000) << "silent window at frame " << start;
    }
    EXPECT_TRUE(channelPlays(0));
    EXPECT_TRUE(failures_.empty());
}

TEST_F(AudioPlayerTest, MissingFileIsSkippedAndTheOldSoundKeepsPlaying) {
    player_->playOnChannel(0, path("fx1.ogg").c_str(), true);
    mix(4800);
    {
        std::lock_guard lock(AudioPlayer::audioMutex());
        // The refused file leaves the channel's list at the one sound already queued.
        EXPECT_FALSE(backend()->playSound(0, path("absent.ogg").c_str(), true));
        EXPECT_EQ(backend()->channelListSize(0), 1u);
    }
    EXPECT_TRUE(channelPlays(0));
    EXPECT_GT(peak(mix(4800)), 7000);

    // A missing file among several is skipped; the next existing one plays.
    const std::string second = path("fx2.ogg");
    // The list ends at the entry with a null path; the first entry names no existing file.
    const emu::SoundRequest requests[] = {
        {"/nonexistent/a.ogg", false}, {second.c_str(), false}, {nullptr, false}};
    std::lock_guard lock(AudioPlayer::audioMutex());
    EXPECT_TRUE(backend()->playSound(3, requests));
    EXPECT_EQ(backend()->channelListSize(3), 1u);
    EXPECT_TRUE(failures_.empty());
}

TEST_F(AudioPlayerTest, EffectsInTurnOverChannelsOneToFourPlayTogether) {
    // The boards' rule: effect n goes to channel 1 + (n mod 4).
    std::vector<FMOD::Channel*> handles;
    // n from 0 to 3 fills channels 1 to 4 once each.
    for (int n = 0; n < 4; ++n) {
        int channel = 1 + n % 4;
        player_->playOnChannel(channel, path("fx" + std::to_string(n + 1) + ".ogg").c_str(), false);
        std::lock_guard lock(AudioPlayer::audioMutex());
        handles.push_back(backend()->channelHandle(channel));
    }
    for (int channel = 1; channel <= 4; ++channel) EXPECT_TRUE(channelPlays(channel)) << channel;
    // Four tones at 0.5 x 0.5 each add up beyond one alone.
    EXPECT_GT(peak(mix(4800)), 16384 / 2 + 2000);

    // The fifth effect takes channel 1 again and stops the first.
    player_->playOnChannel(1, path("fx5.ogg").c_str(), false);
    bool playing = true;
    // Replacing channel 1's sound leaves its old handle invalid, while the other three stay valid.
    EXPECT_EQ(handles[0]->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(handles[i]->isPlaying(&playing), FMOD_OK) << i;
    std::lock_guard lock(AudioPlayer::audioMutex());
    EXPECT_NE(backend()->channelHandle(1), handles[0]);
    EXPECT_EQ(backend()->channelListSize(1), 1u);
}

TEST_F(AudioPlayerTest, VolumeLevelFiveGivesHalfAmplitude) {
    player_->setVolumeLevel(5);
    player_->playOnChannel(0, path("fx1.ogg").c_str(), true);
    // The file peaks at half scale; at half volume the output peaks at a
    // quarter.
    EXPECT_NEAR(peak(mix(9600)), 32767 / 4, 32767 / 4 * 0.06);
    // Level 5 gives channel volume 0.5, and level 1 gives 0.1 below: level divided by ten.
    EXPECT_FLOAT_EQ(channelVolume(0), 0.5f);
}

TEST_F(AudioPlayerTest, VolumeChangeReachesTheMenuChannelsAndMuteIsStored) {
    player_->setVolumeLevel(1);
    player_->playMusic(path("menu.ogg").c_str(), true);
    player_->playEffect(path("fx1.ogg").c_str());
    EXPECT_FLOAT_EQ(channelVolume(5), 0.1f);
    EXPECT_FLOAT_EQ(channelVolume(6), 0.1f);
    player_->setVolumeLevel(5);
    EXPECT_FLOAT_EQ(channelVolume(5), 0.5f);
    EXPECT_FLOAT_EQ(channelVolume(6), 0.5f);

    // Level 6 acts as mute: 0 is stored under "volume" and flushed, the global percent drops to 0,
    // and the mix is silent.
    player_->setVolumeLevel(6);
    EXPECT_EQ(settings_.getIntegerForKey("volume", -1), 0);
    EXPECT_GE(settings_.flushCount(), 1);
    EXPECT_EQ(emu::globalVolumePercent().load(), 0);
    EXPECT_EQ(peak(mix(4800)), 0);
    player_->stopAll();
}

TEST_F(AudioPlayerTest, PlayMusicPausesGameMusicStopsEffectsAndIsNotRestarted) {
    player_->playOnChannel(0, path("loop.ogg").c_str(), true);
    player_->playOnChannel(2, path("fx2.ogg").c_str(), false);
    player_->playMusic(path("menu.ogg").c_str(), true);
    // Menu music pauses the game music on channel 0 and stops the effect on channel 2.
    EXPECT_TRUE(channelPaused(0));
    EXPECT_FALSE(channelPlays(2));
    EXPECT_EQ(player_->state(), AudioPlayer::kRunning);
    EXPECT_TRUE(player_->isThreadRunning());

    FMOD::Channel* first = nullptr;
    {
        std::lock_guard lock(AudioPlayer::audioMutex());
        first = backend()->channelHandle(5);
    }
    // Asking for the music already playing keeps the same channel 5 handle.
    player_->playMusic(path("menu.ogg").c_str(), true);
    {
        std::lock_guard lock(AudioPlayer::audioMutex());
        EXPECT_EQ(backend()->channelHandle(5), first);
    }
    // After stop all the same music starts again.
    player_->stopAll();
    EXPECT_EQ(player_->state(), AudioPlayer::kStopped);
    player_->playMusic(path("menu.ogg").c_str(), true);
    std::lock_guard lock(AudioPlayer::audioMutex());
    EXPECT_NE(backend()->channelHandle(5), first);
    EXPECT_FALSE(backend()->isPaused());
}

TEST_F(AudioPlayerTest, CurrentMusicNameIsBoundedAndTerminated) {
    std::string longName = path(std::string(200, 'm') + ".ogg");
    player_->playMusic(longName.c_str(), true);
    std::string kept = player_->currentMusicName();
    // The name is cut to one less than the capacity, keeping its start.
    EXPECT_EQ(kept.size(), AudioPlayer::kMusicNameCapacity - 1);
    EXPECT_EQ(kept, longName.substr(0, kept.size()));
    player_->stopAll();
}

TEST_F(AudioPlayerTest, PauseStopsTheThreadOnceAndForegroundResumes) {
    player_->playMusic(path("menu.ogg").c_str(), true);
    ASSERT_TRUE(player_->isThreadRunning());
    player_->pause();
    // A second pause changes nothing beyond the first.
    player_->pause();
    EXPECT_EQ(player_->state(), AudioPlayer::kPaused);
    EXPECT_FALSE(player_->isThreadRunning());
    EXPECT_TRUE(channelPaused(5));
    {
        std::lock_guard lock(AudioPlayer::audioMutex());
        EXPECT_TRUE(backend()->isPaused());
    }
    // foreground restarts the thread and unpauses channel 5, and the mix is audible again.
    player_->foreground();
    EXPECT_EQ(player_->state(), AudioPlayer::kRunning);
    EXPECT_TRUE(player_->isThreadRunning());
    EXPECT_FALSE(channelPaused(5));
    EXPECT_GT(peak(mix(4800)), 1000);
}

TEST_F(AudioPlayerTest, PauseResumeAndStopFromTwoThreads) {
    player_->playMusic(path("menu.ogg").c_str(), true);
    // Both threads spin until go is set, so their 200 iterations overlap as much as possible.
    std::atomic<bool> go{false};
    std::thread mainLike([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
            player_->pause();
            player_->foreground();
            if (i % 10 == 0) player_->playEffect(path("fx1.ogg").c_str());
        }
    });
    std::thread emulatorLike([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
            player_->playOnChannel(1 + i % 4, path("fx2.ogg").c_str(), false);
            player_->startThreadIfStopped();
            if (i % 7 == 0) player_->stopAll();
            if (i % 5 == 0) player_->stopThread();
        }
    });
    go.store(true);
    mainLike.join();
    emulatorLike.join();
    // After the race, stopping and starting the thread must still work and no failure may have
    // been reported.
    player_->stopThread();
    EXPECT_FALSE(player_->isThreadRunning());
    player_->startThreadIfStopped();
    EXPECT_TRUE(player_->isThreadRunning());
    EXPECT_TRUE(failures_.empty());
}

TEST_F(AudioPlayerTest, PreloadedSoundSurvivesStopChannelUntilStopAll) {
    std::lock_guard lock(AudioPlayer::audioMutex());
    ASSERT_TRUE(backend()->preloadSound(path("fx3.ogg").c_str()));
    ASSERT_TRUE(backend()->playSound(4, path("fx3.ogg").c_str(), false));
    // With the sound preloaded, stopping the channel keeps its list entry, so it plays again;
    // stopAll empties the list.
    backend()->stopChannel(4, false, true);
    EXPECT_EQ(backend()->channelListSize(4), 1u);
    EXPECT_TRUE(backend()->playSound(4, path("fx3.ogg").c_str(), false));
    backend()->stopAll();
    EXPECT_EQ(backend()->channelListSize(4), 0u);
    EXPECT_TRUE(failures_.empty());
}

TEST_F(AudioPlayerTest, OutOfDomainChannelsAreReportedAsFailures) {
    {
        std::lock_guard lock(AudioPlayer::audioMutex());
        // The three calls fail in order: volume on channel 1 fails the "greater than 1" check, and
        // channels 7 and -1 fail the 0 to 6 check.
        player_->applyChannelVolume(1);
        EXPECT_FALSE(backend()->playSound(7, path("fx1.ogg").c_str(), false));
        backend()->stopChannel(-1, true, true);
    }
    ASSERT_EQ(failures_.size(), 3u);
    EXPECT_EQ(failures_[0], "channel > 1 && channel <= 6");
    EXPECT_EQ(failures_[1], "channel >= 0 && channel <= 6");
    EXPECT_EQ(failures_[2], "channel >= 0 && channel <= 6");
}

TEST_F(AudioPlayerTest, OldFmodVersionLeavesTheBackEndSilentAndReported) {
    // The version is set below the minimum named in the failed check, and restored right after
    // creation so later players are unaffected.
    FMOD::standin::setReportedVersion(0x00010400);
    AudioPlayer other;
    other.createAudioSystem();
    FMOD::standin::setReportedVersion(FMOD_VERSION);
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0], "FMODVersion >= 0x00010508");
    std::lock_guard lock(AudioPlayer::audioMutex());
    EXPECT_EQ(other.backend()->lowLevelSystem(), nullptr);
    // With no low-level system the back end refuses to play.
    EXPECT_FALSE(other.backend()->playSound(0, path("fx1.ogg").c_str(), true));
}

// Without an audio device the back end stays silent and the report names the
// cause in words, not the failed call's result.
TEST_F(AudioPlayerTest, NoAudioDeviceIsReportedInWords) {
    // Manual output is turned off so creation tries a real device, and SDL is pointed at a driver
    // that does not exist.
    FMOD::standin::setManualOutput(false);
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
    AudioPlayer other;
    other.createAudioSystem();
    // The environment and manual output are restored before any assertion, so a failed ASSERT
    // cannot leave them changed.
    if (previous != nullptr)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    FMOD::standin::setManualOutput(true);
    ASSERT_FALSE(failures_.empty());
    // The first report must begin with the words "no audio device".
    EXPECT_EQ(failures_[0].rfind("no audio device", 0), 0u) << failures_[0];
    // No report may be just the bare "false".
    for (const std::string& failure : failures_) EXPECT_NE(failure, "false");
    std::lock_guard lock(AudioPlayer::audioMutex());
    EXPECT_EQ(other.backend()->lowLevelSystem(), nullptr);
}

}  // namespace
