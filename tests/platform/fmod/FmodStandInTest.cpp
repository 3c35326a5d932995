// The FMOD stand-in: streamed Ogg and MPEG playback, looping, ends of
// streams, handles, pausing, groups, channel stealing and the SDL device.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fmod/fmod.hpp"
#include "platform/fmod/fmod_standin.h"
#include "platform/fmod/fmod_studio.hpp"
#include "tests/support/AudioFiles.h"

namespace {

using FMOD::standin::kOutputRate;

// Peak of the left channel.
int peak(const std::vector<int16_t>& samples) {
    int best = 0;
    // The loop steps by 2 through the interleaved stereo buffer, so only even indexes, the left
    // samples, are seen. `std::abs` works on the value promoted to int, so -32768 gives 32768
    // without overflow.
    for (size_t i = 0; i < samples.size(); i += 2) best = std::max(best, std::abs(samples[i]));
    return best;
}

int zeroCrossings(const std::vector<int16_t>& samples) {
    int count = 0;
    for (size_t i = 2; i < samples.size(); i += 2) {
        // Compares each left sample with the previous left sample, two indexes back; zero counts
        // as non-negative. A tone of f Hz crosses zero about 2f times a second.
        if ((samples[i - 2] < 0) != (samples[i] < 0)) ++count;
    }
    return count;
}

class FmodStandInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new std::string(testsupport::makeTempFolder("fmodtest"));
        ASSERT_FALSE(folder_->empty());
        // 0.2 s at 44,100 Hz (resampled), 1 s at 48,000 Hz (not resampled).
        ASSERT_TRUE(testsupport::writeToneOgg(path("short.ogg"), {44100, 2, 0.2, 1000.0, 0.5}));
        ASSERT_TRUE(testsupport::writeToneOgg(path("long.ogg"), {48000, 1, 1.0, 500.0, 0.5}));
        ASSERT_TRUE(testsupport::writeSilentMp3(path("silence.mp3"), 40));
        // A text file with an .ogg name: it opens, but it does not decode, which
        // CreateStreamReportsMissingAndBrokenFiles needs.
        std::ofstream(path("junk.ogg")) << "this is not a sound file";
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*folder_);
        delete folder_;
    }
    static std::string path(const std::string& name) { return *folder_ + "/" + name; }

    void SetUp() override {
        // Manual output is turned on before the system exists and off after it is released. In
        // between, output comes only from the mixOutput calls in mix(). FmodDeviceTest depends on
        // it being off again.
        FMOD::standin::setManualOutput(true);
        ASSERT_EQ(FMOD::System::create(&system_), FMOD_OK);
        // With 8 channels, PlayingBeyondTheChannelCountStopsTheOldest's ninth sound steals one.
        // FMOD_INIT_STREAM_FROM_UPDATE decodes streams in update(), which is why mix() updates
        // before every block.
        ASSERT_EQ(system_->init(8, FMOD_INIT_STREAM_FROM_UPDATE, nullptr), FMOD_OK);
    }
    void TearDown() override {
        system_->release();
        FMOD::standin::setManualOutput(false);
    }

    // Mixes `frames` frames in blocks, updating the streams before each.
    std::vector<int16_t> mix(size_t frames) {
        std::vector<int16_t> out(frames * 2);
        const size_t block = 1024;
        // The last block may be short. For example, 4800 frames are mixed as four blocks of 1024
        // and one of 704, each written into its own slice of the two-sample-per-frame buffer.
        for (size_t done = 0; done < frames; done += block) {
            size_t n = std::min(block, frames - done);
            EXPECT_EQ(system_->update(), FMOD_OK);
            FMOD::standin::mixOutput(system_, std::span(out).subspan(done * 2, n * 2));
        }
        return out;
    }

    FMOD::Sound* stream(const std::string& name, FMOD_MODE mode = FMOD_2D | FMOD_CREATESTREAM) {
        FMOD::Sound* sound = nullptr;
        // A failed createStream is recorded as a test failure, and the function returns whatever
        // it left in `sound`.
        EXPECT_EQ(system_->createStream(path(name).c_str(), mode, nullptr, &sound), FMOD_OK);
        return sound;
    }

    static std::string* folder_;
    FMOD::System* system_ = nullptr;
};

std::string* FmodStandInTest::folder_ = nullptr;

