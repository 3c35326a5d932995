// Save blocks and ROM sets of a recorded run stay byte-identical: each board
// runs a fixed script of inputs on its synthetic ROM set, with the two-player
// flag clear and set, and the hashes of the blocks saved along the way and of
// the generated ROM images must equal the recorded ones (recorded again
// whenever the synthetic programs change, as they did when they began to
// play on their HUD's timer and score).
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

template <class Base>
class Recorded : public Base {
public:
    EmulatorHost& host() { return *this->host_; }
    auto& board() { return *this->board_; }
    void bootBoard() { this->boot(); }
    std::vector<uint8_t> saveBlock() { return this->save(); }
    void start() { this->SetUp(); }
    void finish() { this->TearDown(); }
    void TestBody() override {}
};

template <class Base>
std::string runHashes() {
    std::string out;
    for (bool twoPlayer : {false, true}) {
        Recorded<Base> t;
        t.start();
        if (!out.empty()) out += ' ';
        out += hex(recordRun(t, twoPlayer));
        t.finish();
    }
    return out;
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
              "dee9d93bad269fea b79b275fa4e79ae7 d122fdefbe69d537 8a6848387e19b104 "
              "88be57912b6dd7c1 ad4cb941f7e0712b");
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
        "71c814a06f960b85 c79c2f4aa741ac2b 664adb0365d94b54 d554239106a1a24d 6143d80cf29eadd3");
}

}  // namespace
}  // namespace emu::test
