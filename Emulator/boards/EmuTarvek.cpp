/*
 * Runs the game-1 board: static callbacks recover the board from their context pointer and map
 * each CPU's reads and writes onto ROM, RAM, chip registers or the ADPCM voices. buildMachine
 * creates and wires the chips, resetChips sets fetch regions and idles the voices, and runFrame
 * interleaves the main CPU and the microcontroller over 256 lines, folding the stored buttons into
 * active-low ports only at the end.
 */
#include "Emulator/boards/EmuTarvek.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorAudio.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/EmulatorSettings.h"
#include "Emulator/runtime/FrameBuffer.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

namespace {

// Every callback receives the EmuTarvek as its context, so the machine is reached through it; a
// machine must exist whenever one runs.
EmuTarvekState& machineOf(void* context) {
    return *static_cast<EmuTarvek*>(context)->machine();
}

// The pad bit of each of the ten button indices (index 7 is never set).
constexpr uint32_t kButtonBits[10] = {kPadUp,      kPadDown,    kPadLeft, kPadRight, kPadButtonC,
                                      kPadButtonB, kPadButtonA, 0,        kPadStart, kPadCoin};
// The indices follow kButtonBits entry by entry; kUnused has no bit, and setPlayerInputs skips it.
enum ButtonIndex { kUp = 0, kDown, kLeft, kRight, kBtnC, kBtnB, kBtnA, kUnused, kStart, kCoin };

}  // namespace

// mainFetch fills the second and third entries, so those accesses see only the ROM above 0x8000
// and the bank window.
const Mc6809Callbacks EmuTarvek::kMainCallbacks = {&EmuTarvek::mainRead, &EmuTarvek::mainFetch,
                                                   &EmuTarvek::mainFetch, &EmuTarvek::mainWrite,
                                                   &EmuTarvek::mainAcknowledge};
const HD63701Callbacks EmuTarvek::kMcuCallbacks = {&EmuTarvek::mcuRead,
                                                   &EmuTarvek::mcuRead,
                                                   &EmuTarvek::mcuRead,
                                                   &EmuTarvek::mcuWrite,
                                                   nullptr,
                                                   nullptr,
                                                   &EmuTarvek::mcuAcknowledge};
const Mc6809Callbacks EmuTarvek::kSoundCallbacks = {&EmuTarvek::soundRead, &EmuTarvek::soundRead,
                                                    &EmuTarvek::soundRead, &EmuTarvek::soundWrite,
                                                    &EmuTarvek::soundAcknowledge};

EmuTarvek::EmuTarvek(EmulatorHost* host) : TarvekBoard(host) {}

EmuTarvek::~EmuTarvek() = default;

// --- Boot, reset -------------------------------------------------------------------------------

bool EmuTarvek::buildMachine() {
    EmuTarvekState& s = *state_;
    s.mcu = std::make_unique<HD63701>(6000000);
    s.soundCpu = std::make_unique<M6809>(1500000);
    // Each voice gets its own data-request callback with the board as context, which is how
    // adpcmClock knows which voice to feed.
    for (int v = 0; v < 2; ++v) {
        MSM5205::Config config;
        config.dataRequest = v == 0 ? &EmuTarvek::adpcmClock0 : &EmuTarvek::adpcmClock1;
        config.context = this;
        config.select = 5;
        s.msm[v] = std::make_unique<MSM5205>(config);
    }

    const std::span<uint8_t> images[] = {s.mainRom,   s.mcuRom,  s.soundRom, s.charRom,
                                         s.spriteRom, s.tileRom, s.adpcmRom};
    // A refused image set ends the build before any CPU is wired.
    if (!loadImages(images)) return false;

    const CpuMemoryCallbacks mainTable = kMainCallbacks;
    const CpuMemoryCallbacks mcuTable = kMcuCallbacks;
    const CpuMemoryCallbacks soundTable = kSoundCallbacks;
    s.mainCpu->init(this, &mainTable);
    s.mcu->init(this, &mcuTable);
    s.soundCpu->init(this, &soundTable);
    s.ym2151->setIrqHandler(this, &EmuTarvek::ymInterrupt);

    s.mcuNmiLine = 3;
    s.soundIrqLine = 1;
    s.soundFirqLine = 2;
    s.spriteBankMode = 0;

    // The chips' sample sources are registered as the sound board wires them;
    // nothing mixes them (the game's sound comes from recorded files).
    SampleMixer mixer;
    YM2151* ym = s.ym2151.get();
    mixer.addSource([ym](int count, int16_t* out) { ym->update(count, out); }, 0x10000);
    for (auto& voice : s.msm) {
        MSM5205* chip = voice.get();
        mixer.addSource([chip](int count, int16_t* out) { chip->output(count, out); }, 0x10000);
    }
    return true;
}

