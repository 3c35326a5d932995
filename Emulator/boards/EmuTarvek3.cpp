/*
 * Emulates the whole board. Boot allocates the machine record, loads the ROM images and wires the
 * 68000, Z80, YM2151 and OKIM6295 to the static callbacks below, with the board as their context,
 * then resets them. Each runFrame runs both CPUs line by line and raises 68000 interrupt levels
 * that the program acknowledges through I/O register writes, then calls the frame rules, the
 * renderer and the snapshot writer. The main map routes byte, word and long accesses to the ROM,
 * work RAM, video RAMs, palette, sprite RAM, scroll and I/O registers; tile and register writes
 * mark cached layer tiles dirty. The 68000 reaches the Z80 only through the sound latch, and every
 * callback dereferences state_, so all are valid only between a successful boot and freeMachine.
 */
#include "Emulator/boards/EmuTarvek3.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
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

// The context is the board pointer that buildMachine passes to each chip's init or handler setter.
EmuTarvek3& board(void* context) {
    return *static_cast<EmuTarvek3*>(context);
}

// Dereferences state_, so it may only be called while a machine is allocated.
EmuTarvek3State& machineOf(void* context) {
    return *board(context).machine();
}

// Both read slots use soundRead, so the sound program sees one map for every kind of read; the
// last two slots stay null.
const Z80Callbacks kSoundTable = {&EmuTarvek3::soundRead, &EmuTarvek3::soundRead,
                                  &EmuTarvek3::soundWrite, nullptr, nullptr};

// The board's diagnostics go to the standard output, each kind limited so
// that a program polling an unmapped address prints a few dozen lines.
void printLimited(RateLimitedLog& limit, const char* format, ...) {
    if (!limit.admit()) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Flushing makes each admitted line appear at once even when stdout is buffered.
    std::fflush(stdout);
}

constexpr uint32_t kAddressMask = EmuTarvek3::kAddressMask;
constexpr uint32_t kWorkRamBase = EmuTarvek3::kWorkRamBase;
constexpr uint32_t kWorkRamBytes = EmuTarvek3::kWorkRamBytes;
// The sound ROM the Z80 reads at 0x0000-0xBFFF.
constexpr uint32_t kSoundRomBytes = 0xC000;

bool inRange(uint32_t a, uint32_t first, uint32_t last) {
    return a >= first && a <= last;
}

// The word that a 16-bit read of the video, palette or sprite ranges
// selects; null outside them.
const uint16_t* videoWord(const EmuTarvek3State& s, uint32_t a) {
    // Masking keeps the index inside the 2048-word array; for example 0x080FFE gives 0x407FF &
    // 0x7FF = 0x7FF, the last word.
    if (inRange(a, 0x080000, 0x080FFF)) return &s.attrVideoRam[(a / 2) & 0x7FF];
    if (inRange(a, 0x082000, 0x0827FF)) return &s.plainVideoRam[(a / 2) & 0x3FF];
    // The palette is not masked: the range check bounds the index at (0x5FF / 2) = 767, the last
    // of 768 entries.
    if (inRange(a, 0x140000, 0x1405FF)) return &s.paletteRam[(a - 0x140000) / 2];
    if (inRange(a, 0x180000, 0x180FFF)) return &s.spriteRam[(a / 2) & 0x7FF];
    return nullptr;
}

}  // namespace

EmuTarvek3::EmuTarvek3(EmulatorHost* host) : host_(host) {}

EmuTarvek3::~EmuTarvek3() {
    freeMachine();
}

int EmuTarvek3::screenWidth(int) {
    return kScreenWidth3;
}

EmulatorHost& EmuTarvek3::host() const {
    // A board built without a host uses the process-wide host.
    return host_ != nullptr ? *host_ : EmulatorHost::getInstance();
}

bool EmuTarvek3::multiplayer() const {
    return host().twoPlayer();
}

uint16_t EmuTarvek3::workWord(uint32_t address) const {
    // The address is masked to the bus, halved and wrapped to 0x2000 words, so 0x1C0002 gives word
    // 1 and 0x1C3FFE gives word 0x1FFF.
    return state_->workRam[((address & kAddressMask) / 2) & 0x1FFF];
}