TEST_F(FmodStandInTest, ResampledOggPlaysAtItsPitchAndLevelThenEnds) {
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system_->playSound(stream("short.ogg"), nullptr, false, &channel), FMOD_OK);
    // `kOutputRate / 10` is 0.1 s of output. The expected peak, 16384, is 0.5 of 32768, with 8%
    // tolerance.
    std::vector<int16_t> out = mix(kOutputRate / 10);
    // 0.5 of full scale; Vorbis keeps a pure tone within a few percent.
    EXPECT_NEAR(peak(out), 16384, 16384 * 0.08);
    // 1 kHz over 0.1 s: about 200 crossings.
    EXPECT_NEAR(zeroCrossings(out), 200, 6);

    bool playing = false;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    // short.ogg lasts 0.2 s, so after a further 0.5 s the last 1024 frames must be silent. Once
    // the stream has ended, the channel's handle reports FMOD_ERR_INVALID_HANDLE and still sets
    // `playing` to false.
    std::vector<int16_t> rest = mix(kOutputRate / 2);
    EXPECT_EQ(peak(std::vector<int16_t>(rest.end() - 2048, rest.end())), 0);
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
}

TEST_F(FmodStandInTest, LoopingStreamHasNoGapAcrossItsEnd) {
    FMOD::Sound* sound = stream("short.ogg");
    ASSERT_EQ(sound->setMode(FMOD_LOOP_NORMAL), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system_->playSound(sound, nullptr, false, &channel), FMOD_OK);
    // Five times the file's length, checked in 5 ms windows.
    std::vector<int16_t> out = mix(kOutputRate);
    // 240 frames are 5 ms at 48,000 Hz. The loop bound, `out.size() / 2`, counts frames and drops
    // any partial last window. The threshold of 8000 sits well under the tone's 16384 peak.
    const size_t window = 240;
    for (size_t start = 0; start + window <= out.size() / 2; start += window) {
        std::vector<int16_t> part(out.begin() + start * 2, out.begin() + (start + window) * 2);
        ASSERT_GT(peak(part), 8000) << "silent window at frame " << start;
    }
    // Looping off again: the stream ends at its next end.
    ASSERT_EQ(sound->setMode(FMOD_LOOP_OFF), FMOD_OK);
    mix(kOutputRate / 2);
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(FmodStandInTest, CreateStreamReportsMissingAndBrokenFiles) {
    struct Case {
        const char* name;
        FMOD_RESULT expected;
    };
    const Case cases[] = {
        {"missing.ogg", FMOD_ERR_FILE_NOTFOUND},
        {"junk.ogg", FMOD_ERR_FORMAT},
        {"", FMOD_ERR_FILE_BAD},
    };
    for (const Case& c : cases) {
        // The pointer starts non-null, so the check after the call shows that a failed
        // createStream writes nullptr rather than leaving the value as it was.
        FMOD::Sound* sound = reinterpret_cast<FMOD::Sound*>(1);
        // An empty name stands for the test folder itself, so opening a directory must give
        // FMOD_ERR_FILE_BAD.
        std::string file = *c.name != '\0' ? path(c.name) : *folder_;
        EXPECT_EQ(system_->createStream(file.c_str(), FMOD_2D | FMOD_CREATESTREAM, nullptr, &sound),
                  c.expected)
            << c.name;
        EXPECT_EQ(sound, nullptr);
    }
}

TEST_F(FmodStandInTest, SilentMp3DecodesForItsLengthAndEnds) {
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system_->playSound(stream("silence.mp3"), nullptr, false, &channel), FMOD_OK);
    // 40 frames of 1,152 samples at 44,100 Hz: about 1.04 s. It still plays
    // after 0.8 s and has ended after 1.5 s.
    std::vector<int16_t> first = mix(kOutputRate * 8 / 10);
    EXPECT_EQ(peak(first), 0);
    bool playing = false;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
    mix(kOutputRate * 7 / 10);
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(FmodStandInTest, PausedChannelKeepsItsPlaceAndStoppedHandleIsInvalid) {
    FMOD::Channel* channel = nullptr;
    // The channel is started paused, so the first 4800 frames (0.1 s) stay silent.
    ASSERT_EQ(system_->playSound(stream("long.ogg"), nullptr, true, &channel), FMOD_OK);
    EXPECT_EQ(peak(mix(4800)), 0);
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    // Unpaused, it starts from its beginning: the first crossings of a
    // 500 Hz tone come at once.
    std::vector<int16_t> out = mix(4800);
    EXPECT_GT(peak(out), 15000);
    // A 500 Hz tone over 0.1 s gives about 100 crossings.
    EXPECT_NEAR(zeroCrossings(out), 100, 4);

    // After stop(), every call on the handle is refused, including a second stop().
    ASSERT_EQ(channel->stop(), FMOD_OK);
    EXPECT_EQ(peak(mix(1024)), 0);
    EXPECT_EQ(channel->setPaused(true), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->setVolume(1.0f), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->stop(), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(FmodStandInTest, GroupVolumeAndPauseApplyToItsChannels) {
    FMOD::ChannelGroup* group = nullptr;
    FMOD::ChannelGroup* master = nullptr;
    ASSERT_EQ(system_->createChannelGroup("GROUP__BGM", &group), FMOD_OK);
    ASSERT_EQ(system_->getMasterChannelGroup(&master), FMOD_OK);
    ASSERT_EQ(master->addGroup(group, true), FMOD_OK);
    // Adding the master under its own child would form a cycle, so it is refused.
    EXPECT_EQ(group->addGroup(master, true), FMOD_ERR_INVALID_PARAM);

    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system_->playSound(stream("long.ogg"), group, false, &channel), FMOD_OK);
    ASSERT_EQ(channel->setVolume(0.5f), FMOD_OK);
    ASSERT_EQ(group->setVolume(0.5f), FMOD_OK);
    // The tone's level of 0.5 is scaled by 0.5 for the channel and 0.5 for the group: 32768 ×
    // 0.125 = 4096, which is 16384 / 4.
    EXPECT_NEAR(peak(mix(4800)), 16384 / 4, 16384 / 4 * 0.08);
    ASSERT_EQ(group->setPaused(true), FMOD_OK);
    EXPECT_EQ(peak(mix(2048)), 0);
    ASSERT_EQ(group->setPaused(false), FMOD_OK);
    EXPECT_GT(peak(mix(2048)), 3000);
    // Stopping the group ends the channels in it, so their handles become invalid.
    ASSERT_EQ(group->stop(), FMOD_OK);
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(FmodStandInTest, ReleasingAPlayingSoundStopsItsChannel) {
    FMOD::Sound* sound = stream("long.ogg");
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system_->playSound(sound, nullptr, false, &channel), FMOD_OK);
    ASSERT_EQ(sound->release(), FMOD_OK);
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(peak(mix(1024)), 0);
}

TEST_F(FmodStandInTest, PlayingBeyondTheChannelCountStopsTheOldest) {
    std::vector<FMOD::Channel*> channels;
    // Nine plays against the 8 channels from init: the first channel is stolen, and the other
    // eight keep valid handles.
    for (int i = 0; i < 9; ++i) {
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system_->playSound(stream("long.ogg"), nullptr, false, &channel), FMOD_OK);
        channels.push_back(channel);
    }
    bool playing = false;
    EXPECT_EQ(channels[0]->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    for (int i = 1; i < 9; ++i) EXPECT_EQ(channels[i]->isPlaying(&playing), FMOD_OK) << i;
}

TEST_F(FmodStandInTest, PlayingAStreamAgainRestartsIt) {
    FMOD::Sound* sound = stream("short.ogg");
    FMOD::Channel* first = nullptr;
    ASSERT_EQ(system_->playSound(sound, nullptr, false, &first), FMOD_OK);
    // Half a second plays the 0.2 s stream to its end. Playing the same sound again must give a
    // new channel that starts from the beginning, which a peak near full level shows.
    mix(kOutputRate / 2);  // played to its end
    FMOD::Channel* second = nullptr;
    ASSERT_EQ(system_->playSound(sound, nullptr, false, &second), FMOD_OK);
    EXPECT_NE(first, second);
    EXPECT_GT(peak(mix(4800)), 15000);
}

TEST(FmodStudioTest, HeaderVersionMustMatch) {
    FMOD::Studio::System* studio = nullptr;
    // A header version other than FMOD_VERSION is refused, and `studio` is left null.
    EXPECT_EQ(FMOD::Studio::System::create(&studio, 0x00010400), FMOD_ERR_HEADER_MISMATCH);
    EXPECT_EQ(studio, nullptr);
}

// The real output path: SDL's dummy driver pulls the mixer from its own
// thread.
TEST(FmodDeviceTest, DummyDriverPullsTheMixer) {
    // The variable is set before initialize, so SDL opens its dummy driver and the test needs no
    // sound hardware. Manual output is turned off so the device thread does the mixing.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    FMOD::standin::setManualOutput(false);
    FMOD::Studio::System* studio = nullptr;
    ASSERT_EQ(FMOD::Studio::System::create(&studio, FMOD_VERSION), FMOD_OK);
    ASSERT_EQ(
        studio->initialize(64, FMOD_STUDIO_INIT_NORMAL, FMOD_INIT_STREAM_FROM_UPDATE, nullptr),
        FMOD_OK);
    FMOD::System* lowLevel = nullptr;
    ASSERT_EQ(studio->getLowLevelSystem(&lowLevel), FMOD_OK);
    // The 10 s deadline keeps a device that never pulls from hanging the test. update() runs every
    // 5 ms because streams are decoded there.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (FMOD::standin::deviceFramesMixed(lowLevel) < 4096 &&
           std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(studio->update(), FMOD_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(FMOD::standin::deviceFramesMixed(lowLevel), 4096u);
    EXPECT_EQ(studio->release(), FMOD_OK);
}

}  // namespace
