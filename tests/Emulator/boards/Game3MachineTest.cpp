// The game-3 board: memory maps and byte lanes, interrupts and slice
// budgets, inputs and video, on the synthetic ROM set.
#include <iterator>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game3Fixture.h"

namespace emu::test {
namespace {

namespace rom3 = romkit::game3;

// With the argument 110, a normal slice is 1352 main and 483 sound cycles, and the slow mode cuts
// these to 111 and 39.
TEST(Game3Timing, SliceBudgetsOfNormalAndSlowMode) {
    EXPECT_EQ(EmuTarvek3::mainSliceCycles(110, false), 1352);
    EXPECT_EQ(EmuTarvek3::soundSliceCycles(110, false), 483);
    EXPECT_EQ(EmuTarvek3::mainSliceCycles(110, true), 111);
    EXPECT_EQ(EmuTarvek3::soundSliceCycles(110, true), 39);
}

// Cutting gfxdata2 to 0x100 bytes makes boot fail. The boot error names the file and says "too
// short", and the log names the file too.
TEST_F(Game3Test, ShortRomImageIsAClearBootError) {
    std::filesystem::resize_file(folder_ / "resources/game/tarvek3_gfxdata2.bin", 0x100);
    board_->boot("tarvek3", 44100);
    EXPECT_FALSE(board_->isRunning());
    EXPECT_NE(board_->bootError().find("tarvek3_gfxdata2.bin"), std::string::npos);
    EXPECT_NE(board_->bootError().find("too short"), std::string::npos);
    EXPECT_TRUE(logContains("tarvek3_gfxdata2.bin"));
}

// Both the board and the host frame buffer report 320 pixels. After two frames, the program has
// set the video control and sound command the ROM builder defines.
TEST_F(Game3Test, BootsWithAWiderScreen) {
    boot();
    EXPECT_EQ(board_->screenWidth(0), 320);
    EXPECT_EQ(host_->frameBuffer().width(), 320);
    runFrames(2, true);
    EXPECT_EQ(m().videoControl, rom3::kStartVideoControl);
    EXPECT_EQ(board_->vars().lastSoundCommand, rom3::kStartSoundCommand);
}

// Over four frames, the level-5 handler runs 68 times (17 lines a frame: 0, 16 and so on up to
// 256) and level 6 runs 4 times. The idle loop counts more than 100 passes.
TEST_F(Game3Test, InterruptLevelsPerFrame) {
    boot();
    runFrames(3);
    const int level5 = work(rom3::kLevel5Counter);
    const int level6 = work(rom3::kLevel6Counter);
    const int loops = work(rom3::kLoopCounter);
    runFrames(4);
    EXPECT_EQ(work(rom3::kLevel5Counter) - level5, 4 * 17) << "lines 0, 16 ... 256";
    EXPECT_EQ(work(rom3::kLevel6Counter) - level6, 4) << "line 248";
    EXPECT_GT(work(rom3::kLoopCounter) - loops, 100);
}

// The bounds treat a frame as 272 sound slices: at least 272 × 483 = 131376 Z80 cycles normally,
// and from 10608 to under 17136 after command 25.
TEST_F(Game3Test, SoundCommand25SlowsBothCpusInOnePlayerGames) {
    boot();
    runFrames(1);
    auto z80CyclesOfAFrame = [&] {
        const uint64_t before = m().soundCpu->state().cycleTotal;
        board_->runFrame(false, 0, 0);
        return m().soundCpu->state().cycleTotal - before;
    };
    EXPECT_GE(z80CyclesOfAFrame(), 272u * 483u);
    board_->handleSoundCommand(25);
    const uint64_t slow = z80CyclesOfAFrame();
    EXPECT_GE(slow, 272u * 39u);
    // The upper bound allows up to 24 cycles past each 39-cycle budget.
    EXPECT_LT(slow, 272u * (39u + 24u));
    EXPECT_GE(z80CyclesOfAFrame(), 272u * 39u) << "until another command";
    EXPECT_LT(z80CyclesOfAFrame(), 272u * 63u);
    // Command 41 ends the slow mode. After a two-player start, 25 no longer starts it.
    board_->handleSoundCommand(41);
    EXPECT_GE(z80CyclesOfAFrame(), 272u * 483u);
    board_->vars().twoPlayerStart = true;
    board_->handleSoundCommand(25);
    EXPECT_GE(z80CyclesOfAFrame(), 272u * 483u) << "no slow mode after a two-player start";
}

// A word write to 0x100002 latches only its low byte, 0x34, and within a frame the Z80 copies it
// into its RAM. Bit 0 of the latch picks the bank: 0x34 gives bank 0 and 0x35 gives okiRom +
// 0x40000.
TEST_F(Game3Test, Z80RunsEveryLineAndSeesTheLatch) {
    boot();
    runFrames(1);  // the program issues its own command first
    w16(0x100002, 0x1234);
    EXPECT_EQ(m().soundLatch, 0x34);
    runFrames(1);
    EXPECT_EQ(m().soundRam[rom3::kZ80LatchCopy & 0x7FF], 0x34);
    EXPECT_NE(m().soundRam[rom3::kZ80Counter & 0x7FF], 0);
    EXPECT_EQ(m().okiBankPointer, m().okiRom.data()) << "bank from the latch's bit 0";
    w16(0x100002, 0x0035);
    runFrames(1);
    EXPECT_EQ(m().okiBankPointer, m().okiRom.data() + 0x40000);
}

// One pad bit of one player, the input word it clears (B when wordB), and the bit number.
struct Game3InputCase {
    int player;
    uint32_t pad;
    bool wordB;
    int bit;
};

// Inputs are active low, and each pad bit clears one bit. Player 1 uses the high byte of word A,
// player 2 the low byte, and the coins use bits 1 and 0 of word B.
TEST_F(Game3Test, InputTableDrivesTheWordsAtOnce) {
    boot();
    const Game3InputCase cases[] = {
        {1, kPadUp, false, 10},      {1, kPadDown, false, 11},    {1, kPadLeft, false, 9},
        {1, kPadRight, false, 8},    {1, kPadButtonA, false, 12}, {1, kPadButtonB, false, 13},
        {1, kPadButtonC, false, 14}, {1, kPadStart, false, 15},   {1, kPadCoin, true, 1},
        {2, kPadUp, false, 2},       {2, kPadDown, false, 3},     {2, kPadLeft, false, 1},
        {2, kPadRight, false, 0},    {2, kPadButtonA, false, 4},  {2, kPadButtonB, false, 5},
        {2, kPadButtonC, false, 6},  {2, kPadStart, false, 7},    {2, kPadCoin, true, 0},
    };
    EmuTarvek3Vars& v = board_->vars();
    for (const Game3InputCase& c : cases) {
        board_->setPlayerInputs(c.player, c.pad);
        // For bit 12, 0xFFFF & ~0x1000 = 0xEFFF.
        const uint16_t want = static_cast<uint16_t>(0xFFFF & ~(1u << c.bit));
        EXPECT_EQ(c.wordB ? v.inputB : v.inputA, want) << c.player << " " << c.pad;
        EXPECT_EQ(c.wordB ? v.inputA : v.inputB, 0xFFFF);
        board_->setPlayerInputs(c.player, 0);
        EXPECT_EQ(v.inputA, 0xFFFF);
        EXPECT_EQ(v.inputB, 0xFFFF);
    }
    // The bus read sees the pad at once; the program's copy of the word appears after one frame.
    board_->setPlayerInputs(1, kPadButtonA);
    EXPECT_EQ(r16(0x100000), 0xEFFFu);
    runFrames(1);
    EXPECT_EQ(work(rom3::kInputCopy), 0xEFFF);
}

// Address 0x200000 reads like 0, and 0x3C0000 writes to work RAM at 0x1C0000. The word at odd
// 0x7FFFF takes the last ROM byte high and mainRom[0] low. An unmapped read at 0x0A0000 returns 0
// and prints a message.
TEST_F(Game3Test, AddressesAre21BitsAndRomWordsWrapAtTheEnd) {
    boot();
    EXPECT_EQ(r16(0x200000), r16(0x000000));
    EXPECT_EQ(r16(0x000000), 0x001Cu);
    EXPECT_EQ(r32(0x000000), rom3::kStackTop);
    EXPECT_EQ(r16(0x07FFFE), 0x4E00u | rom3::kLastRomByte);
    EXPECT_EQ(r16(0x07FFFF), static_cast<uint32_t>(rom3::kLastRomByte) << 8 | m().mainRom[0])
        << "the word at the last byte takes its second byte from the start";
    w16(0x000400, 0xFFFF);
    EXPECT_EQ(m().mainRom[0x400], 0x46) << "ROM writes are ignored";
    w16(0x1C0000 + 0x200000, 0xBEEF);
    EXPECT_EQ(work(0x1C0000), 0xBEEF);
    testing::internal::CaptureStdout();
    EXPECT_EQ(r16(0x0A0000), 0u);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Unmapped READ16 M68K at addr 0x   a0000..."), std::string::npos)
        << printed;
}

// Byte reads keep the board's lanes: video, palette and sprite words give
// their low byte at the even address, inputs too; work RAM is big-endian.
TEST_F(Game3Test, ByteReadLanes) {
    boot();
    w16(0x180010, 0x1234);
    EXPECT_EQ(r8(0x180010), 0x34u);
    EXPECT_EQ(r8(0x180011), 0x12u);
    w16(0x080020, 0xA1B2);
    EXPECT_EQ(r8(0x080020), 0xB2u);
    EXPECT_EQ(r8(0x080021), 0xA1u);
    w16(0x082002, 0x0C0D);
    EXPECT_EQ(r8(0x082002), 0x0Du);
    w16(0x140004, 0x7C1F);
    EXPECT_EQ(r8(0x140004), 0x1Fu);
    EXPECT_EQ(r8(0x140005), 0x7Cu);
    w16(0x1C0040, 0x5678);
    EXPECT_EQ(r8(0x1C0040), 0x56u);
    EXPECT_EQ(r8(0x1C0041), 0x78u);
    // Input A 0xEFFE gives 0xFE at 0x100000 and 0xEF at 0x100001. Dip C 0xF2FF gives 0xF2 at
    // 0x100005.
    board_->vars().inputA = 0xEFFE;
    EXPECT_EQ(r8(0x100000), 0xFEu);
    EXPECT_EQ(r8(0x100001), 0xEFu);
    EXPECT_EQ(r8(0x100005), 0xF2u) << "dip switches C high byte at the odd address";
    EXPECT_EQ(r8(0x000001), m().mainRom[1]);
    // Byte writes to work RAM change one half of a word. 0x9A at the even address turns 0x5678
    // into 0x9A78, and 0xBC at 0x1C0043 sets the low byte of the word at 0x1C0042.
    w8(0x1C0040, 0x9A);
    w8(0x1C0043, 0xBC);
    EXPECT_EQ(work(0x1C0040), 0x9A78);
    EXPECT_EQ(work(0x1C0042) & 0xFF, 0xBC);
}

// A word write to 0x0C0000 sets attrScrollX. A byte write to 0x0C0009 logs nothing, while byte
// writes to 0x0C0000 are logged and change nothing.
TEST_F(Game3Test, ScrollByteWriteIsLoggedAndIgnored) {
    boot();
    w16(0x0C0000, 0x0123);
    w8(0x0C0009, 0x55);
    EXPECT_FALSE(logContains("SCROLL W8"));
    for (int i = 0; i < 100; ++i) w8(0x0C0000, 0x77);
    EXPECT_EQ(m().attrScrollX, 0x0123) << "the write is ignored";
    int lines = 0;
    for (const std::string& line : log_)
        lines += line.find("UNHANDLED TARVEK3 SCROLL W8") != std::string::npos;
    EXPECT_GE(lines, 1);
    // A hundred such writes give at least one log line but fewer than 20.
    EXPECT_LT(lines, 20) << "rate-limited";
    runFrames(1);
    EXPECT_TRUE(board_->isRunning());
}

// Attribute entries take 4 bytes, so 0x080006 is word 1 of entry 1, and rewriting the same value
// marks nothing. Plain entries take 2 bytes, so 0x082000 + 74 is tile 37.
TEST_F(Game3Test, VideoWritesMarkOnlyChangedTiles) {
    boot();
    runFrames(1, true);
    w16(0x080006, 0x0042);  // entry 1, word 1
    EXPECT_EQ(countSet(m().attrLayer.dirty), 1);
    EXPECT_EQ(m().attrLayer.dirty[1], 1);
    m().attrLayer.dirty.fill(0);
    w16(0x080006, 0x0042);
    EXPECT_EQ(countSet(m().attrLayer.dirty), 0) << "the same value marks nothing";
    w16(0x082000 + 2 * 37, 0x1005);
    EXPECT_EQ(m().plainLayer.dirty[37], 1);
    m().plainLayer.dirty.fill(0);
    // 0x0201 keeps 9 bits, 0x001, and a new bank marks all 1,024 tiles of each layer. Writing the
    // same bank again marks none.
    w16(0x0C000C, 0x0201);  // tile bank, kept to 9 bits
    EXPECT_EQ(m().tileBank, 0x001);
    EXPECT_EQ(countSet(m().attrLayer.dirty) + countSet(m().plainLayer.dirty), 2048);
    m().attrLayer.dirty.fill(0);
    m().plainLayer.dirty.fill(0);
    w16(0x0C000C, 0x0001);
    EXPECT_EQ(countSet(m().plainLayer.dirty), 0);
    // Each change of layer order at 0x100000 marks every tile of both layers. drawScreen clears
    // the marks, and rewriting the same order marks nothing.
    w16(0x100000, 0x00);
    w16(0x100000, 0x40);
    EXPECT_EQ(countSet(m().attrLayer.dirty) + countSet(m().plainLayer.dirty), 2048);
    board_->drawScreen();
    EXPECT_EQ(countSet(m().attrLayer.dirty) + countSet(m().plainLayer.dirty), 0);
    w16(0x100000, 0x40);
    EXPECT_EQ(countSet(m().attrLayer.dirty) + countSet(m().plainLayer.dirty), 0);
    for (int order : {0x60, 0x40, 0x60}) {
        w16(0x100000, static_cast<uint32_t>(order));
        EXPECT_EQ(countSet(m().attrLayer.dirty) + countSet(m().plainLayer.dirty), 2048);
        board_->drawScreen();
    }
}

TEST_F(Game3Test, IoRegistersClearTheInterruptLevels) {
    boot();
    m().mainCpu->setInputLine(5, 1);
    EXPECT_EQ(m68kState().intLevel, 0x500u);
    w16(0x100006, 0);
    EXPECT_EQ(m68kState().intLevel, 0u);
    m().mainCpu->setInputLine(6, 1);
    w16(0x100008, 0);
    EXPECT_EQ(m68kState().intLevel, 0u);
    w8(0x100003, 41);
    EXPECT_EQ(m().soundLatch, 41) << "a byte write to the low byte issues the command";
    testing::internal::CaptureStdout();
    // Register index is the offset halved: 0x0B / 2 = 5 and 0x0E / 2 = 7. Both writes are printed.
    w8(0x10000B, 0x99);
    w16(0x10000E, 0x1234);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m().ioRegisters[5], 0x0099);
    EXPECT_EQ(m().ioRegisters[7], 0x1234);
    EXPECT_NE(printed.find("OUTPUT 1400[05] 00000099, pc=deadbeef"), std::string::npos) << printed;
    EXPECT_NE(printed.find("OUTPUT 1400[07] 00001234"), std::string::npos);
}

// Bit 0 of a Z80 write to 0xE800 picks the bank: 3 gives okiRom + 0x40000 and 2 gives the base.
// 0xC123 reads back like RAM; 0x1000 keeps its ROM byte after a write.
TEST_F(Game3Test, Z80SelectsTheOkiBank) {
    boot();
    EmuTarvek3::soundWrite(board_.get(), 0xE800, 0x03);
    EXPECT_EQ(m().okiBankPointer, m().okiRom.data() + 0x40000);
    EmuTarvek3::soundWrite(board_.get(), 0xE800, 0x02);
    EXPECT_EQ(m().okiBankPointer, m().okiRom.data());
    EmuTarvek3::soundWrite(board_.get(), 0xC123, 0x5A);
    EXPECT_EQ(EmuTarvek3::soundRead(board_.get(), 0xC123), 0x5A);
    EmuTarvek3::soundWrite(board_.get(), 0x1000, 0x5A);
    EXPECT_EQ(EmuTarvek3::soundRead(board_.get(), 0x1000), m().soundRom[0x1000]);
}

// --- Video ----------------------------------------------------------------------

TEST_F(Game3Test, PaletteConversion) {
    // The 15-bit words take red from bits 0–4, green from 5–9 and blue from 10–14, and red goes to
    // the top of the 565 word. Green's five bits fill the top of its six-bit field, so 0x7FFF
    // gives 0xFFDF, not 0xFFFF.
    boot();
    w16(0x140000, 0x7FFF);
    EXPECT_EQ(m().palette565[0], 0xFFDF);
    w16(0x140002, 0x001F);
    EXPECT_EQ(m().palette565[1], 0xF800);
    w16(0x140004, 0x03E0);
    EXPECT_EQ(m().palette565[2], 0x07C0);
    w16(0x140006, 0x7C00);
    EXPECT_EQ(m().palette565[3], 0x001F);
    m().palette565[0] = 0x1234;
    w16(0x140000, 0x7FFF);
    EXPECT_EQ(m().palette565[0], 0x1234) << "an equal word changes nothing";
    // Entry 767 sits at 0x140000 + 2 × 767, and red 1 becomes 0x0800.
    w16(0x1405FE, 0x0001);
    EXPECT_EQ(m().palette565[767], 0x0800);
}

// Colour indices in these tests put sprites at 16 × colour (colour 3 is 48), the attribute layer
// at 256 + 16 × colour, and the plain layer at 512 + 16 × colour.
class Game3LayerOrderTest : public Game3Test {
protected:
    void SetUp() override {
        Game3Test::SetUp();
        boot();
        runFrames(1);
        // (i × 37 + 5) gives neighbouring entries different words, so each checked pixel shows
        // which layer and colour drew it.
        for (uint32_t i = 0; i < 768; ++i) w16(0x140000 + 2 * i, (i * 37 + 5) & 0x7FFF);
        // Clearing all 2048 sprite words leaves only sprite 0 on the screen.
        for (uint32_t i = 0; i < 2048; ++i) w16(0x180000 + 2 * i, 0);
        // Map entry row 3, column 2: plain tile 1 colour 1, attribute tile 2 colour 2.
        w16(0x082000 + 2 * (3 * 32 + 2), (1 << 12) | 1);
        w16(0x080000 + 4 * (3 * 32 + 2), 2);
        w16(0x080000 + 4 * (3 * 32 + 2) + 2, 2);
        // Sprite 0: tile 5, colour 3, x 40, base y 48 (screen lines from 40).
        const uint16_t sprite[8] = {192, 1, 5, 0, 3, 40, 0, 0};
        for (uint32_t w = 0; w < 8; ++w) w16(0x180000 + 2 * w, sprite[w]);
    }
    uint16_t colour(int index) { return m().palette565[static_cast<std::size_t>(index)]; }
    // Writes the layer order, then draws at once.
    void draw(int order) {
        w16(0x100000, static_cast<uint32_t>(order));
        board_->drawScreen();
    }
};

// Screen row 40 is cache row 48 (tile row 3, line 0); screen row 41 line 1.
// Attribute tile 2 line 0 is transparent at columns 5 and 13 (x 37 and 45);
// plain tile 1 line 1 is transparent at column 6 (x 38).
TEST_F(Game3LayerOrderTest, Order40PlainThenAttributeThenSprites) {
    // The tile at column 2 covers x 32–47, so x 37 and 45 are its columns 5 and 13. Sprite 0
    // covers x 40 onwards, which is why x 45 shows sprite colour 48 + 10.
    draw(0x40);
    EXPECT_EQ(pixel(40, 40), colour(48 + 5)) << "sprite on top";
    EXPECT_EQ(pixel(39, 40), colour(256 + 32 + 4)) << "attribute over plain";
    EXPECT_EQ(pixel(37, 40), colour(512 + 16 + 13)) << "plain through attribute";
    EXPECT_EQ(pixel(45, 40), colour(48 + 10));
}

TEST_F(Game3LayerOrderTest, Order60AttributeThenPlainThenSprites) {
    draw(0x60);
    EXPECT_EQ(pixel(40, 40), colour(48 + 5));
    EXPECT_EQ(pixel(39, 40), colour(512 + 16 + 1)) << "plain over attribute";
    EXPECT_EQ(pixel(38, 41), colour(256 + 32 + 3)) << "attribute through plain";
}

TEST_F(Game3LayerOrderTest, Order00PlainThenSpritesThenAttribute) {
    // Orders 0x00 and 0x20 must give the same picture.
    for (int order : {0x00, 0x20}) {
        draw(order);
        EXPECT_EQ(pixel(40, 40), colour(256 + 32 + 6)) << "attribute over the sprite";
        EXPECT_EQ(pixel(45, 40), colour(48 + 10)) << "sprite through the attribute layer";
        EXPECT_EQ(pixel(37, 40), colour(512 + 16 + 13));
    }
}

TEST_F(Game3LayerOrderTest, ScrollMovesEachLayerByItsOwnRegisters) {
    // With plain scroll x 16, map column 2 (x 32–47) moves to x 16–31, so x 23 is its column 7.
    w16(0x0C0004, 16);  // plain scroll x
    w16(0x0C0006, 1);   // plain scroll y
    draw(0x60);
    // Plain tile (3, 2) now shows at x 16..31, one line higher.
    EXPECT_EQ(pixel(23, 39), colour(512 + 16 + ((3 + 0 + 14) & 15)));
}

TEST_F(Game3LayerOrderTest, TileBankAndAttributeFlip) {
    w16(0x0C000C, 1);                            // plain tile codes 4,096 on
    w16(0x080000 + 4 * (3 * 32 + 2), 2 | 0x40);  // attribute tile flipped in x
    draw(0x60);
    EXPECT_EQ(pixel(39, 40), colour(512 + 16 + rom3::tilePixel(4096 + 1, 0, 7)));
    EXPECT_NE(rom3::tilePixel(4096 + 1, 0, 7), rom3::tilePixel(1, 0, 7));
    // Bit 0x40 flips the attribute tile in x, so screen x 39 (column 7) shows column 15 − 7 = 8.
    draw(0x40);
    // Column 7 of the flipped tile shows pixel 8 of the tile.
    EXPECT_EQ(pixel(39, 40), colour(256 + 32 + rom3::tilePixel(2, 0, 8)));
}

// A palette write after the tiles were drawn shows in both layers at the
// next drawn frame (the cached tiles are not redrawn): the picture equals
// one drawn with every tile redrawn, in every layer order.
TEST_F(Game3LayerOrderTest, PaletteWritesRecolourCachedTiles) {
    for (int order : {0x40, 0x60, 0x00}) {
        SCOPED_TRACE(order);
        draw(order);
        const uint16_t plainBefore = pixel(37, 40);
        // Entries 256–767 hold both layers' colours, and writing them marks no tile dirty.
        for (uint32_t i = 256; i < 768; ++i) w16(0x140000 + 2 * i, (i * 91 + order) & 0x7FFF);
        EXPECT_EQ(countSet(m().plainLayer.dirty) + countSet(m().attrLayer.dirty), 0);
        draw(order);
        const std::vector<uint16_t> recoloured = frame();
        // Marking every tile dirty forces a full redraw, which the recoloured frame must equal.
        m().plainLayer.dirty.fill(1);
        m().attrLayer.dirty.fill(1);
        draw(order);
        EXPECT_EQ(recoloured, frame());
        if (order == 0x40) {
            EXPECT_NE(pixel(37, 40), plainBefore) << "the new colours are on the screen";
            EXPECT_EQ(pixel(37, 40), colour(512 + 16 + 13));
        }
    }
}

TEST_F(Game3LayerOrderTest, SpriteFlips) {
    w16(0x180002, 1 | 0x08 | 0x10);  // shown, flipped in y and x
    draw(0x40);
    for (auto [j, k] : {std::pair{0, 0}, std::pair{3, 5}, std::pair{15, 15}}) {
        const int p = rom3::spritePixel(5, 15 - k, 15 - j);
        if (p == 0) continue;
        EXPECT_EQ(pixel(40 + j, 40 + k), colour(48 + p)) << j << "," << k;
    }
}

TEST_F(Game3Test, HiddenCornerSpritesShowOnlyAfterATwoPlayerStart) {
    boot();
    for (uint32_t i = 0; i < 2048; ++i) w16(0x180000 + 2 * i, 0);
    for (uint32_t i = 0; i < 256; ++i) w16(0x140000 + 2 * i, 0x1000 + i);
    // x byte 200, base y 30 (word 0 = 210), tile 7, colour 0.
    const uint16_t sprite[8] = {210, 1, 7, 0, 0, 200, 0, 0};
    for (uint32_t w = 0; w < 8; ++w) w16(0x180000 + 2 * w, sprite[w]);
    w16(0x100000, 0x40);
    board_->drawScreen();
    const uint16_t background = pixel(201, 22);
    EXPECT_NE(background, m().palette565[rom3::spritePixel(7, 0, 1)]);
    board_->vars().twoPlayerStart = true;
    board_->drawScreen();
    EXPECT_EQ(pixel(201, 22), m().palette565[rom3::spritePixel(7, 0, 1)]);
    // x 250 stays hidden after a two-player start too.
    w16(0x18000A, 250);
    board_->drawScreen();
    EXPECT_NE(pixel(251, 22), m().palette565[rom3::spritePixel(7, 0, 1)]);
}

TEST_F(Game3Test, ColumnSpritesGrowUpwardsAndCodesWrap) {
    boot();
    for (uint32_t i = 0; i < 2048; ++i) w16(0x180000 + 2 * i, 0);
    for (uint32_t i = 0; i < 256; ++i) w16(0x140000 + 2 * i, 0x2000 + i * 3);
    // n = 2 at base y 200 (word 0 = 40), x 60, code 18,433 (wraps to 1).
    const uint16_t sprite[8] = {40, 1 | (2 << 5), 0x01, 0x48, 2, 60, 0, 0};
    for (uint32_t w = 0; w < 8; ++w) w16(0x180000 + 2 * w, sprite[w]);
    w16(0x100000, 0x40);  // sprites on top
    board_->drawScreen();
    for (int t = 0; t < 3; ++t) {
        const int line = 192 - 16 * t;
        for (int j = 0; j < 16; ++j) {
            const int p = rom3::spritePixel(1 + t, 0, j);
            if (p == 0) continue;
            EXPECT_EQ(pixel(60 + j, line), m().palette565[32 + p]) << t << " " << j;
        }
    }
}

// The program copies its palette, both layer maps and its sprite list, and
// its once-a-frame handler moves sprite 0 a pixel a frame with player 1's
// stick (y counts upwards on this board).
TEST_F(Game3Test, ProgramDrawsItsTablesAndTheStickMovesSprite0) {
    boot();
    runFrames(2, true);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(m().paletteRam[i], rom3::paletteWord(i)) << i;
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            const std::size_t e = static_cast<std::size_t>(r * 32 + c);
            ASSERT_EQ(m().plainVideoRam[e], rom3::plainWord(c, r)) << c << "," << r;
            ASSERT_EQ(m().attrVideoRam[2 * e], rom3::attrAttribute(c, r)) << c << "," << r;
            ASSERT_EQ(m().attrVideoRam[2 * e + 1], rom3::attrCode(c, r)) << c << "," << r;
        }
    }
    for (std::size_t s = 0; s < std::size(rom3::kSprites); ++s) {
        for (int w = 0; w < rom3::kSpriteWords; ++w) {
            EXPECT_EQ(m().spriteRam[s * rom3::kSpriteWords + w], rom3::kSprites[s][w]) << s << w;
        }
    }
    // Sprite 0: code 16, colour 3, x 100, bottom line 240 - 120, top 112.
    for (int j = 0; j < 16; ++j) {
        const int p = rom3::spritePixel(16, 4, j);
        if (p != 0) {
            EXPECT_EQ(pixel(100 + j, 116), m().palette565[48 + p]) << j;
        }
    }

    struct Move {
        uint32_t pad;
        uint32_t word;  // the sprite RAM word that moves
        int step;
    };
    const Move moves[] = {{kPadRight, rom3::kSprite0X, 1},
                          {kPadLeft, rom3::kSprite0X, -1},
                          {kPadUp, rom3::kSprite0Y, 1},
                          {kPadDown, rom3::kSprite0Y, -1},
                          {kPadButtonA, rom3::kSprite0X, 0}};
    // Five frames of each direction move sprite 0 five pixels. Up raises y, and button A moves
    // nothing.
    for (const Move& move : moves) {
        const int x = static_cast<int>(r16(rom3::kSprite0X));
        const int y = static_cast<int>(r16(rom3::kSprite0Y));
        board_->setPlayerInputs(1, move.pad);
        runFrames(5);
        board_->setPlayerInputs(1, 0);
        const int dx = static_cast<int>(r16(rom3::kSprite0X)) - x;
        const int dy = static_cast<int>(r16(rom3::kSprite0Y)) - y;
        EXPECT_EQ(dx, move.word == rom3::kSprite0X ? 5 * move.step : 0) << move.pad;
        EXPECT_EQ(dy, move.word == rom3::kSprite0Y ? 5 * move.step : 0) << move.pad;
    }
    runFrames(3);
    // Right then left cancel out, so X is back at the table's value.
    EXPECT_EQ(r16(rom3::kSprite0X), rom3::kSprites[0][5]) << "still without input";
}

}  // namespace
}  // namespace emu::test