void EmuTarvek3::setWorkWord(uint32_t address, uint16_t value) {
    state_->workRam[((address & kAddressMask) / 2) & 0x1FFF] = value;
}

// --- Boot, reset, shutdown ------------------------------------------------------------

void EmuTarvek3::boot(const char*, int) {
    setCurrentGameCode(kGameCode);
    // The difficulty is read before the old machine is freed, then posted back as a command once
    // the new one is running.
    const int difficulty = currentDifficulty();
    freeMachine();
    state_ = std::make_unique<EmuTarvek3State>();
    bootError_.clear();
    // On failure the half-built machine is freed again, so isRunning reports false and runFrame
    // returns at once.
    if (!buildMachine()) {
        runtimeLog("EmuTarvek3: %s; the board does not start", bootError_.c_str());
        freeMachine();
        return;
    }
    host().frameBuffer().allocate(kScreenWidth3, kScreenHeight);
    resetMachine();
    host().netplay().startSinglePlayer();
    host().commands().post(std::make_unique<EmulatorSetDifficultyCmd>(difficulty));
}

bool EmuTarvek3::buildMachine() {
    EmuTarvek3State& s = *state_;
    // The main CPU is built first because m68kPowerOn below acts on the process-wide 68000 record.
    s.mainCpu = std::make_unique<M68000>(10000000);
    // The 68000 is one record for the whole process: this board's starts
    // from the record's state at process start.
    m68kPowerOn();
    s.soundCpu = std::make_unique<Z80>();
    s.ym2151 = std::make_unique<YM2151>();
    s.oki = std::make_unique<OKIM6295>();
    // Every tile starts dirty, so the first drawn frame decodes both layers in full.
    s.attrLayer.dirty.fill(1);
    s.plainLayer.dirty.fill(1);

    // The images are zero-filled and must be complete: a short image would
    // leave the program or the graphics partly undefined.
    const std::span<uint8_t> images[] = {s.mainRom, s.soundRom, s.tileRom, s.spriteRom, s.okiRom};
    if (!loadRomSet(kGameCode, images, bootError_)) return false;
    // Bank 0 is selected only after the OKI image is loaded, so okiBankPointer points into the
    // filled image.
    selectOkiBank(0);

    const CpuMemoryCallbacks mainTable =
        M68000Callbacks{&EmuTarvek3::read8,   &EmuTarvek3::write8, &EmuTarvek3::read16,
                        &EmuTarvek3::write16, &EmuTarvek3::read32, &EmuTarvek3::write32};
    // mainTable is a local; init receives only its address.
    s.mainCpu->init(this, &mainTable);
    s.soundCpu->init(this, &kSoundTable);
    s.ym2151->setIrqHandler(this, &EmuTarvek3::ymInterrupt);
    s.oki->setRomReader(this, &EmuTarvek3::okiRomRead);

    SampleMixer mixer;
    YM2151* ym = s.ym2151.get();
    OKIM6295* oki = s.oki.get();
    mixer.addSource([ym](int count, int16_t* out) { ym->update(count, out); }, 0x10000);
    mixer.addSource([oki](int count, int16_t* out) { oki->update(out, count); }, 0x10000);

    EmulatorAudio& audio = emulatorAudio();
    // The audio system is created while the audio mutex is held.
    std::lock_guard<std::mutex> lock(audio.audioMutex());
    audio.createAudioSystem();
    return true;
}

