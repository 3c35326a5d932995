// The game-2 board: memory maps, the sub-CPU handshake, frame timing and the
// main-CPU idle rule, inputs and video, on the synthetic ROM set.
#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game2Fixture.h"

namespace emu::test {
namespace {

namespace rom = romkit::game2;

// One row of the speed-up table: a sprite count and player mode go in, and the expected percentage
// and the slice cycles of both CPUs come out.
struct Budget {
    int sprites;
    bool twoPlayer;
    int percentage;
    int mainCycles;
    int subCycles;
};

// Up to 16 sprites give no speed-up, and 17 sprites already give 34 percent. Two players with no
// sprites give 110 percent. At 0 percent the slices are 51 main and 68 sub cycles.
TEST(Game2Timing, SliceBudgetsFollowTheSpeedUp) {
    const Budget cases[] = {
        {16, false, 0, 51, 68},   {17, false, 34, 68, 91},    {40, false, 120, 112, 149},
        {0, true, 110, 107, 142}, {80, false, 220, 163, 217},
    };
    for (const Budget& c : cases) {
        const int p = EmuTarvek2::speedUpPercentage(c.sprites, c.twoPlayer);
        EXPECT_EQ(p, c.percentage) << c.sprites;
        EXPECT_EQ(EmuTarvek2::mainSliceCycles(p), c.mainCycles) << p;
        EXPECT_EQ(EmuTarvek2::subSliceCycles(p), c.subCycles) << p;
    }
}

// Shortening the sub-CPU image to 0x8000 bytes makes the boot fail, and the error names that file.
// Running a frame afterwards must not crash, because no machine was built.
TEST_F(Game2Test, MissingOrShortRomImageStopsTheBoot) {
    std::filesystem::resize_file(folder_ / "resources/game/tarvek2_z80sub.bin", 0x8000);
    board_->boot("tarvek2", 44100);
    EXPECT_FALSE(board_->isRunning());
    EXPECT_NE(board_->bootError().find("tarvek2_z80sub.bin"), std::string::npos);
    board_->runFrame(true, 0, 0);  // no machine: nothing happens
}

// Boot writes 0x54 into all four difficulty bytes. Three frames later the program has finished its
// setup and recorded the marker of each of the six banks. The sub NMI line and spare1 both hold 2.
TEST_F(Game2Test, BootPatchesTheDifficultyBytesAndRunsTheProgram) {
    boot();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m().mainRom[0x9C0C + i], 0x54);
    runFrames(3);
    EXPECT_EQ(ram(rom::kInitDone), 1);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(ram(rom::kBankBytes + b), rom::kBankMarker + b) << b;
    EXPECT_EQ(m().subNmiLine, 2);
    EXPECT_EQ(m().spare1, 2);
}

// 0x3C00 and 0x3E00 hold the low and high palette bytes; both read back, and each write updates
// the converted colour. 0x3805 and 0x3BFF read as 0. Bank value 7 in bits 5 to 7 of 0x3808 reads
// bank 5's marker.
TEST_F(Game2Test, MainMapReadsRamPalettePortsAndBanks) {
    boot();
    write(0x0300, 0x4F);
    EXPECT_EQ(read(0x0300), 0x4F) << "opcode fetches read RAM too";
    write(0x1000, 0x21);
    EXPECT_EQ(m().mainRam[0x1000], 0x21) << "0x1000 is RAM on this board";
    write(0x3C05, 0x34);
    write(0x3E05, 0x02);
    EXPECT_EQ(m().paletteLow[5], 0x34);
    EXPECT_EQ(m().paletteHigh[5], 0x02);
    EXPECT_EQ(read(0x3C05), 0x34);
    EXPECT_EQ(read(0x3E05), 0x02);
    EXPECT_EQ(m().palette565[5], expectedColour(0x34, 0x02));
    EXPECT_EQ(read(0x3805), 0);
    EXPECT_EQ(read(0x3BFF), 0);
    write(0x3808, 0x10 | (7 << 5));
    EXPECT_EQ(read(0x4000), rom::kBankMarker + 5) << "banks 6 and 7 read bank 5";
}

// Only a sub-CPU write to 0xC000 sets subBusy, and it lands in spriteRam[0]. Sub address 0xC400
// reads 0 and does not reach sprite RAM at 0x800. A sub write to 0xE000 raises the main IRQ line
// even while the IRQ is masked, and a main write to 0x380D clears it again.
TEST_F(Game2Test, SubCpuSharesSpriteRamAndSignalsTheMainCpu) {
    boot();
    m().subBusy = 0;
    write(0x2000, 0x11);
    EXPECT_EQ(m().subBusy, 0) << "a main-CPU write to offset 0 does not mark busy";
    EmuTarvek2::subWrite(board_.get(), 0xC001, 0x22);
    EXPECT_EQ(m().subBusy, 0);
    EmuTarvek2::subWrite(board_.get(), 0xC000, 0x33);
    EXPECT_EQ(m().subBusy, 1);
    EXPECT_EQ(m().spriteRam[0], 0x33);
    EXPECT_EQ(EmuTarvek2::subRead(board_.get(), 0xC001), 0x22);
    EXPECT_EQ(EmuTarvek2::subRead(board_.get(), 0xC400), 0);
    m().spriteRam[0x800] = 0x44;
    EXPECT_EQ(EmuTarvek2::subRead(board_.get(), 0xC000 + 0x800 - 0x400), 0)
        << "the sub CPU sees only the first 1 KB";

    m().mainCpu->state().cc |= 0x10;  // IRQ masked: the line stays visible
    EmuTarvek2::subWrite(board_.get(), 0xE000, 0x00);
    EXPECT_EQ(m().mainCpu->state().irqLine, 1);
    write(0x380D, 0);
    EXPECT_EQ(m().mainCpu->state().irqLine, 0);
}

TEST_F(Game2Test, NmiHandshakeWakesTheSubCpuOncePerFrame) {
    boot();
    runFrames(3);
    const int nmi = ram16(rom::kNmiCounter);
    const int irq = ram16(rom::kIrqCounter);
    const int sub = m().spriteRam[rom::kSubNmiCountOffset];
    const int loops = ram16(rom::kLoopCounter);
    const int firq = ram16(rom::kFirqCounter);
    runFrames(5);
    EXPECT_EQ(ram16(rom::kNmiCounter) - nmi, 5);
    EXPECT_EQ(ram16(rom::kFirqCounter) - firq, 5 * 15) << "lines 16, 32 ... 240";
    EXPECT_EQ(m().spriteRam[rom::kSubNmiCountOffset] - sub, 5) << "one sub NMI per main NMI";
    EXPECT_EQ(ram16(rom::kIrqCounter) - irq, 5) << "each sub NMI raises the main IRQ";
    EXPECT_EQ(m().spriteRam[0], m().spriteRam[rom::kSubNmiCountOffset])
        << "the sub CPU wrote its busy mark";
    EXPECT_EQ(ram16(rom::kLoopCounter) - loops, 5) << "the main loop runs once per frame";
    EXPECT_EQ(m().subCpu->state().pc, rom::kSubIdleAddress);
}

TEST_F(Game2Test, FiqWakesTheIdleMainCpuAfterLine112) {
    boot();
    runFrames(3);
    board_->beginFrame();
    for (int line = 0; line < 100; ++line) board_->runLine(line);
    ASSERT_TRUE(board_->vars().mainIdle);
    const uint16_t waitPc = m().mainCpu->pc();
    ASSERT_GE(waitPc, EmuTarvek2::kIdleLoopFirst);
    ASSERT_LE(waitPc, EmuTarvek2::kIdleLoopLast);
    const int firq = ram16(rom::kFirqCounter);
    for (int line = 100; line < 112; ++line) {
        board_->runLine(line);
        EXPECT_TRUE(board_->vars().mainIdle) << line;
        EXPECT_EQ(m().mainCpu->pc(), waitPc) << "an idle CPU does not run";
    }
    board_->runLine(112);
    EXPECT_FALSE(board_->vars().mainIdle);
    EXPECT_EQ(m().mainCpu->pc(), rom::kFirqHandler) << "taken inside the set-line call";
    board_->runLine(113);
    EXPECT_EQ(ram16(rom::kFirqCounter), firq + 1);
    EXPECT_TRUE(board_->vars().mainIdle) << "back in its wait loop";
}

TEST_F(Game2Test, MaskedFirqLeavesTheMainCpuIdleUntilTheNmi) {
    boot();
    runFrames(3);
    board_->beginFrame();
    for (int line = 0; line < 100; ++line) board_->runLine(line);
    ASSERT_TRUE(board_->vars().mainIdle);
    m().mainCpu->state().cc |= 0x40;
    const int firq = ram16(rom::kFirqCounter);
    const int nmi = ram16(rom::kNmiCounter);
    for (int line = 100; line < 240; ++line) {
        board_->runLine(line);
        ASSERT_TRUE(board_->vars().mainIdle) << line;
    }
    EXPECT_EQ(ram16(rom::kFirqCounter), firq);
    board_->runLine(240);
    EXPECT_FALSE(board_->vars().mainIdle);
    board_->runLine(241);
    EXPECT_EQ(ram16(rom::kNmiCounter), nmi + 1);
    EXPECT_NE(board_->vars().systemPort & 0x08, 0) << "vertical blank from line 240";
}

// One pad bit and the port bit it clears: port 0 is P1, 1 is P2 and 2 is the system port.
struct InputCase {
    int player;
    uint32_t pad;
    int port;  // 0 P1, 1 P2, 2 system
    int bit;
};

// The ports are active low, idling at 0xFF, 0xFF and 0xE7. Each input clears exactly one bit, at
// once. Both start buttons sit in port 0 at bits 6 and 7, both coins in port 1 at bits 6 and 7,
// and button C in the system port at bits 1 and 2. Releasing an input restores the idle values.
// Button D and player 3 change nothing.
TEST_F(Game2Test, InputTableDrivesThePortsAtOnce) {
    boot();
    const InputCase cases[] = {
        {1, kPadUp, 0, 2},      {1, kPadDown, 0, 3},    {1, kPadLeft, 0, 1},
        {1, kPadRight, 0, 0},   {1, kPadButtonA, 0, 4}, {1, kPadButtonB, 0, 5},
        {1, kPadButtonC, 2, 1}, {1, kPadStart, 0, 6},   {1, kPadCoin, 1, 6},
        {2, kPadUp, 1, 2},      {2, kPadDown, 1, 3},    {2, kPadLeft, 1, 1},
        {2, kPadRight, 1, 0},   {2, kPadButtonA, 1, 4}, {2, kPadButtonB, 1, 5},
        {2, kPadButtonC, 2, 2}, {2, kPadStart, 0, 7},   {2, kPadCoin, 1, 7},
    };
    EmuTarvek2Vars& v = board_->vars();
    for (const InputCase& c : cases) {
        board_->setPlayerInputs(c.player, c.pad);
        const uint8_t ports[3] = {v.portP1, v.portP2, v.systemPort};
        const uint8_t idle[3] = {0xFF, 0xFF, 0xE7};
        for (int p = 0; p < 3; ++p) {
            const uint8_t want =
                p == c.port ? static_cast<uint8_t>(idle[p] & ~(1 << c.bit)) : idle[p];
            EXPECT_EQ(ports[p], want) << "player " << c.player << " pad " << c.pad << " port " << p;
        }
        board_->setPlayerInputs(c.player, 0);
        EXPECT_EQ(v.portP1, 0xFF);
        EXPECT_EQ(v.portP2, 0xFF);
        EXPECT_EQ(v.systemPort, 0xE7);
    }
    board_->setPlayerInputs(1, kPadButtonD);
    EXPECT_EQ(v.portP1, 0xFF);
    board_->setPlayerInputs(3, kPadStart);
    EXPECT_EQ(v.portP1, 0xFF) << "only players 1 and 2";
}

// Left clears bit 1 of the P1 port, so the copy reads 0xFD. Button C clears bit 1 of the system
// port, which the program copies two bytes further on.
TEST_F(Game2Test, InputsReachTheGameAtTheNextFrame) {
    boot();
    runFrames(2);
    board_->setPlayerInputs(1, kPadLeft | kPadButtonC);
    runFrames(1);
    EXPECT_EQ(ram(rom::kInputCopy), 0xFD);
    EXPECT_EQ(ram(rom::kInputCopy + 2) & 0x02, 0);
}

// --- Video ----------------------------------------------------------------------

TEST_F(Game2Test, BackgroundPixelsComeFromTheTileMapAndPalette) {
    boot();
    runFrames(3, true);
    // Rows are offset by 8 lines. For example, (200, 200) gives column 12 and row 208 / 16 = 13,
    // tile row 0 and tile column 8. The colour index is then 256 + colour * 16 + pixel.
    for (auto [x, y] : {std::pair{200, 200}, std::pair{37, 150}, std::pair{255, 239}}) {
        const int c = x / 16;
        const int r = (y + 8) / 16;
        const int code = rom::bgTileCode(c, r);
        const int p = rom::tilePixel(code, (y + 8) % 16, x % 16);
        const int index = 256 + rom::bgColour(c, r) * 16 + p;
        EXPECT_EQ(pixel(x, y),
                  expectedColour(rom::paletteLowByte(index), rom::paletteHighByte(index)))
            << x << "," << y;
    }
}

// Code 6200 is bank 24 times 256 plus 56, and it must draw tile 56. The x byte 140 and y byte 82
// put the sprite at (100, 150). Colour 1 uses palette block 8 + 1, and transparent pixels are
// skipped because the background shows through them.
TEST_F(Game2Test, SpriteCodesWrapAtTheTileCount) {
    boot();
    runFrames(2, true);
    for (int i = 0; i < 64 * 5; ++i) m().spriteRam[0x800 + i] = 0;
    // Code 6,200 (bank 24, low byte 56), colour 1, at (100, 150), below the text rows.
    const uint8_t sprite[5] = {82, 0x80, 0x18 | (1 << 5), 56, 140};
    std::copy(sprite, sprite + 5, m().spriteRam.begin() + 0x800);
    board_->drawScreen();
    for (int k = 0; k < 16; ++k) {
        for (int j = 0; j < 16; ++j) {
            const int p = rom::spritePixel(56, k, j);
            if (p == 0) continue;
            ASSERT_EQ(pixel(100 + j, 150 + k), m().palette565[(8 + 1) * 16 + p]) << j << "," << k;
        }
    }
}

// The tiles are counted at the end of every frame, drawn or not, because the
// counter is part of the saved state; a re-simulated frame counts but posts
// nothing.
TEST_F(Game2Test, EightTilesOf524RaiseAchievement27OnceDrawnOrNot) {
    boot();
    runFrames(2);
    takeEvents();
    for (int i = 0; i < 64 * 5; ++i) m().spriteRam[0x800 + i] = 0;
    auto place = [&](int entries, int size) {
        for (int i = 0; i < entries; ++i) {
            uint8_t* e = m().spriteRam.data() + 0x800 + i * 5;
            e[0] = 100;
            e[1] = static_cast<uint8_t>(0x80 | (size << 4));
            e[2] = 2;   // bank 2
            e[3] = 12;  // 2 x 256 + 12 = 524
            e[4] = static_cast<uint8_t>(20 + i * 8);
        }
    };
    board_->vars().spriteTileCounter = 0;
    place(7, 0);
    EXPECT_EQ(board_->countSprites(), 7);
    EXPECT_TRUE(takeEvents().empty());
    host_->setResimulating(true);
    EXPECT_EQ(board_->countSprites(), 7);  // the eighth tile wraps the counter
    host_->setResimulating(false);
    EXPECT_TRUE(takeEvents().empty()) << "a re-simulated frame posts nothing";
    EXPECT_EQ(board_->vars().spriteTileCounter, 6);
    place(16, 0);
    board_->countSprites();
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 27}, {"achievement", 27}}));
    for (int i = 0; i < 64 * 5; ++i) m().spriteRam[0x800 + i] = 0;
    // Each 32 x 32 entry gives 4 tiles, 8 in all. Each call adds 2 to the counter, so the fourth
    // call reaches 8 and posts once.
    place(2, 3);  // 32 x 32 from 524: tiles 524 to 527, one of them counted each
    board_->vars().spriteTileCounter = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(board_->countSprites(), 8);
    EXPECT_TRUE(takeEvents().empty());
    board_->countSprites();
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 27}}));
}

