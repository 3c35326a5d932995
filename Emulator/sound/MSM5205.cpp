#include "Emulator/sound/MSM5205.h"

#include <array>

#include "Emulator/cpu/StateBlock.h"
#include "Emulator/sound/Adpcm.h"

namespace emu {

namespace {
// Prescaler by select bits 1-0; 0 means VCLK is driven from outside.
constexpr std::array<int, 4> kPrescaler{96, 48, 64, 0};
}  // namespace

MSM5205::MSM5205(const Config& config) : config_(config) {}

void MSM5205::reset() {
    state_.data = 0;
    state_.vclk = 0;
    state_.resetLine = 0;
    state_.signal = 0;
    state_.step = 0;
    state_.sampleDivider = 0;
    state_.timing1 = 0;
    state_.timing2 = 0;
    writeControl(kControlSelect, config_.select & 0xFF);
    queue_.clear();
}

void MSM5205::writeControl(int port, int value) {
    switch (port) {
        case kControlVclk: {
            if (state_.prescaler != 0) return;
            const int v = value & 0xFF;
            if (v != state_.vclk) {
                state_.vclk = v;
                if (v == 0) tick();
            }
            return;
        }
        case kControlReset:
            state_.resetLine = value;
            return;
        case kControlSelect: {
            const int prescaler = kPrescaler[value & 3];
            if (prescaler != state_.prescaler) {
                state_.prescaler = prescaler;
                state_.sampleDivider =
                    prescaler != 0 ? state_.clock / (state_.clock / prescaler) : 0;
                state_.timing1 = 0;
                state_.timing2 = 0;
            }
            state_.bitWidth = (value & 4) ? 4 : 3;
            return;
        }
        default:
            return;
    }
}

void MSM5205::tick() {
    if (config_.dataRequest != nullptr) config_.dataRequest(config_.context, *this);
    if (state_.resetLine != 0) {
        state_.step = 0;
        state_.signal = 0;
        return;
    }
    const int nibble = state_.data & 15;
    const int d = adpcm::difference(state_.step, nibble);
    state_.step = adpcm::clampStep(state_.step + adpcm::indexShift(nibble));
    state_.signal = adpcm::clampSignal(state_.signal + d);
}

int32_t MSM5205::saveState(uint8_t** cursor) {
    StateWriter w(cursor);
    for (int32_t v : {counter1_, counter2_, state_.timing1, state_.timing2, clock_, sampleRate_,
                      static_cast<int32_t>(config_.select), state_.clock, state_.sampleDivider,
                      state_.data, state_.vclk, state_.resetLine, state_.prescaler, state_.bitWidth,
                      state_.signal, state_.step}) {
        w.u32(static_cast<uint32_t>(v));
    }
    return w.finish();
}

int32_t MSM5205::loadState(const uint8_t** cursor) {
    StateReader r(cursor);
    auto next = [&r] { return static_cast<int32_t>(r.u32()); };
    counter1_ = next();
    counter2_ = next();
    state_.timing1 = next();
    state_.timing2 = next();
    clock_ = next();
    sampleRate_ = next();
    config_.select = next();
    state_.clock = next();
    state_.sampleDivider = next();
    state_.data = next();
    state_.vclk = next();
    state_.resetLine = next();
    state_.prescaler = next();
    state_.bitWidth = next();
    state_.signal = next();
    state_.step = next();
    // Values that later index the decoding tables are brought back into range,
    // so a corrupt block cannot make a tick read outside them.
    state_.step = adpcm::clampStep(state_.step);
    state_.signal = adpcm::clampSignal(state_.signal);
    return r.finish();
}

}  // namespace emu
