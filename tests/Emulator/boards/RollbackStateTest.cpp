// What the rollback state of each board holds and when a board takes it: the
// multiplayer flag it was saved with decides alone whether it loads, and it
// gives a fresh board back every variable but those the menus own.
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"

namespace emu::test {
namespace {

template <class Base>
class RollbackState : public Base {
protected:
    using Board = typename Base::BoardType;
    using Vars = std::remove_cvref_t<decltype(std::declval<Board&>().vars())>;

    // Replaces the board with a new one, booted.
    void bootFreshBoard() {
        this->host_->setDriver(nullptr);
        this->board_ = std::make_unique<Board>(this->host_.get());
        this->host_->setDriver(this->board_.get());
        this->boot();
    }
};

using Boards = ::testing::Types<Game1Test, Game2Test, Game3Test>;

template <class Base>
using RollbackFlagTest = RollbackState<Base>;
TYPED_TEST_SUITE(RollbackFlagTest, Boards);

// The two layouts have the same length, so the flag byte is what tells them
// apart: a state of the other flag is refused by it (its own log line) and
// never reaches a range check, whatever its values happen to hold, right
// after boot as after some frames; the machine stays as it was.
TYPED_TEST(RollbackFlagTest, OnlyTheSavedFlagLoadsAndTheOtherIsRefusedByTheFlagByte) {
    struct Row {
        bool savedWith;
        bool loadedWith;
        int frames;  // run after boot, before the save
    };
    for (const Row& row :
         {Row{false, false, 0}, Row{false, true, 0}, Row{true, false, 0}, Row{true, true, 0},
          Row{false, false, 8}, Row{false, true, 8}, Row{true, false, 8}, Row{true, true, 8}}) {
        SCOPED_TRACE(::testing::Message()
                     << "saved with " << row.savedWith << ", loaded with " << row.loadedWith
                     << ", after " << row.frames << " frames");
        this->host_->setTwoPlayer(row.savedWith);
        this->boot();
        this->runFrames(row.frames);
        const std::vector<uint8_t> block = this->save();
        this->host_->setTwoPlayer(row.loadedWith);
        const std::vector<uint8_t> before = this->save();
        this->log_.clear();
        const bool accepted = this->load(block);
        if (row.savedWith == row.loadedWith) {
            EXPECT_TRUE(accepted);
            EXPECT_EQ(this->save(), block);
            continue;
        }
        EXPECT_FALSE(accepted);
        EXPECT_TRUE(this->logContains(std::string("rollback state refused: saved with the "
                                                  "multiplayer flag ") +
                                      (row.savedWith ? "set" : "clear")));
        EXPECT_FALSE(this->logContains("out of range"));
        EXPECT_EQ(this->save(), before);
    }
}

// Every byte of the variables changed: a zero byte becomes 1 and any other
// 0, so that every member, a new one too, holds a value that it does not
// hold in `booted` (a bool stays 0 or 1).
template <class Vars>
Vars everyByteChanged(const Vars& booted) {
    static_assert(std::is_trivially_copyable_v<Vars>);
    std::array<unsigned char, sizeof(Vars)> bytes;
    std::memcpy(bytes.data(), &booted, sizeof(Vars));
    for (unsigned char& b : bytes) b = b == 0 ? 1 : 0;
    Vars changed;
    std::memcpy(&changed, bytes.data(), sizeof(Vars));
    return changed;
}

// The top of a checked range, or the value below it when `booted` is the top.
int otherInRange(int booted, int top) {
    return booted == top ? top - 1 : top;
}

// The values that a load checks against a range, put back in range (and
// still unlike the booted board's).
void inRange(TarvekBoardVars& v, const TarvekBoardVars& booted) {
    v.spriteCount = otherInRange(booted.spriteCount, 256);
    v.speedUp = otherInRange(booted.speedUp, 220);
    v.currentMusic = otherInRange(booted.currentMusic, 0xFF);
    v.effectCounter = otherInRange(booted.effectCounter, 3);
}
void inRange(EmuTarvek3Vars& v, const EmuTarvek3Vars& booted) {
    v.currentMusic = otherInRange(booted.currentMusic, 0xFF);
    v.effectCounter = otherInRange(booted.effectCounter, 3);
}

template <class Base>
using RollbackVarsTest = RollbackState<Base>;
TYPED_TEST_SUITE(RollbackVarsTest, Boards);

// A rollback state holds every variable that later frames may read: with
// each of them changed from what a booted board holds, a fresh board that
// loads the state has the same variables, but for those the menus own,
// which it keeps as they were.
TYPED_TEST(RollbackVarsTest, AFreshBoardTakesBackEveryVariableButThoseTheMenusOwn) {
    using Board = typename TestFixture::Board;
    using Vars = typename TestFixture::Vars;
    for (bool multiplayer : {false, true}) {
        SCOPED_TRACE(multiplayer ? "two players" : "one player");
        this->host_->setTwoPlayer(multiplayer);
        this->bootFreshBoard();
        const Vars booted = this->board_->vars();
        Vars changed = everyByteChanged(booted);
        inRange(changed, booted);
        this->board_->vars() = changed;
        const std::vector<uint8_t> block = this->save();

        this->bootFreshBoard();
        ASSERT_TRUE(this->board_->vars() == booted);
        ASSERT_TRUE(this->load(block));
        Vars expected = changed;
        copyMembers(Board::kVarsOwnedByTheMenus, booted, expected);
        EXPECT_EQ(this->board_->vars(), expected);
    }
}

}  // namespace
}  // namespace emu::test
