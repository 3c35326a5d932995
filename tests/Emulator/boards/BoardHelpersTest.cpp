// The helpers the boards share: BCD, recorded-sound paths, ROM loading,
// rate-limited logging and the shared audio bodies of the board interface.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Emulator/boards/BoardHelpers.h"
#include "tests/Emulator/boards/Game1Fixture.h"

namespace emu::test {
namespace {

// bcdToInt reads each nibble as a decimal digit without checking it, so 0x1A is 1 × 10 + 10 = 20;
// intToBcd keeps only the eight lowest digits, which fill a 32-bit result.
TEST(BoardHelpers, Bcd) {
    EXPECT_EQ(bcdToInt(0x50000), 50000);
    EXPECT_EQ(bcdToInt(0x12345678), 12345678);
    EXPECT_EQ(bcdToInt(0x1A), 20);  // a nibble above 9 counts as it is
    EXPECT_EQ(bcdToInt(0), 0);
    EXPECT_EQ(intToBcd(70), 0x70u);
    EXPECT_EQ(intToBcd(20000), 0x20000u);
    EXPECT_EQ(intToBcd(0), 0u);
    EXPECT_EQ(intToBcd(123456789), 0x23456789u);  // the eight lowest digits
    // Every value of up to eight digits survives a round trip.
    for (int v : {0, 1, 9, 10, 99, 4321, 99999999}) EXPECT_EQ(bcdToInt(intToBcd(v)), v);
}

TEST(BoardHelpers, OggFileName) {
    EXPECT_EQ(oggFileName("resources/sounds/HLE/tarvek/tarvek-12"),
              "resources/sounds/HLE/tarvek/tarvek-12.ogg");
}

// With a burst of 4, calls 1 to 4 are admitted, then only those whose running count is a power of
// two: 8, 16 and so on up to 2^20, which is 18 more.
TEST(BoardHelpers, RateLimitedLogAdmitsABurstThenPowersOfTwo) {
    RateLimitedLog log(4);
    int admitted = 0;
    for (int i = 0; i < 1 << 20; ++i) admitted += log.admit() ? 1 : 0;
    EXPECT_EQ(admitted, 4 + 18);  // 1..4, then 8, 16, ..., 2^20
    // count is the number of calls, admitted or not.
    EXPECT_EQ(log.count(), 1 << 20);
}

class RomImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        // Named from the process id alone; TearDown removes it, so the next test can use the same
        // name.
        folder_ = std::filesystem::temp_directory_path() / ("td_rom_" + std::to_string(::getpid()));
        // The image is read from resources/game relative to the working directory, so the test
        // moves there.
        std::filesystem::create_directories(folder_ / "resources/game");
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }
    void write(const char* name, std::size_t size) {
        std::ofstream out(folder_ / "resources/game" / name, std::ios::binary);
        // The 0x5A fill tells a loaded byte apart from the 0xEE prefill and from the zeros a
        // failed load leaves.
        std::vector<char> bytes(size, 0x5A);
        out.write(bytes.data(), static_cast<std::streamsize>(size));
    }
    std::filesystem::path folder_, previous_;
};

// A 40-byte file fills a 32-byte image: only image.size() bytes are read, and the surplus is no
// error.
TEST_F(RomImageTest, LoadsExactlyTheImageSize) {
    write("a.bin", 40);
    std::vector<uint8_t> image(32, 0xEE);
    std::string error;
    EXPECT_TRUE(loadRomImage("a.bin", image, error));
    EXPECT_EQ(image, std::vector<uint8_t>(32, 0x5A));
}

// A failed load zeroes the whole image rather than keeping what was there or the part read. A
// short file's error names its path and "31 of 32"; a missing file's error names the file and the
// expected size.
TEST_F(RomImageTest, ShortOrMissingFilesLeaveZerosAndNameTheFile) {
    write("short.bin", 31);
    std::vector<uint8_t> image(32, 0xEE);
    std::string error;
    EXPECT_FALSE(loadRomImage("short.bin", image, error));
    EXPECT_EQ(image, std::vector<uint8_t>(32, 0));
    EXPECT_NE(error.find("resources/game/short.bin"), std::string::npos);
    EXPECT_NE(error.find("31 of 32"), std::string::npos);
    // The refill makes the second failure's zeroing visible.
    std::fill(image.begin(), image.end(), 0xEE);
    EXPECT_FALSE(loadRomImage("none.bin", image, error));
    EXPECT_EQ(image, std::vector<uint8_t>(32, 0));
    EXPECT_NE(error.find("none.bin"), std::string::npos);
    EXPECT_NE(error.find("32 bytes"), std::string::npos);
}

// Something in the image's place that cannot be read is named as such, not
// as missing or short, with the size expected.
TEST_F(RomImageTest, UnreadableImageIsNamedWithTheSizeExpected) {
    // A directory where the file should be gives the unreadable case.
    std::filesystem::create_directories(folder_ / "resources/game/folder.bin");
    std::vector<uint8_t> image(32, 0xEE);
    std::string error;
    EXPECT_FALSE(loadRomImage("folder.bin", image, error));
    EXPECT_EQ(image, std::vector<uint8_t>(32, 0));
    EXPECT_NE(error.find("resources/game/folder.bin cannot be"), std::string::npos) << error;
    EXPECT_NE(error.find("expected 32 bytes"), std::string::npos) << error;
}

// After boot the fake reports no audio thread, so the first stopAudio makes no call. startAudio
// then sets channel 0's volume, fully stops channels 1 to 6, resumes and starts the thread, in
// that order; stopAudio pauses before stopping the thread.
TEST_F(Game1Test, SharedAudioBodies) {
    boot();
    // Drops the calls the boot itself made.
    audio_.calls.clear();
    board_->stopAudio();  // no audio thread: nothing
    EXPECT_TRUE(audio_.calls.empty());
    board_->startAudio();
    std::vector<RecordingAudio::Call> expected = {{"volume", 0}};
    for (int ch = 1; ch <= 6; ++ch) expected.push_back({"stop", ch});
    expected.push_back({"resume"});
    expected.push_back({"thread-start"});
    EXPECT_EQ(audio_.calls, expected);
    audio_.calls.clear();
    board_->stopAudio();
    EXPECT_EQ(audio_.calls, (std::vector<RecordingAudio::Call>{{"pause"}, {"thread-stop"}}));
    // The largest state block is 10,000,000 bytes, the size save allocates.
    EXPECT_EQ(board_->maxStateSize(), 10000000);
}

}  // namespace
}  // namespace emu::test
