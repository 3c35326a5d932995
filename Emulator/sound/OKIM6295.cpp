#include "Emulator/sound/OKIM6295.h"

#include <algorithm>
#include <array>

#include <speex/speex_resampler.h>

#include "Emulator/sound/Adpcm.h"
#include "Emulator/state/StateCursor.h"

namespace emu {

namespace {
// Attenuation by the low 4 bits of a start command's second byte.
constexpr std::array<uint8_t, 16> kVolume{32, 22, 16, 11, 8, 6, 4, 3, 2, 0, 0, 0, 0, 0, 0, 0};
constexpr int kResamplerQuality = 3;
}  // namespace

OKIM6295::OKIM6295() {
    adpcm::difference(0, 0);  // builds the shared tables now, not on the first sample
    createResampler();
}

OKIM6295::~OKIM6295() {
    if (resampler_ != nullptr) speex_resampler_destroy(resampler_);
}

// The chip keeps a resampler from its voice rate to the output rate. No
// samples pass through it in this system; it is kept for the output path.
void OKIM6295::createResampler() {
    if (resampler_ != nullptr) speex_resampler_destroy(resampler_);
    int err = 0;
    resampler_ =
        speex_resampler_init(1, static_cast<spx_uint32_t>(clock_ / divider_),
                             static_cast<spx_uint32_t>(sampleRate_), kResamplerQuality, &err);
    if (err != RESAMPLER_ERR_SUCCESS) resampler_ = nullptr;
}

void OKIM6295::setRomReader(void* user, RomReader reader) {
    user_ = user;
    reader_ = reader;
}

uint8_t OKIM6295::readStatus() {
    uint8_t status = 0xF0;
    for (int i = 0; i < 4; ++i) {
        if (state_.voices[i].playing) status |= static_cast<uint8_t>(1u << i);
    }
    return status;
}

void OKIM6295::writeCommand(int value) {
    value &= 0xFF;
    if (state_.pendingCommand < 0) {
        if (value & 0x80) {
            state_.pendingCommand = value & 0x7F;
        } else {
            for (int i = 0; i < 4; ++i) {
                if (value & (0x08 << i)) state_.voices[i].playing = 0;
            }
        }
        return;
    }

    const uint32_t entry = static_cast<uint32_t>(state_.pendingCommand) * 8;
    for (int i = 0; i < 4; ++i) {
        if (!(value & (0x10 << i))) continue;
        OKIM6295Voice& v = state_.voices[i];
        const int32_t start =
            ((readRom(entry) << 16) | (readRom(entry + 1) << 8) | readRom(entry + 2)) & 0x3FFFF;
        const int32_t stop =
            ((readRom(entry + 3) << 16) | (readRom(entry + 4) << 8) | readRom(entry + 5)) & 0x3FFFF;
        if (start >= stop) {
            v.playing = 0;
        } else if (!v.playing) {
            v.playing = 1;
            v.base = start;
            v.sample = 0;
            v.count = 2 * (stop - start) + 2;
            v.signal = -2;
            v.step = 0;
            v.volume = kVolume[value & 15];
        }
    }
    state_.pendingCommand = -1;
}

void OKIM6295::reset() {
    for (auto& v : state_.voices) v.playing = 0;
    state_.pendingCommand = -1;
    cycles_ = 0;
    cyclesAtLastStep_ = 0;
    queue_.clear();
    createResampler();
}

void OKIM6295::update(int16_t* out, int count) {
    queue_.drain(count, out);
}

void OKIM6295::clockVoices() {
    for (auto& v : state_.voices) {
        if (!v.playing) continue;
        const uint8_t byte = readRom(static_cast<uint32_t>(v.base + v.sample / 2));
        const int nibble = (v.sample & 1) ? (byte & 15) : (byte >> 4);
        adpcm::decode(v.signal, v.step, nibble);
        if (++v.sample >= v.count) v.playing = 0;
    }
}

void OKIM6295::advance(int count) {
    if (count > 0) {
        int32_t o = 0;
        for (const auto& v : state_.voices) {
            if (v.playing) o += (v.volume / 2) * v.signal;
        }
        const auto sample = static_cast<int16_t>(std::clamp<int32_t>(o, -32768, 32767));
        for (int i = 0; i < count; ++i) queue_.push(sample);
    }
    cycles_ += static_cast<int64_t>(count) * clock_ / sampleRate_;
    if (cycles_ - cyclesAtLastStep_ >= divider_) {
        cyclesAtLastStep_ = cycles_;
        clockVoices();
    }
}

namespace {

// The save block, one field list for both directions.
void describeBlock(StateArchive& ar, OKIM6295State& s) {
    for (auto& v : s.voices) {
        ar.field(v.signal);
        ar.field(v.step);
        ar.field(v.base);
        ar.field(v.sample);
        ar.field(v.count);
    }
    ar.field(s.pendingCommand);
    ar.field(s.reserved);
    for (auto& v : s.voices) {
        ar.field(v.volume);
        ar.fieldAs<uint8_t>(v.playing);
    }
    ar.field(s.pin7);
    ar.fieldAs<uint8_t>(s.reservedFlag);
}

// Phrases lie in an 18-bit sample space.
constexpr int32_t kSampleSpace = 0x40000;

}  // namespace

bool OKIM6295::checkRestored(OKIM6295State& s) {
    for (auto& v : s.voices) {
        v.signal = adpcm::clampSignal(v.signal);
        v.step = adpcm::clampStep(v.step);  // indexes the decoding table
        // A voice reads bytes base + sample / 2 for sample < count; a phrase
        // of the chip ends inside the sample space, so a restored one is
        // brought back inside it: every byte it can ask for is below 0x40000.
        v.base = v.base & (kSampleSpace - 1);
        v.count = std::clamp(v.count, 0, 2 * (kSampleSpace - v.base));
        v.sample = std::clamp(v.sample, 0, v.count);
        // A voice at the end of its phrase has stopped (the chip stops it
        // when the last nibble is read).
        v.playing = v.playing != 0 && v.sample < v.count ? 1 : 0;
    }
    s.pendingCommand = s.pendingCommand < 0 ? -1 : (s.pendingCommand & 0x7F);
    return true;
}

bool OKIM6295::save(StateArchive& ar) {
    return saveBlock(ar, state_, describeBlock);
}

bool OKIM6295::load(StateArchive& ar) {
    return loadCheckedBlock(ar, state_, describeBlock, checkRestored);
}

int32_t OKIM6295::saveState(uint8_t** cursor) {
    return saveBlockAtCursor(cursor, kBlockSize, [this](StateArchive& ar) { save(ar); });
}

int32_t OKIM6295::loadState(const uint8_t** cursor) {
    return loadBlockAtCursor(cursor, kBlockSize, [this](StateArchive& ar) { return load(ar); });
}

}  // namespace emu