void EmuTarvek::resetChips() {
    EmuTarvekState& s = *state_;
    s.mcu->reset();
    // Program pages that the fetch callbacks read as plain memory: the
    // microcontroller's ROM, sprite RAM and its RAM above the register page
    // (whose first 32 bytes are the chip's registers); the sound CPU's ROM
    // and RAM.
    s.mcu->setFetchRegion(0xC000, 0x4000, s.mcuRom.data());
    s.mcu->setFetchRegion(0x8000, 0x1000, s.spriteRam.data());
    // Fetch memory starts at 0x100 although mcuRead serves RAM from 0x20, so fetches from 0x20 to
    // 0xFF still go through the read callback.
    s.mcu->setFetchRegion(0x0100, 0x0F00, s.mcuRam.data() + 0x100);
    s.soundCpu->setFetchRegion(0x8000, 0x8000, s.soundRom.data());
    s.soundCpu->setFetchRegion(0x0000, 0x1000, s.soundRam.data());
    s.msm[0]->reset();
    s.msm[1]->reset();
    // Both voices start idle with end 0 and no buffered byte (-1), so a data request stops the
    // voice until soundWrite sets a range.
    for (int v = 0; v < 2; ++v) {
        s.adpcmPos[v] = 0;
        s.adpcmEnd[v] = 0;
        s.adpcmIdle[v] = 1;
        s.adpcmData[v] = -1;
    }
}

// --- Inputs -----------------------------------------------------------------------------

void EmuTarvek::setPlayerInputs(int player, uint32_t inputWord) {
    // Any player other than 1 or 2 is ignored.
    if (player != 1 && player != 2) return;
    bool* buttons = vars_.buttons[player - 1];
    for (int i = 0; i < 10; ++i) {
        if (i == kUnused) continue;
        buttons[i] = (inputWord & kButtonBits[i]) != 0;
    }
}

// Ports are active low: each starts with every bit high, and a pressed button clears its bit, so
// player 1 holding Right and Start gives 0xFF less bits 0 and 6, which is 0xBE. Player 2's Start
// sits in the player-1 port, and both coins sit in the player-2 port.
void EmuTarvek::foldInputs() {
    const bool(&p1)[10] = vars_.buttons[0];
    const bool(&p2)[10] = vars_.buttons[1];
    auto fold = [](uint8_t start, std::initializer_list<std::pair<int, bool>> bits) {
        uint8_t port = start;
        for (const auto& [bit, pressed] : bits) {
            if (pressed) port = static_cast<uint8_t>(port & ~(1u << bit));
        }
        return port;
    };
    vars_.portP1 = fold(0xFF, {{0, p1[kRight]},
                               {1, p1[kLeft]},
                               {2, p1[kUp]},
                               {3, p1[kDown]},
                               {4, p1[kBtnC]},
                               {5, p1[kBtnB]},
                               {6, p1[kStart]},
                               {7, p2[kStart]}});
    vars_.portP2 = fold(0xFF, {{0, p2[kRight]},
                               {1, p2[kLeft]},
                               {2, p2[kUp]},
                               {3, p2[kDown]},
                               {4, p2[kBtnC]},
                               {5, p2[kBtnB]},
                               {6, p1[kCoin]},
                               {7, p2[kCoin]}});
    vars_.systemPort = fold(0xE7, {{1, p1[kBtnA]}, {2, p2[kBtnA]}});
}

// --- Frame timing -------------------------------------------------------------------------

int EmuTarvek::mcuSliceCycles(int percentage) {
    // The budget is 25 plus a quarter of the percentage, truncated: 40 gives 35, and 50 gives
    // 37.5, cut to 37.
    return static_cast<int>((percentage * 25) / 100.0 + 25.0);
}