void EmuTarvek3::resetMachine() {
    EmuTarvek3State& s = *state_;
    s.mainCpu->reset();
    // The program ROM has no read side effects: the 68000 fetches its
    // instructions there straight from the image; the work RAM is plain
    // memory that word and long accesses reach directly (the reset drops
    // both regions).
    m68kSetFetchRegion(0, EmuTarvek3State::kMainRomSize, s.mainRom.data());
    // The data region covers exactly the 0x4000 mapped bytes at 0x1C0000, the range the word and
    // long callbacks send to workRam.
    m68kSetDataRegion(kWorkRamBase, kWorkRamBytes, s.workRam.data());
    s.soundCpu->reset();
    // The sound program reads its ROM and RAM the same through both Z80
    // callbacks, and neither has side effects: fetches and data reads there
    // read the images directly, and data writes store into the RAM (writes
    // to the ROM, which are dropped, keep the callback).
    s.soundCpu->setFetchRegion(0, kSoundRomBytes, s.soundRom.data());
    // 0xC000-0xC7FF is the 0x800-byte sound RAM, the same range soundRead and soundWrite send
    // there.
    s.soundCpu->setFetchRegion(kSoundRomBytes, 0x800, s.soundRam.data());
    s.soundCpu->setReadRegion(0, kSoundRomBytes, s.soundRom.data());
    s.soundCpu->setReadRegion(kSoundRomBytes, 0x800, s.soundRam.data());
    s.soundCpu->setWriteRegion(kSoundRomBytes, 0x800, s.soundRam.data());
    s.ym2151->reset();
    s.oki->reset();
    // The registers are cleared after the chips so that the first frame starts with scroll, tile
    // bank, video control and I/O at zero.
    s.videoControl = 0;
    s.plainScrollX = s.plainScrollY = s.attrScrollX = s.attrScrollY = 0;
    s.tileBank = 0;
    s.ioRegisters.fill(0);
    s.frameCounter = 0;
    vars_.currentMusic = 0;
}

void EmuTarvek3::shutdown() {
    // The host command queue's mutex is held for the whole teardown.
    std::lock_guard<std::mutex> lock(host().commands().mutex());
    stopEmulatorSoundChannels();
    freeMachine();
}

void EmuTarvek3::freeMachine() {
    // The process-wide 68000 must not keep fetching from a freed image.
    if (state_) {
        m68kDropFetchRegion(state_->mainRom.data());
        m68kDropDataRegion(state_->workRam.data());
    }
    state_.reset();
}

void EmuTarvek3::selectOkiBank(int bank) {
    EmuTarvek3State& s = *state_;
    s.okiBank = static_cast<uint8_t>(bank & 1);
    // Only bit 0 counts: bank 1 starts at okiRom + 0x40000, and any other value falls back to bank
    // 0 or 1 by parity.
    s.okiBankPointer = s.okiRom.data() + std::size_t{s.okiBank} * EmuTarvek3State::kOkiBankSize;
}

// --- Inputs -----------------------------------------------------------------------------

void EmuTarvek3::setPlayerInputs(int player, uint32_t inputWord) {
    // Any player number other than 1 or 2 leaves the input words unchanged.
    if (player != 1 && player != 2) return;
    // Player 1 uses the high byte of inputA and player 2 the low byte; for example, player 1's up
    // is bit 2 + 8 = 10.
    const int shift = player == 1 ? 8 : 0;
    struct Mapping {
        uint32_t pad;
        uint16_t* word;
        int bit;
    };
    const Mapping table[] = {
        {kPadUp, &vars_.inputA, 2 + shift},
        {kPadDown, &vars_.inputA, 3 + shift},
        {kPadLeft, &vars_.inputA, 1 + shift},
        {kPadRight, &vars_.inputA, 0 + shift},
        {kPadButtonA, &vars_.inputA, 4 + shift},
        {kPadButtonB, &vars_.inputA, 5 + shift},
        {kPadButtonC, &vars_.inputA, 6 + shift},
        {kPadStart, &vars_.inputA, 7 + shift},
        {kPadCoin, &vars_.inputB, player == 1 ? 1 : 0},
    };
    for (const Mapping& m : table) {
        const uint16_t bit = static_cast<uint16_t>(1u << m.bit);
        // The words are active low: a pressed pad bit clears the board bit, and a released one
        // sets it.
        if (inputWord & m.pad) {
            *m.word = static_cast<uint16_t>(*m.word & ~bit);
        } else {
            *m.word = static_cast<uint16_t>(*m.word | bit);
        }
    }
}

// --- Frame timing -------------------------------------------------------------------------

