#include "Emulator/boards/EmuTarvek2.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorAudio.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/EmulatorSettings.h"
#include "Emulator/runtime/FrameBuffer.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

namespace {

// Every callback gets the board as its context, because buildMachine passes `this` to each init
// and handler, so this cast is right only for contexts set up there.
EmuTarvek2State& machineOf(void* context) {
    return *static_cast<EmuTarvek2*>(context)->machine();
}

// The first two entries share one read function and the last two are null. The sub CPU's whole map
// is subRead and subWrite.
const Z80Callbacks kSubTable = {&EmuTarvek2::subRead, &EmuTarvek2::subRead, &EmuTarvek2::subWrite,
                                nullptr, nullptr};
const Z80Callbacks kSoundTable = {&EmuTarvek2::soundRead, &EmuTarvek2::soundRead,
                                  &EmuTarvek2::soundWrite, nullptr, nullptr};

// Sets or clears one bit of an active-low port.
void setActiveLow(uint8_t& port, int bit, bool pressed) {
    // A press clears the bit, so bit 2 on 0xFF gives 0xFB. A release sets it again, so idle bits
    // read as 1.
    if (pressed) {
        port = static_cast<uint8_t>(port & ~(1u << bit));
    } else {
        port = static_cast<uint8_t>(port | (1u << bit));
    }
}

}  // namespace

EmuTarvek2::EmuTarvek2(EmulatorHost* host) : TarvekBoard(host) {}

EmuTarvek2::~EmuTarvek2() = default;

// --- Boot, reset -------------------------------------------------------------------------------

bool EmuTarvek2::buildMachine() {
    EmuTarvek2State& s = *state_;
    s.subCpu = std::make_unique<Z80>();
    s.soundCpu = std::make_unique<Z80>();
    s.oki = std::make_unique<OKIM6295>();

    // If any image fails to load, buildMachine returns false before any CPU or chip is
    // initialised.
    const std::span<uint8_t> images[] = {s.mainRom,   s.subRom,  s.soundRom, s.charRom,
                                         s.spriteRom, s.tileRom, s.okiRom};
    if (!loadImages(images)) return false;

    // mainRead fills the first three slots. mainAcknowledge drops an interrupt line when the main
    // CPU takes it.
    const CpuMemoryCallbacks mainTable =
        Mc6809Callbacks{&EmuTarvek2::mainRead, &EmuTarvek2::mainRead, &EmuTarvek2::mainRead,
                        &EmuTarvek2::mainWrite, &EmuTarvek2::mainAcknowledge};
    s.mainCpu->init(this, &mainTable);
    s.subCpu->init(this, &kSubTable);
    s.soundCpu->init(this, &kSoundTable);
    s.ym2151->setIrqHandler(this, &EmuTarvek2::ymInterrupt);
    s.oki->setRomReader(this, &EmuTarvek2::okiRomRead);

    // This value is saved, and checkNumbers rejects a state whose subNmiLine is not Z80::kNmiLine,
    // so the two must agree.
    s.subNmiLine = Z80::kNmiLine;
    s.spare1 = 2;
    s.spare2 = 0;
    s.spare3 = 0;

    // The chips' sample sources are registered as the sound board wires them;
    // nothing mixes them (the game's sound comes from recorded files).
    SampleMixer mixer;
    YM2151* ym = s.ym2151.get();
    OKIM6295* oki = s.oki.get();
    mixer.addSource([ym](int count, int16_t* out) { ym->update(count, out); }, 0x40000);
    mixer.addSource([oki](int count, int16_t* out) { oki->update(out, count); }, 0x7333);
    mixer.addSource([oki](int count, int16_t* out) { oki->update(out, count); }, 0xC000);
    return true;
}

void EmuTarvek2::resetChips() {
    EmuTarvek2State& s = *state_;
    s.subCpu->reset();
    // Program pages that the Z80s' callbacks read as plain memory: the sub
    // CPU's ROM and sprite RAM, the sound CPU's ROM and RAM.
    s.subCpu->setFetchRegion(0x0000, 0xC000, s.subRom.data());
    // The 0x400-byte window at 0xC000 matches subRead's sprite-RAM range 0xC000-0xC3FF.
    s.subCpu->setFetchRegion(0xC000, 0x0400, s.spriteRam.data());
    // These pages mirror soundRead: ROM below 0x8000 and 2 KB of RAM at 0x8000-0x87FF.
    s.soundCpu->setFetchRegion(0x0000, 0x8000, s.soundRom.data());
    s.soundCpu->setFetchRegion(0x8000, 0x0800, s.soundRam.data());
    s.oki->reset();
}