void EmuTarvek::runFrame(bool render, int, int) {
    if (!state_) return;
    EmuTarvekState& s = *state_;
    vars_.systemPort = static_cast<uint8_t>(vars_.systemPort & ~0x08);
    ++s.frameCounter;
    // The speed-up comes from the sprite count and the two-player start, and it fixes both slice
    // budgets for the whole frame.
    vars_.speedUp = speedUpPercentage(vars_.spriteCount, vars_.twoPlayerStart);
    const int mainCycles = mainSliceCycles(vars_.speedUp);
    const int mcuCycles = mcuSliceCycles(vars_.speedUp);
    // The microcontroller runs from each frame's first slice; once it is marked idle, it skips its
    // slices until wakeSub or the next frame clears the mark.
    vars_.mcuIdle = false;
    HD6309& mainCpu = *s.mainCpu;
    HD63701& mcu = *s.mcu;
    for (int line = 0; line < 256; ++line) {
        for (int slice = 0; slice < 4; ++slice) {
            s.currentCpu = &mainCpu;
            mainCpu.execute(mainCycles);
            s.currentCpu = &mcu;
            if (!vars_.mcuIdle) mcu.execute(mcuCycles);
        }
        if (line == 240) vars_.systemPort |= 0x08;
        const int v = verticalCounter(line);
        const int w = verticalCounter(line == 0 ? 271 : line - 1);
        if (v == 0xF8) mainCpu.setInputLine(0, 1);
        if ((w & 0x08) == 0 && (v & 0x08) != 0) mainCpu.setInputLine(2, 1);
        // The idle address is checked once per line, so an idle microcontroller stops from the
        // next line's slices.
        if (mcu.pc() == kMcuIdlePc) vars_.mcuIdle = true;
    }
    // The buttons are folded after all lines, so during a frame the CPUs read the buttons folded
    // at the end of the previous frame.
    foldInputs();
    finishFrame(render);
}

// --- Interrupt lines ------------------------------------------------------------------------

int EmuTarvek::mainAcknowledge(void* context, int line) {
    machineOf(context).mainCpu->setInputLine(line, 0);
    return 0;
}

int EmuTarvek::mcuAcknowledge(void* context, int line) {
    machineOf(context).mcu->setInputLine(line, 0);
    return 0;
}

int EmuTarvek::soundAcknowledge(void* context, int line) {
    machineOf(context).soundCpu->setInputLine(line, 0);
    return 0;
}

void EmuTarvek::ymInterrupt(void* context, int state) {
    EmuTarvekState& s = machineOf(context);
    // Any nonzero state raises soundFirqLine, and zero lowers it.
    s.soundCpu->setInputLine(s.soundFirqLine, state != 0 ? 1 : 0);
}

// --- Main CPU ---------------------------------------------------------------------------------

int EmuTarvek::mainFetch(void* context, uint16_t address) {
    EmuTarvekState& s = machineOf(context);
    // Addresses 0x4000 to 0x7FFF read the current bank through bankPointer, so 0x5123 gives
    // bankPointer[0x1123]; below 0x4000 a fetch reads 0.
    if (address >= 0x8000) return s.mainRom[address & 0x7FFF];
    if (address >= 0x4000) return s.bankPointer[address & 0x3FFF];
    return 0;
}

void EmuTarvek::wakeSub() {
    EmuTarvekState& s = *state_;
    vars_.mcuIdle = false;
    // Clears the idle mark so the microcontroller runs from the next slice, and drives mcuNmiLine
    // with 3, which a qualifying write to register 0x17 sets back to 0.
    s.mcu->setInputLine(s.mcuNmiLine, 3);
}

// --- Microcontroller ---------------------------------------------------------------------------

int EmuTarvek::mcuRead(void* context, uint16_t address) {
    EmuTarvek& b = board(context);
    EmuTarvekState& s = *b.state_;
    if (address >= 0xC000) return s.mcuRom[address & 0x3FFF];
    if (address >= 0x8000 && address < 0x9000) return s.spriteRam[address & 0xFFF];
    if (address >= 0x0020 && address < 0x1000) return s.mcuRam[address];
    // The chip's registers below 0x20 read as 0 and are logged only as often as mcuRegisterLog_
    // admits.
    if (address < 0x0020) {
        if (b.mcuRegisterLog_.admit()) {
            runtimeLog("tarvek_hd63701_internal_registers_r read offset %d (read %ld)", address,
                       b.mcuRegisterLog_.count());
        }
        return 0;
    }
    return 0;
}