int EmuTarvek3::mainSliceCycles(int percentage, bool slow) {
    const int base = slow ? 53 : 644;
    // With the percentage at 110, normal mode gives 110 * 644 / 100 + 644 = 1352.4, truncated to
    // 1352 cycles, and slow mode gives 111.
    return static_cast<int>((percentage * base) / 100.0 + base);
}

int EmuTarvek3::soundSliceCycles(int percentage, bool slow) {
    const int base = slow ? 19 : 230;
    // With 110 this gives 483 cycles per line in normal mode and 39 in slow mode.
    return static_cast<int>((percentage * base) / 100.0 + base);
}

void EmuTarvek3::runFrame(bool render, int, int) {
    if (!state_) return;
    EmuTarvek3State& s = *state_;
    ++s.frameCounter;
    // The speed-up is forced to 110 at the start of every frame, so any other value set between
    // frames is not used.
    vars_.speedUp = 110;
    const bool slow = vars_.lastSoundCommand == 25 && !vars_.twoPlayerStart;
    const int mainCycles = mainSliceCycles(vars_.speedUp, slow);
    const int soundCycles = soundSliceCycles(vars_.speedUp, slow);
    M68000& mainCpu = *s.mainCpu;
    Z80& soundCpu = *s.soundCpu;
    // The 68000 always runs its slice before the Z80 on the same line, so a sound command written
    // during a line is visible to the Z80 in that same line.
    for (int line = 0; line < kLines; ++line) {
        mainCpu.execute(mainCycles);
        soundCpu.execute(soundCycles);
        if (line % 16 == 0) mainCpu.setInputLine(5, 1);
        // Level 6 stays raised until the program writes I/O register 2 or 4.
        if (line == 248) mainCpu.setInputLine(6, 1);
    }
    if (vars_.snapshotFlag) runFrameRules();
    if (render) drawScreen();
    // The snapshot writer runs on every frame, whether or not the screen was drawn.
    runSnapshotWriter();
}

void EmuTarvek3::copyScreen(uint16_t* destination, int) {
    // Copies the whole 320 x 240 screen, so the destination must hold 76800 words; the width
    // argument is ignored.
    std::memcpy(destination, screen_.data(), screen_.size() * sizeof(uint16_t));
}

// --- Chips ----------------------------------------------------------------------------------

void EmuTarvek3::ymInterrupt(void* context, int state) {
    // Any nonzero chip state asserts the Z80's IRQ line and zero releases it.
    machineOf(context).soundCpu->setInputLine(Z80::kIrqLine, state != 0 ? 1 : 0);
}

uint8_t EmuTarvek3::okiRomRead(void* context, uint32_t offset) {
    // The chip addresses 18 bits; the bank never reaches past the image.
    return machineOf(context).okiBankPointer[offset & 0x3FFFF];
}

// --- 68000 ------------------------------------------------------------------------------------

