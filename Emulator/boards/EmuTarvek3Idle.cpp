// The polling loops of game 3's programs, run in whole iterations.
//
// Between interrupts the 68000 program waits in a loop that copies an input
// word and counts its iterations in work RAM, and the Z80 program in one
// that copies the sound latch, selects the OKIM6295 bank from it and counts
// its iterations in sound RAM. Within one slice nothing those loops read can
// change (the input words change between frames, the latch in the 68000's
// slice, and no interrupt is taken inside a slice), so n whole iterations
// leave the copies as one iteration does, the counter n steps further, and
// n times one iteration's cycles (and on the Z80 its refresh register
// steps) spent. The board does those iterations in one step and lets the
// CPU run the rest of the budget: at least one whole iteration, whose last
// counting instruction sets the flags as the CPU would have left them.
//
// The CPUs run whole instructions until their budget is used, so a budget
// split into steps (each the cycles the previous steps left) runs the same
// instructions as the whole budget does; the board relies on that to reach
// the loop's first instruction and to measure one iteration.
#include <cstdint>

#include "Emulator/boards/EmuTarvek3.h"

namespace emu {

namespace {

constexpr uint32_t kAddressMask = EmuTarvek3::kAddressMask;
constexpr uint32_t kInputFirst = 0x100000;
constexpr uint32_t kInputLast = 0x100007;
constexpr uint32_t kSoundRamFirst = 0xC000;
constexpr uint32_t kSoundRamLast = 0xC7FF;
constexpr uint32_t kSoundLatch = 0xE000;
constexpr uint32_t kOkiBankSelect = 0xE800;

// The 68000 loop, 18 bytes:
//   MOVE.W (source).L,(copy).L    33F9 ssss ssss cccc cccc
//   ADDQ.W #step,(counter).L      5q79 nnnn nnnn
//   BRA.S  head                   60EE
constexpr uint32_t kMainLoopBytes = 18;
constexpr uint32_t kMainInstructions[] = {0, 10, 16};
// The Z80 loop, 15 bytes:
//   LD A,(E000h) / LD (store0),A / LD (store1),A / LD HL,counter / INC (HL) / JR head
constexpr uint32_t kSoundLoopBytes = 15;
constexpr uint32_t kSoundInstructions[] = {0, 3, 6, 9, 12, 13};

template <std::size_t N>
bool isInstructionOf(const EmuTarvek3IdleLoop& loop, uint32_t pc, const uint32_t (&starts)[N]) {
    if (loop.head == EmuTarvek3IdleLoop::kNoLoop) return false;
    for (uint32_t start : starts) {
        if (pc == loop.head + start) return true;
    }
    return false;
}

bool inWorkRam(uint32_t address) {
    const uint32_t a = address & kAddressMask;
    return (a & 1) == 0 && a - EmuTarvek3::kWorkRamBase < EmuTarvek3::kWorkRamBytes;
}

bool inSoundRam(uint32_t address) {
    return address >= kSoundRamFirst && address <= kSoundRamLast;
}

// Runs a budget on one CPU (Side: pc, quiet, execute, refresh, find, skip
// and setRemaining of that CPU). `starts` are the offsets of the loop's instructions.
template <class Side, std::size_t N>
void runSlice(Side side, EmuTarvek3IdleLoop& loop, const uint32_t (&starts)[N], int budget) {
    int left = budget;
    if (side.quiet()) {
        if (!isInstructionOf(loop, side.pc(), starts)) side.find(side.pc());
        while (left > 0 && side.pc() != loop.head && isInstructionOf(loop, side.pc(), starts)) {
            left -= side.execute(1);
        }
        if (left > 0 && side.pc() == loop.head) {
            if (loop.cycles == 0) {
                // One iteration, an instruction at a time, measures it.
                const uint32_t refresh = side.refresh();
                int32_t spent = 0;
                std::size_t done = 0;
                for (; done < N && left > 0; ++done) {
                    const int32_t used = side.execute(1);
                    spent += used;
                    left -= used;
                }
                if (done == N && side.pc() == loop.head && spent > 0) {
                    loop.cycles = spent;
                    loop.refreshStep = (side.refresh() - refresh) & 0x7F;
                }
            } else {
                // More than one iteration stays for the CPU.
                const int count = (left - 1) / loop.cycles - 1;
                if (count > 0) {
                    side.skip(count);
                    left -= count * loop.cycles;
                }
            }
        }
    }
    if (left > 0) {
        side.execute(left);
    } else if (left != budget) {
        // The slice ended in a step: the CPU keeps the overrun of the whole
        // budget, not of the step.
        side.setRemaining(left);
    }
}

}  // namespace

// --- 68000 --------------------------------------------------------------------------------

bool EmuTarvek3::findMainLoop(uint32_t pc) {
    const EmuTarvek3State& s = *state_;
    if ((pc & 1) != 0 || pc > EmuTarvek3State::kMainRomSize - kMainLoopBytes) return false;
    const auto word = [&](uint32_t offset) {
        return static_cast<uint32_t>(s.mainRom[pc + offset] << 8 | s.mainRom[pc + offset + 1]);
    };
    const auto longWord = [&](uint32_t offset) { return word(offset) << 16 | word(offset + 2); };
    const uint32_t addq = word(10);
    if (word(0) != 0x33F9 || (addq & 0xF1FF) != 0x5079 || word(16) != 0x60EE) return false;
    const uint32_t source = longWord(2), copy = longWord(6), counter = longWord(12);
    const uint32_t input = source & kAddressMask;
    if (input < kInputFirst || input > kInputLast || (input & 1) != 0) return false;
    if (!inWorkRam(copy) || !inWorkRam(counter) ||
        (copy & kAddressMask) == (counter & kAddressMask)) {
        return false;
    }
    mainLoop_ = {};
    mainLoop_.head = pc;
    mainLoop_.source = source;
    mainLoop_.copy = copy;
    mainLoop_.counter = counter;
    const uint32_t quick = (addq >> 9) & 7;
    mainLoop_.step = quick == 0 ? 8 : quick;
    return true;
}

void EmuTarvek3::skipMainIterations(int count) {
    setWorkWord(mainLoop_.copy, static_cast<uint16_t>(read16(this, mainLoop_.source)));
    setWorkWord(mainLoop_.counter,
                static_cast<uint16_t>(workWord(mainLoop_.counter) +
                                      mainLoop_.step * static_cast<uint32_t>(count)));
    mainLoop_.skipped += static_cast<uint64_t>(count);
}

void EmuTarvek3::runMainSlice(int cycles) {
    struct Side {
        EmuTarvek3& board;
        M68000& cpu;
        M68000State& g;
        uint32_t pc() const { return g.pc; }
        // No exception can start inside the slice: not stopped, not
        // tracing, no interrupt above the mask and no interrupt cycles left
        // to charge.
        bool quiet() const {
            return board.idleLoopSkip_ && g.stopState == 0 && g.flagT1 == 0 && g.flagT0 == 0 &&
                   g.intCycles == 0 && g.intLevel <= g.intMask;
        }
        int32_t execute(int32_t budget) { return cpu.execute(budget); }
        uint32_t refresh() const { return 0; }
        void setRemaining(int32_t cycles) { g.remainingCycles = cycles; }
        void find(uint32_t at) { board.findMainLoop(at); }
        void skip(int count) { board.skipMainIterations(count); }
    };
    runSlice(Side{*this, *state_->mainCpu, m68kState()}, mainLoop_, kMainInstructions, cycles);
}

// --- Z80 ----------------------------------------------------------------------------------

bool EmuTarvek3::findSoundLoop(uint32_t pc) {
    const EmuTarvek3State& s = *state_;
    // In ROM only: a loop in RAM could be rewritten by the program.
    if (pc > kSoundRamFirst - kSoundLoopBytes) return false;
    const uint8_t* b = s.soundRom.data() + pc;
    const auto address = [&](uint32_t offset) {
        return static_cast<uint32_t>(b[offset] | b[offset + 1] << 8);
    };
    if (b[0] != 0x3A || b[3] != 0x32 || b[6] != 0x32 || b[9] != 0x21 || b[12] != 0x34 ||
        b[13] != 0x18 || b[14] != 0xF1) {
        return false;
    }
    const uint32_t counter = address(10);
    const uint32_t stores[2] = {address(4), address(7)};
    if (address(1) != kSoundLatch || !inSoundRam(counter)) return false;
    for (uint32_t store : stores) {
        if (store == counter || (!inSoundRam(store) && store != kOkiBankSelect)) return false;
    }
    soundLoop_ = {};
    soundLoop_.head = pc;
    soundLoop_.source = kSoundLatch;
    soundLoop_.store[0] = stores[0];
    soundLoop_.store[1] = stores[1];
    soundLoop_.counter = counter;
    soundLoop_.step = 1;
    return true;
}

void EmuTarvek3::skipSoundIterations(int count) {
    EmuTarvek3State& s = *state_;
    Z80State& z = s.soundCpu->state();
    const uint8_t latch = s.soundLatch;
    z.af = (z.af & ~0xFF00u) | static_cast<uint32_t>(latch) << 8;
    for (uint32_t store : soundLoop_.store) {
        if (store == kOkiBankSelect) {
            selectOkiBank(latch & 1);
        } else {
            s.soundRam[store & 0x7FF] = latch;
        }
    }
    z.hl = (z.hl & ~0xFFFFu) | soundLoop_.counter;
    uint8_t& counter = s.soundRam[soundLoop_.counter & 0x7FF];
    counter = static_cast<uint8_t>(counter + count);
    const uint32_t refresh = z.r + soundLoop_.refreshStep * static_cast<uint32_t>(count);
    z.r = static_cast<uint8_t>((z.r & 0x80) | (refresh & 0x7F));
    z.cycleTotal += static_cast<uint64_t>(count) * static_cast<uint64_t>(soundLoop_.cycles);
    soundLoop_.skipped += static_cast<uint64_t>(count);
}

void EmuTarvek3::runSoundSlice(int cycles) {
    struct Side {
        EmuTarvek3& board;
        Z80& cpu;
        uint32_t pc() const { return cpu.state().pc; }
        // No interrupt is taken at the start of any step: none pending or
        // enabled, not halted, not suspended.
        bool quiet() const {
            const Z80State& z = cpu.state();
            return board.idleLoopSkip_ && z80Suspended == 0 && z.halted == 0 && z.nmiPending == 0 &&
                   !(z.iff1 != 0 && z.irqLine != 0);
        }
        int32_t execute(int32_t budget) { return cpu.execute(budget); }
        uint32_t refresh() const { return cpu.state().r; }
        void setRemaining(int32_t cycles) { cpu.state().remainingCycles = cycles; }
        void find(uint32_t at) { board.findSoundLoop(at); }
        void skip(int count) { board.skipSoundIterations(count); }
    };
    runSlice(Side{*this, *state_->soundCpu}, soundLoop_, kSoundInstructions, cycles);
}

}  // namespace emu
