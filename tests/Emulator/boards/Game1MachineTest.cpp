// Boot, frame timing, interrupts, the microcontroller's idle rule, inputs
// and the three memory maps of the game-1 board.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"

namespace emu::test {
namespace {

namespace g1 = romkit::game1;

TEST_F(Game1Test, BootsAndRunsTenFrames) {
    boot();
    runFrames(10);
    const EmuTarvekState& m = *board_->machine();
    // Boot runs one frame and each of the ten requested frames adds one, so the counter reads 1 +
    // 10 = 11.
    EXPECT_EQ(m.frameCounter, 11u);  // boot runs one frame
    EXPECT_EQ(ram(g1::kInitDone), 1);
    EXPECT_GT(ram16(g1::kLoopCounter), 0);
    EXPECT_EQ(currentGameCode(), 15);
    // The streamed message is evaluated only when the expectation fails, so front() is reached
    // only on a non-empty log.
    EXPECT_TRUE(log_.empty()) << log_.front();
    // Boot posted the difficulty command and reset the netplay host.
    EXPECT_EQ(commands_.size(), 1u);
    EXPECT_EQ(netplay_.singleStarts, 1);
}

TEST_F(Game1Test, HandlersCountFifteenFirqAndOneNmiPerFrame) {
    boot();
    runFrames(3);
    // Counters are sampled after three warm-up frames, so the checks below measure only the ten
    // frames that follow, whatever boot left in them.
    const int firq = ram16(g1::kFirqCounter);
    const int nmi = ram16(g1::kNmiCounter);
    const int irq = ram16(g1::kIrqCounter);
    const int mcuNmi = board_->machine()->mcuRam[g1::kMcuNmiCounter];
    runFrames(10);
    // Fifteen FIRQs per frame over ten frames gives 15 × 10 = 150.
    EXPECT_EQ(ram16(g1::kFirqCounter) - firq, 150);
    EXPECT_EQ(ram16(g1::kNmiCounter) - nmi, 10);
    // The NMI handler wakes the microcontroller, whose handler raises the
    // main CPU's IRQ: one of each per frame.
    EXPECT_EQ(ram16(g1::kIrqCounter) - irq, 10);
    EXPECT_EQ(board_->machine()->mcuRam[g1::kMcuNmiCounter] - mcuNmi, 10);
    // The microcontroller's own NMI count appears at this sprite RAM offset because its map
    // reaches sprite RAM from 0x8000 (see MicrocontrollerMap).
    EXPECT_EQ(board_->machine()->spriteRam[g1::kMcuCountSpriteOffset],
              board_->machine()->mcuRam[g1::kMcuNmiCounter]);
}

TEST_F(Game1Test, MicrocontrollerIdlesAtC02B) {
    boot();
    runFrames(2);
    // After two frames the microcontroller has finished its handler and sits at its idle address,
    // and the board has set its idle flag to match.
    EXPECT_EQ(board_->machine()->mcu->pc(), EmuTarvek::kMcuIdlePc);
    EXPECT_TRUE(board_->vars().mcuIdle);
    // A wake-up through 0x3808 clears the idle flag until the next check.
    EmuTarvek::mainWrite(board_.get(), 0x3808, 0x10);
    EmuTarvek::mainWrite(board_.get(), 0x3808, 0x00);
    EXPECT_FALSE(board_->vars().mcuIdle);
}

TEST_F(Game1Test, ProgramReadsEveryBankThrough3808) {
    boot();
    runFrames(3);
    for (int bank = 0; bank < 6; ++bank) {
        // The program copies one byte from each bank into RAM; bank n must hold kBankMarker + n,
        // so a wrong bank shows up as an off-by-n marker.
        EXPECT_EQ(ram(g1::kBankBytes + bank), g1::kBankMarker + bank) << "bank " << bank;
    }
}

TEST_F(Game1Test, ControlRegisterSelectsBanksAndWakesTheMicrocontroller) {
    boot();
    EmuTarvekState& m = *board_->machine();
    void* ctx = board_.get();
    // mcuBusy and the pending NMI are cleared first so the control write's own effect on the NMI
    // line is what gets checked.
    m.mcuBusy = 0;
    m.mcu->state().nmiPending = 0;
    // The bank number is taken from the top three bits: 0x20 >> 5 = 1, and bank 1 lies at 0x8000 +
    // 1 × 0x4000 = 0xC000 in the ROM image.
    EmuTarvek::mainWrite(ctx, 0x3808, 0x20);
    EXPECT_EQ(m.bankPointer, m.mainRom.data() + 0xC000);
    EXPECT_EQ(EmuTarvek::mainRead(ctx, 0x4000), g1::kBankMarker + 1);
    EXPECT_EQ(m.mcu->state().nmiLine, 3);
    // Cleared by the program's register write, raised again by the same write.
    EmuTarvek::mcuWrite(ctx, 0x17, 0x01);
    EXPECT_EQ(m.mcu->state().nmiLine, 0);
    EmuTarvek::mainWrite(ctx, 0x3808, 0x20);
    EXPECT_EQ(m.mcu->state().nmiLine, 3);
    // Bit 4 frees the microcontroller and raises nothing.
    EmuTarvek::mcuWrite(ctx, 0x17, 0x01);
    // 0x13 selects bank 0, sets bit 4 and bits 0 and 1, which become the high bits of the X and Y
    // scroll.
    EmuTarvek::mainWrite(ctx, 0x3808, 0x13);
    EXPECT_EQ(m.mcuBusy, 0);
    EXPECT_EQ(m.mcu->state().nmiLine, 0);
    EXPECT_EQ(m.scrollXHigh, 1);
    EXPECT_EQ(m.scrollYHigh, 1);
    // Banks 6 and 7 lie past the image: they read bank 5.
    for (int value : {0xC0, 0xE0}) {
        // Bit 4 is added so the write frees the microcontroller and only the bank selection is
        // under test: 0xC0 >> 5 = 6 and 0xE0 >> 5 = 7 both clamp to bank 5.
        EmuTarvek::mainWrite(ctx, 0x3808, value | 0x10);
        EXPECT_EQ(m.bank, 5);
        EXPECT_EQ(EmuTarvek::mainRead(ctx, 0x4000), g1::kBankMarker + 5);
    }
}

// One row of the main-map table: the name becomes the test-name suffix, and the address must read
// back the expected byte.
struct MapCase {
    const char* name;
    uint16_t address;
    int expected;
};

// Lets GoogleTest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const MapCase& c, std::ostream* os) {
    *os << c.name;
}

// Each block of the main CPU's map holds a distinct byte.
class MainMapTest : public Game1Test, public ::testing::WithParamInterface<MapCase> {};

// Each block gets its own marker byte, so a read that lands in the wrong block returns the wrong
// marker rather than a plausible value.
TEST_P(MainMapTest, ReadsTheMappedByte) {
    boot();
    EmuTarvekState& m = *board_->machine();
    EmuTarvekVars& v = board_->vars();
    m.mainRam[0x0123] = 0x11;
    m.mainRam[0x1555] = 0x12;
    m.paletteLow[0x45] = 0x13;
    m.paletteHigh[0x67] = 0x14;
    m.fgVideoRam[0x7FF] = 0x15;
    // Sprite RAM starts at 0x2000 in the main map, so the case at 0x2800 must return index 0x800.
    m.spriteRam[0x800] = 0x16;
    m.bgVideoRam[0x123] = 0x17;
    v.portP1 = 0x21;
    v.portP2 = 0x22;
    // With mcuBusy set, the system port 0xE7 reads back as 0xF7, so busy adds bit 4 (0xE7 | 0x10).
    v.systemPort = 0xE7;
    m.mcuBusy = 1;
    v.dip1 = 0x23;
    v.dip2 = 0x24;
    m.mainRom[0x1234] = 0x25;
    // Bank 2 starts at 0x8000 + 2 × 0x4000 = 0x10000 in the ROM image; the case at 0x4321 reads
    // offset 0x321 from it.
    m.mainRom[0x8000 + 2 * 0x4000 + 0x0321] = 0x26;
    m.bankPointer = m.mainRom.data() + 0x8000 + 2 * 0x4000;
    const MapCase& c = GetParam();
    // The fixed ROM case shows 0x8000 in the map reading ROM offset 0, so 0x9234 returns
    // mainRom[0x1234].
    EXPECT_EQ(EmuTarvek::mainRead(board_.get(), c.address), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Game1, MainMapTest,
    ::testing::Values(MapCase{"Ram", 0x0123, 0x11}, MapCase{"UpperRam", 0x1555, 0x12},
                      MapCase{"PaletteLow", 0x1045, 0x13}, MapCase{"PaletteHigh", 0x1267, 0x14},
                      MapCase{"TextRam", 0x1FFF, 0x15}, MapCase{"SpriteRam", 0x2800, 0x16},
                      MapCase{"BgRam", 0x3123, 0x17}, MapCase{"PortP1", 0x3800, 0x21},
                      MapCase{"PortP2", 0x3801, 0x22}, MapCase{"SystemBusy", 0x3802, 0xF7},
                      MapCase{"Dip1", 0x3803, 0x23}, MapCase{"Dip2", 0x3804, 0x24},
                      MapCase{"Unmapped", 0x3805, 0}, MapCase{"UnmappedHigh", 0x3FFF, 0},
                      MapCase{"Bank", 0x4321, 0x26}, MapCase{"FixedRom", 0x9234, 0x25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Game1Test, FetchesComeOnlyFromRom) {
    boot();
    EmuTarvekState& m = *board_->machine();
    m.mainRam[0x0100] = 0x5A;
    EXPECT_EQ(EmuTarvek::mainRead(board_.get(), 0x0100), 0x5A);
    // An opcode fetch from RAM yields 0 even though a data read of the same address sees 0x5A.
    EXPECT_EQ(EmuTarvek::mainFetch(board_.get(), 0x0100), 0);
    EXPECT_EQ(EmuTarvek::mainFetch(board_.get(), 0x8000), m.mainRom[0]);
    // Fetches in the 0x4000 window follow the current bank pointer rather than a fixed ROM offset.
    EXPECT_EQ(EmuTarvek::mainFetch(board_.get(), 0x4000), m.bankPointer[0]);
}

TEST_F(Game1Test, MainWritesReachTheirBlocks) {
    boot();
    EmuTarvekState& m = *board_->machine();
    void* ctx = board_.get();
    EmuTarvek::mainWrite(ctx, 0x1001, 0x21);
    EmuTarvek::mainWrite(ctx, 0x1201, 0x03);
    // The byte at 0x1000 + i and the byte at 0x1200 + i combine into palette565[i]: 0x21 and 0x03
    // at index 1 give 0x1106.
    EXPECT_EQ(m.palette565[1], 0x1106);

    m.bgDirty.fill(0);
    // Background RAM starts at 0x3000 and marks one dirty entry per two bytes, so offset 0x10 maps
    // to entry 8.
    EmuTarvek::mainWrite(ctx, 0x3010, m.bgVideoRam[0x10]);
    EXPECT_EQ(m.bgDirty[8], 0) << "an unchanged byte marks nothing";
    EmuTarvek::mainWrite(ctx, 0x3010, m.bgVideoRam[0x10] ^ 1);
    EXPECT_EQ(m.bgDirty[8], 1);

    EmuTarvek::mainWrite(ctx, 0x3809, 0x34);
    EmuTarvek::mainWrite(ctx, 0x380A, 0x56);
    EXPECT_EQ(m.scrollXLow, 0x34);
    EXPECT_EQ(m.scrollYLow, 0x56);

    // Sprite RAM offset 0 marks the microcontroller busy only for its own writes.
    m.mcuBusy = 0;
    // 0x2000 is sprite RAM offset 0 from the main CPU side; the microcontroller reaches the same
    // byte at its 0x8000.
    EmuTarvek::mainWrite(ctx, 0x2000, 0x77);
    EXPECT_EQ(m.mcuBusy, 0);
    EmuTarvek::mcuWrite(ctx, 0x8000, 0x78);
    EXPECT_EQ(m.mcuBusy, 1);
    EXPECT_EQ(m.spriteRam[0], 0x78);

    // Writes to the rest of the register page and to ROM are ignored.
    const auto before = m.mainRom;
    EmuTarvek::mainWrite(ctx, 0x9000, 0xAA);
    EmuTarvek::mainWrite(ctx, 0x380F, 0xAA);
    EXPECT_EQ(m.mainRom, before);
}

TEST_F(Game1Test, MicrocontrollerMap) {
    boot();
    EmuTarvekState& m = *board_->machine();
    void* ctx = board_.get();
    m.mcuRam[0x0123] = 0x31;
    m.spriteRam[0x0456] = 0x32;
    EXPECT_EQ(EmuTarvek::mcuRead(ctx, 0x0123), 0x31);
    EXPECT_EQ(EmuTarvek::mcuRead(ctx, 0x8456), 0x32);
    // The microcontroller's ROM starts at 0xC000, so its idle address 0xC02B reads ROM offset
    // 0x2B; 0x5000 is unmapped and reads 0.
    EXPECT_EQ(EmuTarvek::mcuRead(ctx, 0xC02B), m.mcuRom[0x2B]);
    EXPECT_EQ(EmuTarvek::mcuRead(ctx, 0x5000), 0);
    EmuTarvek::mcuWrite(ctx, 0x0200, 0x44);
    EXPECT_EQ(m.mcuRam[0x0200], 0x44);

    // Register 0x17: only bit 0 or 1 raises the main CPU's IRQ.
    m.mainCpu->state().cc |= hd6309::kCcI;  // masked: the line stays pending
    m.mainCpu->setInputLine(1, 0);
    EmuTarvek::mcuWrite(ctx, 0x17, 0x00);
    EXPECT_EQ(m.mainCpu->state().irqLine, 0);
    EmuTarvek::mcuWrite(ctx, 0x17, 0x01);
    EXPECT_EQ(m.mainCpu->state().irqLine, 1);
}

TEST_F(Game1Test, MicrocontrollerRegisterReadsAreRateLimited) {
    boot();
    log_.clear();
    // A hundred thousand reads of internal register 3 would flood the log without the limit; the
    // test accepts from 1 to 30 lines.
    for (int i = 0; i < 100000; ++i) EmuTarvek::mcuRead(board_.get(), 0x0003);
    EXPECT_EQ(EmuTarvek::mcuRead(board_.get(), 0x0003), 0);
    EXPECT_GE(log_.size(), 1u);
    EXPECT_LE(log_.size(), 30u);
    EXPECT_TRUE(logContains("tarvek_hd63701_internal_registers_r read offset 3"));
}

TEST_F(Game1Test, SoundCpuMap) {
    boot();
    EmuTarvekState& m = *board_->machine();
    void* ctx = board_.get();
    EmuTarvek::soundWrite(ctx, 0x0123, 0x41);
    EXPECT_EQ(EmuTarvek::soundRead(ctx, 0x0123), 0x41);
    m.soundLatch = 0x42;
    EXPECT_EQ(EmuTarvek::soundRead(ctx, 0x1000), 0x42);
    EXPECT_EQ(EmuTarvek::soundRead(ctx, 0x8000), m.soundRom[0]);
    // Bit 0 reports voice 0 idle and bit 1 voice 1 idle: 3 after reset, then 1 once voice 1
    // starts.
    EXPECT_EQ(EmuTarvek::soundRead(ctx, 0x1800), 3);  // both voices idle after reset
    EmuTarvek::soundWrite(ctx, 0x3801, 0);            // voice 1 starts
    EXPECT_EQ(EmuTarvek::soundRead(ctx, 0x1800), 1);
    EmuTarvek::soundWrite(ctx, 0x3802, 0x85);  // voice 0 end
    EmuTarvek::soundWrite(ctx, 0x3805, 0x03);  // voice 1 position
    // Only the low bits of the written byte count: 0x85 gives 5 × 0x200 = 2560.
    EXPECT_EQ(m.adpcmEnd[0], 5 * 0x200);
    EXPECT_EQ(m.adpcmPos[1], 3 * 0x200);
    EmuTarvek::soundWrite(ctx, 0x3807, 0);  // voice 1 stops
    EXPECT_EQ(m.adpcmIdle[1], 1);
}

// One row of the speed-up table: sprite count and mode in, percentage and the two slice lengths
// out.
struct BudgetCase {
    int sprites;
    bool twoPlayer;
    int percentage;
    int mainCycles;
    int mcuCycles;
};

void PrintTo(const BudgetCase& c, std::ostream* os) {
    *os << c.sprites << " sprites" << (c.twoPlayer ? ", two players" : "");
}

class BudgetTest : public ::testing::TestWithParam<BudgetCase> {};

// The slices match base × (100 + p) / 100 rounded down, with bases 51 and 25: p = 34 gives 51 ×
// 134 / 100 = 68 and 25 × 134 / 100 = 33.
TEST_P(BudgetTest, SpeedUpAndSlices) {
    const BudgetCase& c = GetParam();
    const int p = EmuTarvek::speedUpPercentage(c.sprites, c.twoPlayer);
    EXPECT_EQ(p, c.percentage);
    EXPECT_EQ(EmuTarvek::mainSliceCycles(p), c.mainCycles);
    EXPECT_EQ(EmuTarvek::mcuSliceCycles(p), c.mcuCycles);
}

INSTANTIATE_TEST_SUITE_P(
    Game1, BudgetTest,
    ::testing::Values(BudgetCase{0, false, 0, 51, 25}, BudgetCase{16, false, 0, 51, 25},
                      BudgetCase{17, false, 34, 68, 33}, BudgetCase{39, false, 78, 90, 44},
                      BudgetCase{40, false, 120, 112, 55}, BudgetCase{80, false, 220, 163, 80},
                      BudgetCase{5, true, 110, 107, 52}, BudgetCase{80, true, 110, 107, 52}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) {
        // Names spell out sprites, mode and percentage so each row runs as its own uniquely named
        // test.
        return "Sprites" + std::to_string(info.param.sprites) +
               (info.param.twoPlayer ? "_TwoPlayer" : "_OnePlayer") + "_Speed" +
               std::to_string(info.param.percentage);
    });

TEST(Game1Timing, VerticalCounterGivesFifteenFirqEdgesAndOneNmi) {
    int firq = 0;
    int nmi = 0;
    for (int line = 0; line < 256; ++line) {
        const int v = EmuTarvek::verticalCounter(line);
        const int w = EmuTarvek::verticalCounter(line == 0 ? 271 : line - 1);
        if (v == 0xF8) {
            ++nmi;
            EXPECT_EQ(line, 240);
        }
        // A FIRQ edge is bit 3 going from 0 to 1 between consecutive lines; the test expects it on
        // every sixteenth line, 15 times in 256 lines.
        if ((w & 8) == 0 && (v & 8) != 0) {
            ++firq;
            EXPECT_EQ(line % 16, 0) << line;
        }
    }
    EXPECT_EQ(firq, 15);
    EXPECT_EQ(nmi, 1);
}

struct FoldCase {
    const char* name;
    uint32_t p1;
    uint32_t p2;
    // Port values are active low: 0xFF means nothing pressed, and each pressed input clears one
    // bit.
    uint8_t portP1;
    uint8_t portP2;
    uint8_t system;
};

void PrintTo(const FoldCase& c, std::ostream* os) {
    *os << c.name;
}

class InputFoldTest : public Game1Test, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(InputFoldTest, FoldsIntoActiveLowPorts) {
    boot();
    const FoldCase& c = GetParam();
    board_->setPlayerInputs(1, c.p1);
    board_->setPlayerInputs(2, c.p2);
    // Inputs for player 3 must leave all three ports untouched.
    board_->setPlayerInputs(3, 0xFFFF);  // ignored
    runFrames(1);
    EXPECT_EQ(board_->vars().portP1, c.portP1);
    EXPECT_EQ(board_->vars().portP2, c.portP2);
    EXPECT_EQ(board_->vars().systemPort, c.system);
    // The program copies the ports during the next frame.
    runFrames(1);
    EXPECT_EQ(ram(romkit::game1::kInputCopy), c.portP1);
    EXPECT_EQ(ram(romkit::game1::kInputCopy + 1), c.portP2);
}

INSTANTIATE_TEST_SUITE_P(
    Game1, InputFoldTest,
    ::testing::Values(FoldCase{"None", 0, 0, 0xFF, 0xFF, 0xE7},
                      FoldCase{"ButtonDIgnored", kPadButtonD, kPadButtonD, 0xFF, 0xFF, 0xE7},
                      FoldCase{"P1Right", kPadRight, 0, 0xFE, 0xFF, 0xE7},
                      FoldCase{"P1Directions", kPadUp | kPadDown | kPadLeft, 0, 0xF1, 0xFF, 0xE7},
                      FoldCase{"P1Buttons", kPadButtonB | kPadButtonC | kPadStart, 0, 0x8F, 0xFF,
                               0xE7},
                      FoldCase{"P1A", kPadButtonA, 0, 0xFF, 0xFF, 0xE5},
                      FoldCase{"BothA", kPadButtonA, kPadButtonA, 0xFF, 0xFF, 0xE1},
                      FoldCase{"Coins", kPadCoin, kPadCoin, 0xFF, 0x3F, 0xE7},
                      FoldCase{"P2Everything", 0, 0x3FFF, 0x7F, 0x40, 0xE3}),
    [](const auto& info) { return std::string(info.param.name); });

// --- ROM files -----------------------------------------------------------------

TEST_F(Game1Test, MissingRomFileIsAClearErrorAndTheBoardDoesNotStart) {
    // Removing one graphics file makes boot fail; the error must name the file and its expected
    // size of 1048576 bytes.
    std::filesystem::remove("resources/game/tarvek_gfxdata2.bin");
    board_->boot("tarvek", 44100);
    EXPECT_FALSE(board_->isRunning());
    EXPECT_NE(board_->bootError().find("tarvek_gfxdata2.bin"), std::string::npos);
    EXPECT_NE(board_->bootError().find("1048576"), std::string::npos);
    EXPECT_TRUE(logContains("tarvek_gfxdata2.bin"));
    // Nothing runs and nothing reads the missing machine.
    board_->runFrame(true, 0, 0);
    std::vector<uint8_t> buffer(100);
    int size = 0;
    EXPECT_FALSE(board_->saveState(buffer.data(), &size, kRollbackState, 0));
    EXPECT_FALSE(board_->loadState(buffer.data(), 100, kRollbackState, 0));
    EXPECT_EQ(board_->playerScore(0), 0);
}

TEST_F(Game1Test, ShortRomFileIsAClearError) {
    // Cutting the file to 0x3FFF bytes makes the error report 16383 of the required 16384.
    std::filesystem::resize_file("resources/game/tarvek_hd63701.bin", 0x3FFF);
    board_->boot("tarvek", 44100);
    EXPECT_FALSE(board_->isRunning());
    EXPECT_NE(board_->bootError().find("tarvek_hd63701.bin"), std::string::npos)
        << board_->bootError();
    EXPECT_NE(board_->bootError().find("16383 of 16384"), std::string::npos);
}

TEST_F(Game1Test, ShutdownStopsTheSoundChannelsAndFreesTheMachine) {
    boot();
    audio_.calls.clear();
    board_->shutdown();
    EXPECT_FALSE(board_->isRunning());
    std::vector<RecordingAudio::Call> expected;
    // Shutdown must stop channels 0 through 4, five channels in order, and make no other audio
    // call.
    for (int ch = 0; ch <= 4; ++ch) expected.push_back({"stop", ch});
    EXPECT_EQ(audio_.calls, expected);
}

}  // namespace
}  // namespace emu::test
