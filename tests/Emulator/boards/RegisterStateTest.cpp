// The board registers in both forms of the save block, and where the state
// file keeps each of its numbers. A fresh board that loads a block has every
// register of the board that saved it, compared whole (a register added later
// and left out of the field list shows here); and every number of the state
// file lies at its offset, low byte first: the stage snapshots that ship with
// the games are files of this format.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"

namespace emu {

// The registers by name, for the failures (gtest finds these by the types'
// namespace); without them a failure shows the structs' bytes, padding too.
static void printTarvekRegs(const TarvekRegs& r, std::ostream* os) {
    *os << "scrollXHigh " << int{r.scrollXHigh} << ", scrollYHigh " << int{r.scrollYHigh}
        << ", scrollXLow " << int{r.scrollXLow} << ", scrollYLow " << int{r.scrollYLow}
        << ", scrollX " << r.scrollX << ", scrollY " << r.scrollY << ", soundLatch "
        << int{r.soundLatch} << ", bank " << r.bank << ", frameCounter " << r.frameCounter;
}
static void PrintTo(const EmuTarvekRegs& r, std::ostream* os) {
    printTarvekRegs(r, os);
    *os << ", spriteBankMode " << int{r.spriteBankMode} << ", mcuBusy " << int{r.mcuBusy}
        << ", mcuNmiLine " << int{r.mcuNmiLine} << ", soundIrqLine " << int{r.soundIrqLine}
        << ", soundFirqLine " << int{r.soundFirqLine} << ", spare " << int{r.spare};
    for (int voice = 0; voice < 2; ++voice) {
        *os << ", voice " << voice << " pos " << r.adpcmPos[voice] << " end " << r.adpcmEnd[voice]
            << " idle " << int{r.adpcmIdle[voice]} << " data " << r.adpcmData[voice];
    }
}
static void PrintTo(const EmuTarvek2Regs& r, std::ostream* os) {
    printTarvekRegs(r, os);
    *os << ", subBusy " << int{r.subBusy} << ", subNmiLine " << int{r.subNmiLine} << ", spare1 "
        << int{r.spare1} << ", spare2 " << int{r.spare2} << ", spare3 " << int{r.spare3};
}
static void PrintTo(const EmuTarvek3Regs& r, std::ostream* os) {
    *os << "frameCounter " << r.frameCounter << ", videoControl " << r.videoControl
        << ", plainScrollX " << r.plainScrollX << ", plainScrollY " << r.plainScrollY
        << ", attrScrollX " << r.attrScrollX << ", attrScrollY " << r.attrScrollY << ", tileBank "
        << r.tileBank << ", ioRegisters";
    for (uint16_t reg : r.ioRegisters) *os << " " << reg;
    *os << ", soundLatch " << int{r.soundLatch} << ", okiBank " << int{r.okiBank};
}

namespace test {
namespace {

// The register struct that a board's save block holds.
template <class Board>
struct RegsOf {
    using type = typename Board::Regs;
};
template <>
struct RegsOf<EmuTarvek3> {
    using type = EmuTarvek3Regs;
};

template <class Base>
class RegisterState : public Base {
protected:
    using Board = typename Base::BoardType;
    using Regs = typename RegsOf<Board>::type;

    Regs& regs() { return *this->board_->machine(); }

