#include "Emulator/runtime/FrameEffects.h"

#include <algorithm>
#include <utility>

namespace emu {

void FrameEffects::add(FrameEffect effect) {
    effects_.push_back(std::move(effect));
}

void FrameEffects::discardFrom(int frame) {
    // Frames only move forward between rollbacks, so the held effects are in
    // frame order and the discarded ones are at the back.
    while (!effects_.empty() && effects_.back().frame >= frame) effects_.pop_back();
}

std::vector<FrameEffect> FrameEffects::takeConfirmed(int confirmedFrame) {
    std::vector<FrameEffect> taken;
    while (!effects_.empty() && effects_.front().frame <= confirmedFrame) {
        taken.push_back(std::move(effects_.front()));
        effects_.pop_front();
    }
    return taken;
}

std::vector<FrameEffect> FrameEffects::takeAll() {
    std::vector<FrameEffect> taken;
    taken.reserve(effects_.size());
    for (FrameEffect& effect : effects_) taken.push_back(std::move(effect));
    effects_.clear();
    return taken;
}

int FrameEffects::earliestGameOverDue() const {
    int due = INT_MAX;
    for (const FrameEffect& effect : effects_) {
        if (effect.kind == FrameEffect::Kind::kGameOver)
            due = std::min(due, effect.frame + effect.value);
    }
    return due;
}

}  // namespace emu
