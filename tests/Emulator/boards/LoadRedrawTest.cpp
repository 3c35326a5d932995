// A state load redraws only the cached tiles that it changes: the tiles whose
// video RAM differs, or every tile when a register that every cached tile
// depends on differs (game 3's tile bank and video control). The next drawn
// picture is the one that redrawing every tile gives.
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

int countSet(const std::array<int32_t, 1024>& flags) {
    int n = 0;
    for (int32_t f : flags) n += f != 0;
    return n;
}

// What a case changes between the save and the load, and how many tiles of
// each cache the load must then mark (the changes are drawn first, so every
// other flag is clear).
template <class Fixture>
struct RedrawCase {
    const char* name;
    std::function<void(Fixture&)> change;
    int firstLayerDirty;   // game 1, 2: background; game 3: plain layer
    int secondLayerDirty;  // game 3: attribute layer (games 1, 2: not counted)
};

template <class Fixture>
void PrintTo(const RedrawCase<Fixture>& c, std::ostream* os) {
    *os << c.name;
}

template <class Fixture>
class LoadRedraw : public Fixture, public ::testing::WithParamInterface<RedrawCase<Fixture>> {
protected:
    void SetUp() override {
        Fixture::SetUp();
        this->boot();
        this->runFrames(5, true);
    }

    void expectOnlyChangedTilesRedrawn(std::pair<int, int> (*dirtyCounts)(Fixture&),
                                       void (*markAll)(Fixture&)) {
        const auto& c = this->GetParam();
        const std::vector<uint8_t> saved = this->save();
        c.change(*this);
        this->runFrames(2, true);
        ASSERT_TRUE(this->load(saved));
        const std::pair<int, int> dirty = dirtyCounts(*this);
        EXPECT_EQ(dirty.first, c.firstLayerDirty);
        if (c.secondLayerDirty >= 0) {
            EXPECT_EQ(dirty.second, c.secondLayerDirty);
        }
        this->runFrames(1, true);
        const std::vector<uint16_t> picture = this->frame();

        ASSERT_TRUE(this->load(saved));
        markAll(*this);
        this->runFrames(1, true);
        EXPECT_EQ(picture, this->frame()) << "the picture differs from a full redraw";
    }
};

// --- Games 1 and 2: the background cache ----------------------------------------------

template <class Fixture>
std::pair<int, int> backgroundDirty(Fixture& t) {
    return {countSet(t.machine().bgDirty), -1};
}
template <class Fixture>
void markBackground(Fixture& t) {
    t.machine().bgDirty.fill(1);
    t.machine().fgDirty.fill(1);
}

struct Game1Board : Game1Test {
    EmuTarvekState& machine() { return *board_->machine(); }
    void write(uint16_t address, int value) { EmuTarvek::mainWrite(board_.get(), address, value); }
};
struct Game2Board : Game2Test {
    EmuTarvek2State& machine() { return *board_->machine(); }
    using Game2Test::write;
};

using Game1LoadRedraw = LoadRedraw<Game1Board>;
using Game2LoadRedraw = LoadRedraw<Game2Board>;

TEST_P(Game1LoadRedraw, OnlyChangedTilesAreRedrawn) {
    expectOnlyChangedTilesRedrawn(&backgroundDirty<Game1Board>, &markBackground<Game1Board>);
}
TEST_P(Game2LoadRedraw, OnlyChangedTilesAreRedrawn) {
    expectOnlyChangedTilesRedrawn(&backgroundDirty<Game2Board>, &markBackground<Game2Board>);
}

// Background tile e is bytes 2e and 2e + 1 of bgVideoRam (main CPU 0x3000).
INSTANTIATE_TEST_SUITE_P(
    Cases, Game1LoadRedraw,
    ::testing::Values(RedrawCase<Game1Board>{"nothing", [](Game1Board&) {}, 0, -1},
                      RedrawCase<Game1Board>{
                          "one tile", [](Game1Board& t) { t.write(0x3000 + 2 * 37 + 1, 0x5A); }, 1,
                          -1},
                      RedrawCase<Game1Board>{"two tiles and a palette entry",
                                             [](Game1Board& t) {
                                                 t.write(0x3000 + 2 * 3, 0x07);
                                                 t.write(0x3000 + 2 * 900 + 1, 0x11);
                                                 t.write(0x3000 + 2 * 900, 0x29);
                                                 t.machine().palette565[300] ^= 0x1234;
                                             },
                                             2, -1}),
    td::test::NameFromField{});

INSTANTIATE_TEST_SUITE_P(
    Cases, Game2LoadRedraw,
    ::testing::Values(RedrawCase<Game2Board>{"nothing", [](Game2Board&) {}, 0, -1},
                      RedrawCase<Game2Board>{"one tile",
                                             [](Game2Board& t) { t.write(0x3000 + 2 * 512, 0x03); },
                                             1, -1}),
    td::test::NameFromField{});

// --- Game 3: the plain and attribute layers ---------------------------------------------

struct Game3Board : Game3Test {
    using Game3Test::m;
    using Game3Test::w16;
};

using Game3LoadRedraw = LoadRedraw<Game3Board>;

std::pair<int, int> game3Dirty(Game3Board& t) {
    EmuTarvek3State& m = t.m();
    return {countSet(m.plainLayer.dirty), countSet(m.attrLayer.dirty)};
}
void game3MarkAll(Game3Board& t) {
    t.m().plainLayer.dirty.fill(1);
    t.m().attrLayer.dirty.fill(1);
}

TEST_P(Game3LoadRedraw, OnlyChangedTilesAreRedrawn) {
    expectOnlyChangedTilesRedrawn(&game3Dirty, &game3MarkAll);
}

// Plain tile e is word e at 0x082000; attribute tile e is words 2e
// (attribute) and 2e + 1 (code) at 0x080000.
INSTANTIATE_TEST_SUITE_P(
    Cases, Game3LoadRedraw,
    ::testing::Values(
        RedrawCase<Game3Board>{"nothing", [](Game3Board&) {}, 0, 0},
        RedrawCase<Game3Board>{"one plain tile",
                               [](Game3Board& t) { t.w16(0x082000 + 2 * 77, 0x3123); }, 1, 0},
        RedrawCase<Game3Board>{"attribute word and code of two tiles",
                               [](Game3Board& t) {
                                   t.w16(0x080000 + 4 * 5, 0x004F);
                                   t.w16(0x080000 + 4 * 600 + 2, 0x0777);
                               },
                               0, 2},
        RedrawCase<Game3Board>{"palette entry",
                               [](Game3Board& t) { t.w16(0x140000 + 2 * 600, 0x1F); }, 0, 0},
        RedrawCase<Game3Board>{"tile bank", [](Game3Board& t) { t.w16(0x0C000C, 1); }, 1024, 1024},
        RedrawCase<Game3Board>{"video control",
                               [](Game3Board& t) { t.w16(0x100000, t.m().videoControl ^ 0x60); },
                               1024, 1024}),
    td::test::NameFromField{});

}  // namespace
}  // namespace emu::test
