// Save blocks and ROM sets of a recorded run stay byte-identical: each board
// runs a fixed script of inputs on its synthetic ROM set, with the two-player
// flag clear and set, and the hashes of the blocks saved along the way (in
// the state file's form, the snapshot files' format) and of the generated
// ROM images must equal the recorded ones (recorded again whenever the
// synthetic programs change, as they did when they began to play on their
// HUD's timer and score, and when player 2's stick began to walk a sprite on
// game 3).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"

namespace emu::test {
namespace {

// The scripted inputs of frame i of player 1 and 2.
uint32_t scriptInput(int player, int i) {
    if (player == 1) {
        return (i % 7 == 0) ? kPadRight : (i % 5 == 0 ? kPadButtonA : kPadUp * (i % 3 == 0));
    }
    return (i % 3 == 0) ? kPadLeft : (i % 4 == 0 ? kPadButtonB : 0);
}

// Runs 60 frames (drawn) of the script and hashes the block saved after
// frames 10, 30 and 60.
template <class Fixture>
std::vector<uint64_t> recordRun(Fixture& t, bool twoPlayer) {
    t.host().setTwoPlayer(twoPlayer);
    t.bootBoard();
    std::vector<uint64_t> hashes;
    for (int i = 1; i <= 60; ++i) {
        t.board().setPlayerInputs(1, scriptInput(1, i));
        t.board().setPlayerInputs(2, scriptInput(2, i));
        t.board().runFrame(true, 0, 0);
        if (i == 10 || i == 30 || i == 60) {
            const std::vector<uint8_t> block = t.saveBlock();
            hashes.push_back(fnv1aHash(block.data(), block.size()));
        }
    }
    return hashes;
}

std::string hex(const std::vector<uint64_t>& hashes) {
    std::string out;
    char buffer[24];
    for (uint64_t h : hashes) {
        std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
        if (!out.empty()) out += ' ';
        out += buffer;
    }
    return out;
}

// Runs 60 drawn frames of the script and hashes the pictures of frames 10,
// 12, 35 and 60 (with other inputs held); then loads the block saved after
// frame 30, runs frames 31 to 42 again and hashes that picture (a rollback's
// redraw from a loaded state).
template <class Fixture>
std::vector<uint64_t> recordPictures(Fixture& t, bool twoPlayer) {
    t.host().setTwoPlayer(twoPlayer);
    t.bootBoard();
    std::vector<uint64_t> hashes;
    std::vector<uint8_t> at30;
    auto runFrame = [&](int i) {
        t.board().setPlayerInputs(1, scriptInput(1, i));
        t.board().setPlayerInputs(2, scriptInput(2, i));
        t.board().runFrame(true, 0, 0);
    };
    auto pictureHash = [&] {
        const std::vector<uint16_t> pixels = t.picture();
        return fnv1aHash(pixels.data(), pixels.size() * sizeof(uint16_t));
    };
    for (int i = 1; i <= 60; ++i) {
        runFrame(i);
        if (i == 10 || i == 12 || i == 35 || i == 60) hashes.push_back(pictureHash());
        if (i == 30) at30 = t.saveBlock();
    }
    EXPECT_TRUE(t.loadBlock(at30));
    for (int i = 31; i <= 42; ++i) runFrame(i);
    hashes.push_back(pictureHash());
    return hashes;
}

template <class Base>
class Recorded : public Base {
public:
    EmulatorHost& host() { return *this->host_; }
    auto& board() { return *this->board_; }
    void bootBoard() { this->boot(); }
    // The state file: the snapshot files' format.
    std::vector<uint8_t> saveBlock() { return this->saveFile(); }
    bool loadBlock(const std::vector<uint8_t>& block) { return this->loadFile(block); }
    std::vector<uint16_t> picture() { return this->frame(); }
    void start() { this->SetUp(); }
    void finish() { this->TearDown(); }
    void TestBody() override {}
};

template <class Base, class Record>
std::string hashesOf(Record record) {
    std::string out;
    for (bool twoPlayer : {false, true}) {
        Recorded<Base> t;
        t.start();
        if (!out.empty()) out += ' ';
        out += hex(record(t, twoPlayer));
        t.finish();
    }
    return out;
}

template <class Base>
std::string runHashes() {
    return hashesOf<Base>([](Recorded<Base>& t, bool mp) { return recordRun(t, mp); });
}

template <class Base>
std::string pictureHashes() {
    return hashesOf<Base>([](Recorded<Base>& t, bool mp) { return recordPictures(t, mp); });
}

std::string romHashes(const std::vector<romkit::RomImage>& images) {
    std::vector<uint64_t> hashes;
    for (const romkit::RomImage& image : images) {
        hashes.push_back(fnv1aHash(image.name.data(), image.name.size()) ^
                         fnv1aHash(image.bytes.data(), image.bytes.size()));
    }
    return hex(hashes);
}

TEST(RecordedRun, Game1BlocksAreByteIdentical) {
    EXPECT_EQ(runHashes<Game1Test>(),
              "90ccc12bd1ffc7c8 6cff896a761a8915 626cecb5e1a32991 940b217308ae40ed "
              "a34693b5314b19c0 f8d1b8e44eae81ba");
}

TEST(RecordedRun, Game2BlocksAreByteIdentical) {
    EXPECT_EQ(runHashes<Game2Test>(),
              "648543da4daa3afb b10f27951e9094d2 0dba8ecfc57b85c6 c884e77f65627397 "
              "4b4c0733a512844a ff5d0f5f675dd58c");
}

TEST(RecordedRun, Game3BlocksAreByteIdentical) {
    EXPECT_EQ(runHashes<Game3Test>(),
              "bf286c42bfc3e8a2 ffc75865434fca04 7432eef660ed9426 488b00d7f5bc0d14 "
              "5d90504ff54fcb1a 2ae75be05fb4db32");
}

// The pictures of the recorded runs, a redraw after a load included, as
// recorded from the tree before the direct fetch pages, the load's partial
// redraw and game 3's cached colours (with the current synthetic programs).
TEST(RecordedRun, Game1PicturesAreIdentical) {
    EXPECT_EQ(pictureHashes<Game1Test>(),
              "3859bbff74b11fec 3859bbff74b11fec 028e485939868289 2b57488814cedd04 "
              "6d7872b06c86ced0 3859bbff74b11fec 3859bbff74b11fec 028e485939868289 "
              "2b57488814cedd04 6d7872b06c86ced0");
}

TEST(RecordedRun, Game2PicturesAreIdentical) {
    EXPECT_EQ(pictureHashes<Game2Test>(),
              "11dcc97437140067 0b426f3edd383d79 2f352cd2f3b85393 3443baf543e94ef7 "
              "0989483ab87e85f4 11dcc97437140067 0b426f3edd383d79 2f352cd2f3b85393 "
              "3443baf543e94ef7 0989483ab87e85f4");
}

TEST(RecordedRun, Game3PicturesAreIdentical) {
    EXPECT_EQ(pictureHashes<Game3Test>(),
              "81e4da74ccb730fb f79a82e8ac44223e ef299555985cb7bd 970c13c936fa2aa0 "
              "45b4b3f241b3a945 81e4da74ccb730fb f79a82e8ac44223e ef299555985cb7bd "
              "970c13c936fa2aa0 45b4b3f241b3a945");
}

TEST(RecordedRun, RomSetsAreByteIdentical) {
    EXPECT_EQ(romHashes(romkit::game1::buildRoms()),
              "319041817f943c2f a684c79d975f18e1 219f8ed292935369 656280f8554392a8 "
              "3d6ef13e60cde4d7 5cd378f0a5e86192 5a07951deb1450ad");
    EXPECT_EQ(romHashes(romkit::game2::buildRoms()),
              "49d618ad2f968b71 2d9d38bde15df016 5ed58f75535e37f9 4804c1b06271b8fd "
              "ff7a8ff5ca1478b4 2d62eb52dbc70a87 a94cb88ee50f5540");
    EXPECT_EQ(
        romHashes(romkit::game3::buildRoms()),
        "8a93e9f5125eb815 c79c2f4aa741ac2b 664adb0365d94b54 d554239106a1a24d 6143d80cf29eadd3");
}

}  // namespace
}  // namespace emu::test
