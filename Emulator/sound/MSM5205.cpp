/*
 * Emulates a single-voice ADPCM decoder whose state moves only through control-port writes. A
 * select write picks a prescaler and a bit width, and while the prescaler is 0, each falling edge
 * written to the VCLK port runs one decode tick. A tick first calls the configured data-request
 * callback, which may store the next nibble with setData. It then either holds the decoder at zero
 * while the reset line is set, or decodes the nibble through the shared ADPCM tables. Save and
 * load share one field list, and load decodes into a copy and checks it before any member is
 * assigned.
 */
#include "Emulator/sound/MSM5205.h"

#include <array>

#include "Emulator/sound/Adpcm.h"
#include "Emulator/state/StateCursor.h"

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
    // prescaler is not cleared above, so this write recomputes sampleDivider and the timings only
    // when the configured select bits choose a different prescaler than the current one.
    writeControl(kControlSelect, config_.select & 0xFF);
    queue_.clear();
}

void MSM5205::writeControl(int port, int value) {
    switch (port) {
        case kControlVclk: {
            // VCLK writes count only when select bits 1-0 are 3 (prescaler 0).
            if (state_.prescaler != 0) return;
            const int v = value & 0xFF;
            if (v != state_.vclk) {
                state_.vclk = v;
                // Only a change to 0 ticks: writing 1 then 0 decodes once, and a second 0 in a row
                // does nothing.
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
            // Bit 2 chooses 4-bit against 3-bit samples and is stored even when the prescaler is
            // unchanged.
            state_.bitWidth = (value & 4) ? 4 : 3;
            return;
        }
        default:
            return;
    }
}

void MSM5205::tick() {
    // The callback runs before the nibble is read, so a setData inside it is decoded in this same
    // tick.
    if (config_.dataRequest != nullptr) config_.dataRequest(config_.context, *this);
    // While the reset line is nonzero, every tick zeroes step and signal and decodes nothing.
    if (state_.resetLine != 0) {
        state_.step = 0;
        state_.signal = 0;
        return;
    }
    const int nibble = state_.data & 15;
    // The difference is read at the old step before the step moves, the same order as
    // adpcm::decode.
    const int d = adpcm::difference(state_.step, nibble);
    state_.step = adpcm::clampStep(state_.step + adpcm::indexShift(nibble));
    state_.signal = adpcm::clampSignal(state_.signal + d);
}

// The values of the save block, gathered from the chip's members.
struct MSM5205::Saved {
    int32_t counter1, counter2, clock, sampleRate, select;
    MSM5205State state;
};

MSM5205::Saved MSM5205::capture() const {
    // Pairs the loose members with a copy of state_, so one field list covers the whole block.
    return Saved{counter1_, counter2_, clock_, sampleRate_, config_.select, state_};
}

namespace {
// The save block, one field list for both directions.
template <typename Saved>
void describeBlock(StateArchive& ar, Saved& b) {
    MSM5205State& s = b.state;
    // This list's order is the block layout for both directions; moving a field changes how every
    // block is read and written.
    for (int32_t* v : {&b.counter1, &b.counter2, &s.timing1, &s.timing2, &b.clock, &b.sampleRate,
                       &b.select, &s.clock, &s.sampleDivider, &s.data, &s.vclk, &s.resetLine,
                       &s.prescaler, &s.bitWidth, &s.signal, &s.step}) {
        ar.field(*v);
    }
}
}  // namespace

bool MSM5205::checkRestored(MSM5205State& s) {
    // A select write divides the clock by its prescaler and then by the
    // quotient: a clock below the largest prescaler would divide by zero.
    if (s.clock < kPrescaler[0]) return false;
    // Values that later index the decoding tables are brought back into range.
    s.step = adpcm::clampStep(s.step);
    s.signal = adpcm::clampSignal(s.signal);
    return true;
}

bool MSM5205::save(StateArchive& ar) {
    Saved b = capture();
    return saveBlock(ar, b, describeBlock<Saved>);
}

bool MSM5205::load(StateArchive& ar) {
    Saved b = capture();
    if (!loadCheckedBlock(ar, b, describeBlock<Saved>,
                          [](Saved& next) { return checkRestored(next.state); })) {
        return false;
    }
    // Reached only after the check passed; config_.select is restored too, and the next reset
    // writes it to the select port.
    counter1_ = b.counter1;
    counter2_ = b.counter2;
    clock_ = b.clock;
    sampleRate_ = b.sampleRate;
    config_.select = b.select;
    state_ = b.state;
    return true;
}

int32_t MSM5205::saveState(uint8_t** cursor) {
    return saveBlockAtCursor(cursor, kBlockSize, [this](StateArchive& ar) { save(ar); });
}

int32_t MSM5205::loadState(const uint8_t** cursor) {
    return loadBlockAtCursor(cursor, kBlockSize, [this](StateArchive& ar) { return load(ar); });
}

}  // namespace emu
