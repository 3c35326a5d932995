#include "Emulator/sound/OKIM6295.h"

#include <algorithm>
#include <array>

#include <speex/speex_resampler.h>

#include "Emulator/cpu/StateBlock.h"
#include "Emulator/sound/Adpcm.h"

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

int32_t OKIM6295::saveState(uint8_t** cursor) {
    StateWriter w(cursor);
    for (const auto& v : state_.voices) {
        for (int32_t x : {v.signal, v.step, v.base, v.sample, v.count}) {
            w.u32(static_cast<uint32_t>(x));
        }
    }
    w.u32(static_cast<uint32_t>(state_.pendingCommand));
    w.u32(static_cast<uint32_t>(state_.reserved));
    for (const auto& v : state_.voices) {
        w.u8(v.volume);
        w.u8(static_cast<uint8_t>(v.playing));
    }
    w.u8(state_.pin7);
    w.u8(static_cast<uint8_t>(state_.reservedFlag));
    return w.finish();
}

int32_t OKIM6295::loadState(const uint8_t** cursor) {
    StateReader r(cursor);
    auto next = [&r] { return static_cast<int32_t>(r.u32()); };
    for (auto& v : state_.voices) {
        v.signal = adpcm::clampSignal(next());
        v.step = adpcm::clampStep(next());  // indexes the decoding table
        // A phrase lies within the 18-bit sample space; a corrupt block is
        // brought back inside it so that voice steps cannot overflow.
        v.base = next() & 0x3FFFF;
        v.sample = next();
        v.count = std::clamp(next(), 0, 2 * 0x40000 + 2);
        v.sample = std::clamp(v.sample, 0, v.count);
    }
    const int32_t pending = next();
    state_.pendingCommand = pending < 0 ? -1 : (pending & 0x7F);
    state_.reserved = next();
    for (auto& v : state_.voices) {
        v.volume = r.u8();
        v.playing = r.u8() != 0 ? 1 : 0;
    }
    state_.pin7 = r.u8();
    state_.reservedFlag = r.u8();
    return r.finish();
}

}  // namespace emu