void EmuTarvek::mcuWrite(void* context, uint16_t address, int value) {
    EmuTarvek& b = board(context);
    EmuTarvekState& s = *b.state_;
    if (address < 0x0020) {
        if (address == 0x17 && (value & 0x03) != 0) {
            s.mainCpu->setInputLine(1, 1);
            s.mcu->setInputLine(s.mcuNmiLine, 0);
        }
    } else if (address < 0x1000) {
        s.mcuRam[address] = static_cast<uint8_t>(value);
    } else if (address >= 0x8000 && address < 0x9000) {
        b.writeSpriteRam(address & 0xFFF, value, true);
    }
}

// --- Sound CPU ----------------------------------------------------------------------------------

int EmuTarvek::soundRead(void* context, uint16_t address) {
    EmuTarvekState& s = machineOf(context);
    if (address < 0x1000) return s.soundRam[address];
    if (address >= 0x8000) return s.soundRom[address & 0x7FFF];
    switch (address) {
        case 0x1000:
            return s.soundLatch;
        case 0x1800:
            // Bit 0 is set when voice 0 is idle and bit 1 when voice 1 is idle, so both idle reads
            // 3.
            return s.adpcmIdle[0] + 2 * s.adpcmIdle[1];
        case 0x2800:
        case 0x2801:
            return s.ym2151->read(address & 1);
        default:
            return 0;
    }
}

void EmuTarvek::soundWrite(void* context, uint16_t address, int value) {
    EmuTarvekState& s = machineOf(context);
    if (address < 0x1000) {
        s.soundRam[address] = static_cast<uint8_t>(value);
    } else if (address == 0x2800 || address == 0x2801) {
        s.ym2151->write(address & 1, value);
    } else if (address >= 0x3800 && address <= 0x3807) {
        // The low address bit picks the voice and bits 1 and 2 pick the action, so 0x3805 sets
        // voice 1's start position.
        const int voice = address & 1;
        switch ((address & 7) >> 1) {
            case 0:
                // Action 0 clears the idle mark and releases reset; action 3 stops the voice.
                s.adpcmIdle[voice] = 0;
                s.msm[voice]->writeControl(MSM5205::kControlReset, 0);
                break;
            case 1:
                // Positions come in steps of 0x200 over the value's low seven bits: 0x10 gives
                // 0x2000, and 0x7F gives 0xFE00.
                s.adpcmEnd[voice] = (value & 0x7F) * 0x200;
                break;
            case 2:
                s.adpcmPos[voice] = (value & 0x7F) * 0x200;
                break;
            default:
                s.adpcmIdle[voice] = 1;
                s.msm[voice]->writeControl(MSM5205::kControlReset, 1);
                break;
        }
    }
}

void EmuTarvek::adpcmClock0(void* context, MSM5205& chip) {
    board(context).adpcmClock(0, chip);
}

void EmuTarvek::adpcmClock1(void* context, MSM5205& chip) {
    board(context).adpcmClock(1, chip);
}

// Each byte gives two samples, high nibble first; adpcmData holds the byte until its low nibble is
// sent, and it is -1 when no byte is held.
void EmuTarvek::adpcmClock(int voice, MSM5205& chip) {
    if (!state_) return;
    EmuTarvekState& s = *state_;
    // Reaching the end position or 0x10000 idles the voice and holds it in reset.
    if (s.adpcmPos[voice] >= s.adpcmEnd[voice] || s.adpcmPos[voice] >= 0x10000) {
        s.adpcmIdle[voice] = 1;
        chip.writeControl(MSM5205::kControlReset, 1);
        return;
    }
    const bool threeBit = chip.state().bitWidth == 3;
    int nibble = 0;
    if (s.adpcmData[voice] == -1) {
        // Positions are 0 to 0xFFFF here (checked above and on load).
        const uint8_t byte = s.adpcmRom[static_cast<std::size_t>(s.adpcmPos[voice]) +
                                        static_cast<std::size_t>(voice) * 0x10000];
        s.adpcmData[voice] = byte;
        ++s.adpcmPos[voice];
        nibble = byte >> 4;
    } else {
        nibble = s.adpcmData[voice] & 0x0F;
        s.adpcmData[voice] = -1;
    }
    // In 3-bit mode the low three bits are doubled, so nibble 0xB gives 3 and then 6.
    chip.setData(threeBit ? (nibble & 7) * 2 : nibble);
}

}  // namespace emu