    // Replaces the board with a new one, booted.
    void bootFreshBoard() {
        this->host_->setDriver(nullptr);
        this->board_ = std::make_unique<Board>(this->host_.get());
        this->host_->setDriver(this->board_.get());
        this->boot();
    }
};

using RegisterBoards = ::testing::Types<Game1Test, Game2Test, Game3Test>;

// Names the typed cases by their board.
struct BoardName {
    template <class Fixture>
    static std::string GetName(int) {
        if constexpr (std::is_same_v<Fixture, Game1Test>) return "Game1";
        if constexpr (std::is_same_v<Fixture, Game2Test>) return "Game2";
        return "Game3";
    }
};

// --- Round trip ----------------------------------------------------------------------

// The registers with every byte changed and no two bytes alike: byte i
// becomes 0x80 + i, or 0xC0 + i where the booted board holds that, so that
// every member, one added later too, holds a value unlike the booted board's
// and unlike every other member's.
template <class Regs>
Regs distinctRegs(const Regs& booted) {
    static_assert(std::is_trivially_copyable_v<Regs> && sizeof(Regs) <= 0x40);
    std::array<unsigned char, sizeof(Regs)> bytes;
    std::memcpy(bytes.data(), &booted, sizeof(Regs));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(0x80 + i);
        bytes[i] = bytes[i] == b ? static_cast<unsigned char>(0xC0 + i) : b;
    }
    Regs changed;
    std::memcpy(&changed, bytes.data(), sizeof(Regs));
    return changed;
}

// The registers that a load checks against a range, put back in range (and
// still unlike the booted board's and each other's, but for the input lines,
// which a load takes with one value only).
void keepRegsInRange(TarvekRegs& r, const TarvekRegs& booted) {
    r.bank = booted.bank == 5 ? 4 : 5;
}
void keepRegsInRange(EmuTarvekRegs& r, const EmuTarvekRegs& booted) {
    keepRegsInRange(static_cast<TarvekRegs&>(r), booted);
    // ADPCM positions and ends go up to 0x10000, data from -1 to 0xFF: the
    // low bytes of the pattern stay distinct.
    for (int voice = 0; voice < 2; ++voice) {
        r.adpcmPos[voice] &= 0xFFFF;
        r.adpcmEnd[voice] &= 0xFFFF;
        r.adpcmData[voice] &= 0xFF;
    }
    r.mcuNmiLine = 3;
    r.soundIrqLine = 1;
    r.soundFirqLine = 2;
    r.spriteBankMode = booted.spriteBankMode == 2 ? 0 : 2;
}
void keepRegsInRange(EmuTarvek2Regs& r, const EmuTarvek2Regs& booted) {
    keepRegsInRange(static_cast<TarvekRegs&>(r), booted);
    r.subNmiLine = Z80::kNmiLine;
}
void keepRegsInRange(EmuTarvek3Regs& r, const EmuTarvek3Regs& booted) {
    r.tileBank &= 0x1FF;
    r.okiBank = booted.okiBank == 1 ? 0 : 1;
}

template <class Base>
using RegisterRoundTripTest = RegisterState<Base>;
TYPED_TEST_SUITE(RegisterRoundTripTest, RegisterBoards, BoardName);

// With every register changed from what a booted board holds, a fresh board
// that loads the block, of either form saved with either multiplayer flag,
// has the registers of the board that saved it, whole; but a state file saved
// with the flag clear leaves out the registers that the board names, which
// the fresh board keeps as they were.
TYPED_TEST(RegisterRoundTripTest, AFreshBoardTakesBackEveryRegister) {
    using Board = typename TestFixture::Board;
    using Regs = typename TestFixture::Regs;
    for (int form : {kRollbackState, kStateFile}) {
        for (bool multiplayer : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << (form == kStateFile ? "state file" : "rollback state") << ", "
                         << (multiplayer ? "two players" : "one player"));
            this->host_->setTwoPlayer(multiplayer);
            this->bootFreshBoard();
            const Regs booted = this->regs();
            Regs changed = distinctRegs(booted);
            keepRegsInRange(changed, booted);
            this->regs() = changed;
            const std::vector<uint8_t> block = this->save(form);

            this->bootFreshBoard();
            ASSERT_EQ(this->regs(), booted);
            ASSERT_TRUE(this->load(block, form));
            Regs expected = changed;
            if (form == kStateFile && !multiplayer) {
                copyMembers(Board::kRegsOutOfTheSinglePlayerFile, booted, expected);
            }
            EXPECT_EQ(this->regs(), expected);
        }
    }
}

// --- Byte order of the state file ----------------------------------------------------

// A number of the state file: where its bytes begin in the board data (after
// the CPU and chip blocks), how many bytes it takes, low byte first, and how
// the test gives it a value.
struct FileNumber {
    std::string name;
    std::size_t at;
    std::size_t width;
    std::function<void(uint32_t)> set;
};

template <class T>
FileNumber fileNumber(std::string name, std::size_t at, T& member, std::size_t width = sizeof(T)) {
    return {std::move(name), at, width,
            [&member](uint32_t value) { member = static_cast<T>(value); }};
}

// The state file of a board with a multiplayer flag: the CPU and chip blocks'
// length, the numbers in their order, the first RAM block after them, and the
// lengths of the state file and of the rollback state.
struct FileLayout {
    std::size_t chipBytes;
    std::vector<FileNumber> numbers;
    std::size_t ramAt;
    uint8_t* ram;
    std::size_t fileSize;
    std::size_t rollbackSize;
};

// Game 1: the ADPCM words, bank, music, (frame words,) scroll words, the
// board's lines and latches, input ports and the scroll bytes.
FileLayout stateFileLayout(EmuTarvek& board, bool multiplayer) {
    EmuTarvekState& r = *board.machine();
    EmuTarvekVars& v = board.vars();
    const std::size_t w = multiplayer ? 12 : 0;
    std::vector<FileNumber> n = {
        fileNumber("adpcmPos[0]", 0, r.adpcmPos[0]),
        fileNumber("adpcmPos[1]", 4, r.adpcmPos[1]),
        fileNumber("adpcmEnd[0]", 8, r.adpcmEnd[0]),
        fileNumber("adpcmEnd[1]", 12, r.adpcmEnd[1]),
        fileNumber("adpcmData[0]", 16, r.adpcmData[0]),
        fileNumber("adpcmData[1]", 20, r.adpcmData[1]),
        fileNumber("bank", 24, r.bank),
        fileNumber("currentMusic", 28, v.currentMusic),
    };
    if (multiplayer) {
        n.push_back(fileNumber("frameCounter", 32, r.frameCounter));
        n.push_back(fileNumber("spriteCount", 36, v.spriteCount));
        n.push_back(fileNumber("speedUp", 40, v.speedUp));
    }
    for (FileNumber& f : std::vector<FileNumber>{
             fileNumber("scrollX", 32 + w, r.scrollX),
             fileNumber("scrollY", 34 + w, r.scrollY),
             fileNumber("mcuNmiLine", 36 + w, r.mcuNmiLine),
             fileNumber("soundIrqLine", 37 + w, r.soundIrqLine),
             fileNumber("soundFirqLine", 38 + w, r.soundFirqLine),
             fileNumber("spriteBankMode", 39 + w, r.spriteBankMode),
             fileNumber("soundLatch", 40 + w, r.soundLatch),
             fileNumber("mcuBusy", 41 + w, r.mcuBusy),
             fileNumber("spare", 42 + w, r.spare),
             fileNumber("adpcmIdle[0]", 43 + w, r.adpcmIdle[0]),
             fileNumber("adpcmIdle[1]", 44 + w, r.adpcmIdle[1]),
             fileNumber("portP1", 45 + w, v.portP1),
             fileNumber("portP2", 46 + w, v.portP2),
             fileNumber("dip1", 47 + w, v.dip1),
             fileNumber("dip2", 48 + w, v.dip2),
             fileNumber("systemPort", 49 + w, v.systemPort),
             fileNumber("scrollXHigh", 50 + w, r.scrollXHigh),
             fileNumber("scrollYHigh", 51 + w, r.scrollYHigh),
             fileNumber("scrollXLow", 52 + w, r.scrollXLow),
             fileNumber("scrollYLow", 53 + w, r.scrollYLow),
         }) {
        n.push_back(std::move(f));
    }
    return {4268, std::move(n), 54 + w, r.mainRam.data(), multiplayer ? 30960u : 30948u, 31032};
}

// Game 2: bank, music, (frame words,) scroll words, the sub CPU's line and
// the latches, input ports and the scroll bytes.
FileLayout stateFileLayout(EmuTarvek2& board, bool multiplayer) {
    EmuTarvek2State& r = *board.machine();
    EmuTarvek2Vars& v = board.vars();
    const std::size_t w = multiplayer ? 12 : 0;
    std::vector<FileNumber> n = {
        fileNumber("bank", 0, r.bank),
        fileNumber("currentMusic", 4, v.currentMusic),
    };
    if (multiplayer) {
        n.push_back(fileNumber("frameCounter", 8, r.frameCounter));
        n.push_back(fileNumber("spriteCount", 12, v.spriteCount));
        n.push_back(fileNumber("speedUp", 16, v.speedUp));
    }
    for (FileNumber& f : std::vector<FileNumber>{
             fileNumber("scrollX", 8 + w, r.scrollX),
             fileNumber("scrollY", 10 + w, r.scrollY),
             fileNumber("subNmiLine", 12 + w, r.subNmiLine),
             fileNumber("spare1", 13 + w, r.spare1),
             fileNumber("spare2", 14 + w, r.spare2),
             fileNumber("soundLatch", 15 + w, r.soundLatch),
             fileNumber("subBusy", 16 + w, r.subBusy),
             fileNumber("spare3", 17 + w, r.spare3),
             fileNumber("portP1", 18 + w, v.portP1),
             fileNumber("portP2", 19 + w, v.portP2),
             fileNumber("dip1", 20 + w, v.dip1),
             fileNumber("dip2", 21 + w, v.dip2),
             fileNumber("systemPort", 22 + w, v.systemPort),
             fileNumber("scrollXHigh", 23 + w, r.scrollXHigh),
             fileNumber("scrollYHigh", 24 + w, r.scrollYHigh),
             fileNumber("scrollXLow", 25 + w, r.scrollXLow),
             fileNumber("scrollYLow", 26 + w, r.scrollYLow),
         }) {
        n.push_back(std::move(f));
    }
    return {4184, std::move(n), 27 + w, r.mainRam.data(), multiplayer ? 26752u : 26740u, 26808};
}

// Game 3: music, (frame counter,) video registers, I/O registers, the sound
// latch, the OKIM6295 bank and the input words' low bytes.
FileLayout stateFileLayout(EmuTarvek3& board, bool multiplayer) {
    EmuTarvek3State& r = *board.machine();
    EmuTarvek3Vars& v = board.vars();
    const std::size_t w = multiplayer ? 4 : 0;
    std::vector<FileNumber> n = {fileNumber("currentMusic", 0, v.currentMusic)};
    if (multiplayer) n.push_back(fileNumber("frameCounter", 4, r.frameCounter));
    for (FileNumber& f : std::vector<FileNumber>{
             fileNumber("videoControl", 4 + w, r.videoControl),
             fileNumber("plainScrollX", 6 + w, r.plainScrollX),
             fileNumber("plainScrollY", 8 + w, r.plainScrollY),
             fileNumber("attrScrollX", 10 + w, r.attrScrollX),
             fileNumber("attrScrollY", 12 + w, r.attrScrollY),
             fileNumber("tileBank", 14 + w, r.tileBank),
         }) {
        n.push_back(std::move(f));
    }
    for (std::size_t i = 0; i < r.ioRegisters.size(); ++i) {
        n.push_back(
            fileNumber("ioRegisters[" + std::to_string(i) + "]", 16 + w + 2 * i, r.ioRegisters[i]));
    }
    for (FileNumber& f : std::vector<FileNumber>{
             fileNumber("soundLatch", 32 + w, r.soundLatch),
             fileNumber("okiBank", 33 + w, r.okiBank),
             fileNumber("inputA", 34 + w, v.inputA, 1),
             fileNumber("dipC", 35 + w, v.dipC, 1),
             fileNumber("inputB", 36 + w, v.inputB, 1),
             fileNumber("dipD", 37 + w, v.dipD, 1),
         }) {
        n.push_back(std::move(f));
    }
    return {4296,
            std::move(n),
            38 + w,
            reinterpret_cast<uint8_t*>(r.workRam.data()),
            multiplayer ? 281844u : 281840u,
            281904};
}

template <class Base>
using StateFileLayoutTest = RegisterState<Base>;
TYPED_TEST_SUITE(StateFileLayoutTest, RegisterBoards, BoardName);

// With every byte of every number distinct, each byte of the saved state file
// lies at the offset that the format gives it (low byte first), the numbers
// fill the board data up to its first RAM block, and both forms of the block
// keep their lengths.
TYPED_TEST(StateFileLayoutTest, EveryNumberLiesWhereTheFormatPutsIt) {
    using Board = typename TestFixture::Board;
    for (bool multiplayer : {false, true}) {
        SCOPED_TRACE(multiplayer ? "two players" : "one player");
        this->host_->setTwoPlayer(multiplayer);
        this->bootFreshBoard();
        const FileLayout layout = stateFileLayout(*this->board_, multiplayer);
        std::size_t end = 0;
        for (const FileNumber& f : layout.numbers) {
            ASSERT_EQ(f.at, end) << f.name << ": a gap or an overlap in the table";
            end += f.width;
        }
        ASSERT_EQ(end, layout.ramAt);

        // Only saved: the values need not be in the ranges that a load checks.
        uint8_t next = 0x10;
        std::vector<uint32_t> values;
        for (const FileNumber& f : layout.numbers) {
            uint32_t value = 0;
            for (std::size_t k = 0; k < f.width; ++k) value |= uint32_t{next++} << (8 * k);
            f.set(value);
            values.push_back(value);
        }
        const std::array<uint8_t, 4> ram = {next, static_cast<uint8_t>(next + 1),
                                            static_cast<uint8_t>(next + 2),
                                            static_cast<uint8_t>(next + 3)};
        std::memcpy(layout.ram, ram.data(), ram.size());

        const std::vector<uint8_t> block = this->saveFile();
        EXPECT_EQ(Board::stateLayout(multiplayer, kStateFile).cpuAndChipBytes, layout.chipBytes);
        EXPECT_EQ(block.size(), layout.fileSize);
        EXPECT_EQ(Board::stateSize(multiplayer, kRollbackState), layout.rollbackSize);
        ASSERT_GE(block.size(), layout.chipBytes + layout.ramAt + ram.size());
        const uint8_t* data = block.data() + layout.chipBytes;
        for (std::size_t i = 0; i < layout.numbers.size(); ++i) {
            const FileNumber& f = layout.numbers[i];
            for (std::size_t k = 0; k < f.width; ++k) {
                EXPECT_EQ(int{data[f.at + k]}, static_cast<int>((values[i] >> (8 * k)) & 0xFF))
                    << f.name << ", byte " << k;
            }
        }
        EXPECT_EQ(std::memcmp(data + layout.ramAt, ram.data(), ram.size()), 0)
            << "the first RAM block";
    }
}

}  // namespace
}  // namespace test
}  // namespace emu