// Entry 331 is the character byte at row 5, column 5, since 5 * 64 + 5 * 2 + 1 = 331. With the
// flag clear it is dropped under music 2 but kept under music 12, as are writes anywhere else, and
// it is drawn at (40, 32). With the flag set, the window filter applies again even under music 12:
// 684 is kept, while 683 and 884 are dropped.
TEST_F(Game2Test, EndingMusicKeepsAndDrawsTheWholeTextLayer) {
    boot();
    runFrames(2, true);
    EmuTarvek2Vars& v = board_->vars();
    v.textLayer = false;
    v.currentMusic = 2;
    write(0x1800 + 331, 1);
    EXPECT_EQ(m().fgVideoRam[331], 0) << "dropped outside the ending";
    v.currentMusic = 12;
    write(0x1800 + 330, 0);  // colour 0
    write(0x1800 + 331, 1);  // character 1 at row 5, column 5
    write(0x1800 + 2000, 0x77);
    EXPECT_EQ(m().fgVideoRam[331], 1);
    EXPECT_EQ(m().fgVideoRam[2000], 0x77) << "kept as written everywhere";
    board_->drawScreen();
    EXPECT_EQ(pixel(40, 32), m().palette565[rom::charPixel(1, 0, 0)]);
    v.textLayer = true;
    write(0x1800 + 683, 5);
    write(0x1800 + 684, 6);
    write(0x1800 + 884, 7);
    EXPECT_EQ(m().fgVideoRam[683], 0);
    EXPECT_EQ(m().fgVideoRam[684], 6);
    EXPECT_EQ(m().fgVideoRam[884], 0);
}

}  // namespace
}  // namespace emu::test