uint32_t EmuTarvek3::read16(void* context, uint32_t address) {
    EmuTarvek3& b = board(context);
    const EmuTarvek3State& s = *b.state_;
    const uint32_t a = address & kAddressMask;
    // Dispatch on the 4 KB page: program fetches and work RAM come first.
    const uint32_t page = a >> 12;
    if (page < 0x80) {
        // The last word of the image takes its second byte from the start.
        return static_cast<uint32_t>(s.mainRom[a] << 8 |
                                     s.mainRom[(a + 1) & (EmuTarvek3State::kMainRomSize - 1)]);
    }
    switch (page) {
        case 0x1C0:
        case 0x1C1:
        case 0x1C2:
        case 0x1C3:
            return s.workRam[(a / 2) & 0x1FFF];
        case 0x080:
            return s.attrVideoRam[(a / 2) & 0x7FF];
        case 0x082:
            // Page 0x082 spans 0x082000-0x082FFF, but only its first 0x800 bytes hold plain video
            // RAM; the rest falls through to the unmapped log.
            if (a <= 0x0827FF) return s.plainVideoRam[(a / 2) & 0x3FF];
            break;
        case 0x140:
            if (a <= 0x1405FF) return s.paletteRam[(a - 0x140000) / 2];
            break;
        case 0x180:
            return s.spriteRam[(a / 2) & 0x7FF];
        case 0x100:
            switch (a) {
                case 0x100000:
                    return b.vars_.inputA;
                case 0x100002:
                    return b.vars_.inputB;
                case 0x100004:
                    return b.vars_.dipC;
                case 0x100006:
                    return b.vars_.dipD;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    // Unmapped words read as 0 after the rate-limited report.
    printLimited(b.unmappedLog_, "Unmapped READ16 M68K at addr 0x%8x...", a);
    return 0;
}

uint32_t EmuTarvek3::read32(void* context, uint32_t address) {
    // The word at the address becomes the high half, big-endian as on the 68000.
    return read16(context, address) << 16 | read16(context, address + 2);
}

// Byte reads keep the board's byte lanes: in the video, palette and sprite
// ranges the even address gives the word's low byte, and so do the input
// words; work RAM is big-endian.
uint32_t EmuTarvek3::read8(void* context, uint32_t address) {
    EmuTarvek3& b = board(context);
    const EmuTarvek3State& s = *b.state_;
    const uint32_t a = address & kAddressMask;
    // Flipping bit 0 keeps the address inside the same word, so the range tests with `test` pick
    // the same regions as `a` would.
    const uint32_t test = a ^ 1;
    const bool odd = (a & 1) != 0;
    if (test < 0x080000) return s.mainRom[a];
    if (const uint16_t* word = videoWord(s, test)) return (*word >> (odd ? 8 : 0)) & 0xFF;
    if (inRange(test, 0x1C0000, 0x1C3FFF)) {
        const uint16_t word = s.workRam[(a / 2) & 0x1FFF];
        return odd ? (word & 0xFF) : (word >> 8);
    }
    if (inRange(test, 0x100000, 0x100007)) {
        const uint16_t words[4] = {b.vars_.inputA, b.vars_.inputB, b.vars_.dipC, b.vars_.dipD};
        // (a / 2) & 3 picks one of the four input words, so 0x100005 reads the high byte of dipC.
        const uint16_t word = words[(a / 2) & 3];
        return odd ? (word >> 8) : (word & 0xFF);
    }
    printLimited(b.unmappedLog_, "Unmapped READ8 M68K at addr 0x%8x...", test);
    return 0;
}

void EmuTarvek3::write16(void* context, uint32_t address, uint32_t value) {
    EmuTarvek3& b = board(context);
    EmuTarvek3State& s = *b.state_;
    const uint32_t a = address & kAddressMask;
    const uint16_t v = static_cast<uint16_t>(value);
    // Writes to the program ROM are dropped silently.
    if (a < 0x080000) return;
    if (inRange(a, 0x1C0000, 0x1C3FFF)) {
        s.workRam[(a / 2) & 0x1FFF] = v;
    } else if (inRange(a, 0x080000, 0x080FFF)) {
        const uint32_t index = (a / 2) & 0x7FF;
        // A tile is marked dirty only when its word actually changes, so rewriting the same value
        // costs no redraw.
        if (s.attrVideoRam[index] != v) {
            s.attrVideoRam[index] = v;
            // The attribute layer has two words per tile, so word 3 (address 0x080006) marks flag
            // 1.
            s.attrLayer.dirty[index / 2] = 1;
        }
    } else if (inRange(a, 0x082000, 0x0827FF)) {
        const uint32_t index = (a / 2) & 0x3FF;
        if (s.plainVideoRam[index] != v) {
            s.plainVideoRam[index] = v;
            s.plainLayer.dirty[index] = 1;
        }
    } else if (inRange(a, 0x0C0000, 0x0C000F)) {
        // The register is the word index within the 16-byte block, so 0x0C000C selects register 6,
        // the tile bank.
        b.writeScroll(static_cast<int>((a / 2) & 7), v);
    } else if (inRange(a, 0x100000, 0x10000F)) {
        b.writeIo(a, v, false);
    } else if (inRange(a, 0x140000, 0x1405FF)) {
        b.writePalette(static_cast<int>((a - 0x140000) / 2), v);
    } else if (inRange(a, 0x180000, 0x180FFF)) {
        // Sprite RAM has no dirty tracking; it is stored as written.
        s.spriteRam[(a / 2) & 0x7FF] = v;
    } else {
        printLimited(b.unmappedLog_, "Unmapped WRITE16 M68K at addr 0x%8x...", a);
    }
}

void EmuTarvek3::write32(void* context, uint32_t address, uint32_t value) {
    // The high half goes to the lower address first, matching read32.
    write16(context, address, value >> 16);
    write16(context, address + 2, value & 0xFFFF);
}

void EmuTarvek3::write8(void* context, uint32_t address, uint32_t value) {
    EmuTarvek3& b = board(context);
    EmuTarvek3State& s = *b.state_;
    const uint32_t a = address & kAddressMask;
    const uint8_t v = static_cast<uint8_t>(value);
    if (a < 0x080000) return;
    if (inRange(a, 0x0C0000, 0x0C000F)) {
        const uint32_t offset = a - 0x0C0000;
        // Byte writes to offsets 8-11 (registers 4 and 5) are dropped without a report.
        if (offset >= 8 && offset <= 11) return;
        // The scroll registers take whole words; a byte write is a program
        // fault that is reported and ignored, never a reason to stop.
        if (b.scrollByteLog_.admit()) {
            runtimeLog("EmuTarvek3: UNHANDLED TARVEK3 SCROLL W8 detected at 0x%06x (%ld so far)", a,
                       b.scrollByteLog_.count());
        }
    } else if (inRange(a, 0x1C0000, 0x1C3FFF)) {
        uint16_t& word = s.workRam[(a / 2) & 0x1FFF];
        // An odd address replaces the low byte and an even one the high byte, the big-endian order
        // read8 uses for work RAM.
        word = (a & 1) ? static_cast<uint16_t>((word & 0xFF00) | v)
                       : static_cast<uint16_t>((word & 0x00FF) | v << 8);
    } else if (inRange(a, 0x100000, 0x10000F)) {
        b.writeIo(a, v, true);
    } else {
        printLimited(b.unmappedLog_, "Unmapped WRITE8 M68K at addr 0x%8x...", a);
    }
}

void EmuTarvek3::writeScroll(int reg, uint16_t value) {
    EmuTarvek3State& s = *state_;
    switch (reg) {
        case 0:
            s.attrScrollX = value;
            break;
        case 1:
            s.attrScrollY = value;
            break;
        case 2:
            s.plainScrollX = value;
            break;
        case 3:
            s.plainScrollY = value;
            break;
        case 6: {
            // Only 9 bits are kept, so a value of 0x0203 selects bank 0x003.
            const uint16_t bank = value & 0x1FF;
            // A changed bank makes every cached tile stale, so both layers are marked fully dirty;
            // rewriting the same bank costs nothing.
            if (bank != s.tileBank) {
                s.tileBank = bank;
                markAllDirty();
            }
            break;
        }
        default:
            break;
    }
}

void EmuTarvek3::markAllDirty() {
    state_->attrLayer.dirty.fill(1);
    state_->plainLayer.dirty.fill(1);
}

// A cached tile is drawn from its video RAM word(s), the tile bank (plain
// layer) and the layer's transparency, which the video control register
// chooses: a change of either register stales every tile, as when the
// program writes them; otherwise only the tiles whose words changed.
void EmuTarvek3::markLoadedTilesDirty(const EmuTarvek3Regs& before,
                                      const std::array<uint16_t, 1024>& plainBefore,
                                      const std::array<uint16_t, 2048>& attrBefore) {
    EmuTarvek3State& s = *state_;
    if (before.videoControl != s.videoControl || before.tileBank != s.tileBank) {
        markAllDirty();
        return;
    }
    // The third argument matches write16's tile division: one plain video word per dirty flag, two
    // attribute words per flag.
    boardstate::markChangedEntries(plainBefore, s.plainVideoRam, 1, s.plainLayer.dirty);
    boardstate::markChangedEntries(attrBefore, s.attrVideoRam, 2, s.attrLayer.dirty);
}

void EmuTarvek3::writeIo(uint32_t address, uint32_t value, bool byteWrite) {
    EmuTarvek3State& s = *state_;
    // Each register is a word of the 16-byte I/O block, so 0x100002 is register 1.
    const int r = static_cast<int>((address / 2) & 7);
    uint16_t& reg = s.ioRegisters[static_cast<std::size_t>(r)];
    if (byteWrite) {
        const uint16_t v = static_cast<uint16_t>(value & 0xFF);
        // A byte write merges into the register's high byte for an even address and its low byte
        // for an odd one.
        reg = (address & 1) ? static_cast<uint16_t>((reg & 0xFF00) | v)
                            : static_cast<uint16_t>((reg & 0x00FF) | v << 8);
        // Byte writes to offsets 10-15 (registers 5-7) are only stored and reported; they never
        // reach the dispatch below.
        if ((address & 0xF) >= 10) {
            printLimited(outputLog_, "OUTPUT 1400[%02x] %08x, pc=%06x \n", r, v, 0xDEADBEEFu);
            return;
        }
    } else {
        reg = static_cast<uint16_t>(value);
    }
    switch (r) {
        case 0:
            if (s.ioRegisters[0] != s.videoControl) {
                // Dirty flags are set before the new value is stored, so the next draw redoes
                // every tile with the new video control.
                markAllDirty();
                s.videoControl = s.ioRegisters[0];
            }
            break;
        case 1:
            // Only the low byte is latched, and any write to register 1, including a byte write to
            // its high half, passes it to handleSoundCommand; the Z80 reads it at 0xE000.
            s.soundLatch = static_cast<uint8_t>(s.ioRegisters[1] & 0xFF);
            handleSoundCommand(s.soundLatch);
            break;
        case 2:
        case 4:
            s.mainCpu->setInputLine(6, 0);
            break;
        case 3:
            // Acknowledges the level-5 interrupt raised every 16 lines.
            s.mainCpu->setInputLine(5, 0);
            break;
        default:
            printLimited(outputLog_, "OUTPUT 1400[%02x] %08x, pc=%06x \n", r, value, 0xDEADBEEFu);
            break;
    }
}

// --- Z80 --------------------------------------------------------------------------------------

int EmuTarvek3::soundRead(void* context, uint16_t address) {
    EmuTarvek3& b = board(context);
    EmuTarvek3State& s = *b.state_;
    // The map matches resetMachine's regions: ROM below 0xC000 and 0x800 bytes of RAM up to
    // 0xC7FF.
    if (address < 0xC000) return s.soundRom[address];
    if (address < 0xC800) return s.soundRam[address & 0x7FF];
    switch (address) {
        case 0xC800:
        case 0xC801:
            // Bit 0 of the address selects which of the two YM2151 ports is read.
            return s.ym2151->read(address & 1);
        case 0xD800:
            return s.oki->readStatus();
        case 0xE000:
            return s.soundLatch;
        default:
            printLimited(b.soundUnmappedLog_, "Z80 UNHANDLED READ AT 0x%8x", address);
            // Unmapped Z80 reads return 0 after the rate-limited report.
            return 0;
    }
}

void EmuTarvek3::soundWrite(void* context, uint16_t address, int value) {
    EmuTarvek3& b = board(context);
    EmuTarvek3State& s = *b.state_;
    // Writes to the sound ROM are dropped.
    if (address < 0xC000) return;
    if (address < 0xC800) {
        s.soundRam[address & 0x7FF] = static_cast<uint8_t>(value);
        return;
    }
    switch (address) {
        case 0xC800:
        case 0xC801:
            s.ym2151->write(address & 1, value);
            break;
        case 0xD800:
            s.oki->writeCommand(value);
            break;
        case 0xE800:
            // Bit 0 of the value picks the sample bank that okiRomRead serves from then on.
            b.selectOkiBank(value & 1);
            break;
        default:
            printLimited(b.soundUnmappedLog_, "Z80 UNHANDLED WRITE AT 0x%8x", address);
            break;
    }
}

}  // namespace emu