// --- Inputs -----------------------------------------------------------------------------

void EmuTarvek2::setPlayerInputs(int player, uint32_t inputWord) {
    // Any other player number leaves every port unchanged.
    if (player != 1 && player != 2) return;
    const bool p2 = player == 2;
    struct Mapping {
        uint32_t pad;
        uint8_t* port;
        int bit;
    };
    // Start bits sit in portP1 (bit 6 for player 1, bit 7 for player 2), coin bits in portP2, and
    // button C in systemPort. A call for one player therefore rewrites bits in the other player's
    // port. For example, player 2's start clears bit 7 of portP1.
    const Mapping table[] = {
        {kPadUp, p2 ? &vars_.portP2 : &vars_.portP1, 2},
        {kPadDown, p2 ? &vars_.portP2 : &vars_.portP1, 3},
        {kPadLeft, p2 ? &vars_.portP2 : &vars_.portP1, 1},
        {kPadRight, p2 ? &vars_.portP2 : &vars_.portP1, 0},
        {kPadButtonA, p2 ? &vars_.portP2 : &vars_.portP1, 4},
        {kPadButtonB, p2 ? &vars_.portP2 : &vars_.portP1, 5},
        {kPadButtonC, &vars_.systemPort, p2 ? 2 : 1},
        {kPadStart, &vars_.portP1, p2 ? 7 : 6},
        {kPadCoin, &vars_.portP2, p2 ? 7 : 6},
    };
    // Every mapping is written on each call, so a pad bit that is absent releases its port bit.
    for (const Mapping& m : table) setActiveLow(*m.port, m.bit, (inputWord & m.pad) != 0);
}

// --- Frame timing -------------------------------------------------------------------------

int EmuTarvek2::subSliceCycles(int percentage) {
    // The result is truncated. For example, 0 gives 68, which is the member's start value; 50
    // gives 34 + 68 = 102; 100 gives 136.
    return static_cast<int>((percentage * 68) / 100.0 + 68.0);
}

void EmuTarvek2::beginFrame() {
    EmuTarvek2State& s = *state_;
    vars_.systemPort = static_cast<uint8_t>(vars_.systemPort & ~0x08);
    ++s.frameCounter;
    // Both budgets are computed once per frame and used by all 1,024 slices of that frame.
    vars_.speedUp = speedUpPercentage(vars_.spriteCount, vars_.twoPlayerStart);
    mainCycles_ = mainSliceCycles(vars_.speedUp);
    subCycles_ = subSliceCycles(vars_.speedUp);
    // Clearing mainIdle makes the first slice of each frame run the main CPU.
    vars_.mainIdle = false;
}

void EmuTarvek2::runLine(int line) {
    EmuTarvek2State& s = *state_;
    HD6309& mainCpu = *s.mainCpu;
    Z80& subCpu = *s.subCpu;
    if (line == 240) vars_.systemPort |= 0x08;
    // Main and sub alternate four times per line, so within a quarter line each CPU sees the
    // other's shared sprite-RAM writes. currentCpu records which core is running.
    for (int slice = 0; slice < 4; ++slice) {
        s.currentCpu = &mainCpu;
        // While idle, the main CPU gets no cycles. Only the interrupts below, or the idle test,
        // change that.
        if (!vars_.mainIdle) mainCpu.execute(mainCycles_);
        s.currentCpu = &subCpu;
        subCpu.execute(subCycles_);
    }
    const int v = verticalCounter(line);
    const int w = verticalCounter(line == 0 ? 271 : line - 1);
    if (v == 0xF8) {
        vars_.mainIdle = false;
        mainCpu.setInputLine(0, 1);
    }
    if ((w & 0x08) == 0 && (v & 0x08) != 0) {
        vars_.mainIdle = false;
        mainCpu.setInputLine(2, 1);
    }
    // The idle test runs after the slices. If the PC is inside the idle loop, the main CPU stays
    // skipped while bit 1 of RAM byte 0x22 is 0. A byte of 0x02 keeps it running.
    const uint16_t pc = mainCpu.pc();
    if (pc >= kIdleLoopFirst && pc <= kIdleLoopLast) {
        vars_.mainIdle = (s.mainRam[kIdleFlagByte] & 0x02) == 0;
    }
}

void EmuTarvek2::endFrame(bool render) {
    finishFrame(render);
}

// The two int arguments are ignored, and a board with no machine does nothing.
void EmuTarvek2::runFrame(bool render, int, int) {
    if (!state_) return;
    beginFrame();
    for (int line = 0; line < 256; ++line) runLine(line);
    endFrame(render);
}

// --- Interrupt lines ------------------------------------------------------------------------

int EmuTarvek2::mainAcknowledge(void* context, int line) {
    // Taking an interrupt clears the line that runLine or subWrite asserted; the function always
    // returns 0.
    machineOf(context).mainCpu->setInputLine(line, 0);
    return 0;
}

void EmuTarvek2::ymInterrupt(void* context, int state) {
    // A nonzero state asserts the sound CPU's IRQ and zero releases it.
    machineOf(context).soundCpu->setInputLine(Z80::kIrqLine, state != 0 ? 1 : 0);
}

uint8_t EmuTarvek2::okiRomRead(void* context, uint32_t offset) {
    // The offset wraps within the 0x40000-byte ROM, so 0x40005 reads byte 5.
    return machineOf(context).okiRom[offset & 0x3FFFF];
}

// --- Main CPU ---------------------------------------------------------------------------------

void EmuTarvek2::wakeSub() {
    EmuTarvek2State& s = *state_;
    // The NMI stays held with state 3 until the sub CPU writes to 0xD000.
    s.subCpu->setInputLine(s.subNmiLine, 3);
}

// --- Sub CPU ------------------------------------------------------------------------------------

int EmuTarvek2::subRead(void* context, uint16_t address) {
    EmuTarvek2State& s = machineOf(context);
    // Addresses at 0xC400 and above read as 0.
    if (address < 0xC000) return s.subRom[address];
    if (address < 0xC400) return s.spriteRam[address & 0x3FF];
    return 0;
}

void EmuTarvek2::subWrite(void* context, uint16_t address, int value) {
    EmuTarvek2& b = board(context);
    EmuTarvek2State& s = *b.state_;
    if (address >= 0xC000 && address < 0xC400) {
        // Writes go through writeSpriteRam, while reads take the array directly.
        b.writeSpriteRam(address & 0x3FF, value, true);
    } else if (address == 0xD000) {
        s.subCpu->setInputLine(s.subNmiLine, 0);
    } else if (address == 0xE000) {
        s.mainCpu->setInputLine(1, 1);
    }
}

// --- Sound CPU ----------------------------------------------------------------------------------

int EmuTarvek2::soundRead(void* context, uint16_t address) {
    EmuTarvek2State& s = machineOf(context);
    if (address < 0x8000) return s.soundRom[address];
    if (address < 0x8800) return s.soundRam[address & 0x7FF];
    switch (address) {
        case 0x8800:
        case 0x8801:
            // Address bit 0 picks the port: 0x8800 gives 0 and 0x8801 gives 1.
            return s.ym2151->read(address & 1);
        case 0x9800:
            return s.oki->readStatus();
        case 0xA000:
            // soundWrite has no path to soundLatch, so the sound CPU can only read it.
            return s.soundLatch;
        default:
            return 0;
    }
}

void EmuTarvek2::soundWrite(void* context, uint16_t address, int value) {
    EmuTarvek2State& s = machineOf(context);
    // Writes below 0x8000 (ROM) and to unmapped addresses are ignored.
    if (address >= 0x8000 && address < 0x8800) {
        s.soundRam[address & 0x7FF] = static_cast<uint8_t>(value);
    } else if (address == 0x8800 || address == 0x8801) {
        s.ym2151->write(address & 1, value);
    } else if (address == 0x9800) {
        s.oki->writeCommand(value);
    }
}

}  // namespace emu
