// What a board asks of the emulator host while a frame of an online match
// runs: a game over scheduled, a game phase set, an event posted. Under
// rollback a frame may run on predicted inputs and run again once the real
// ones arrive, so these effects are held back, each with the frame that made
// it, until that frame's inputs are confirmed on both sides:
// - a rollback reloads frame F: the effects of F and later go, and the frames
//   run again make them again (or not, when the real inputs avoid them);
// - the confirmed frame reaches F: the effects of F and earlier are taken, in
//   the order they were made, and carried out.
// So an effect is carried out once, and only when it follows from inputs both
// sides agree on. Emulator thread only (the host guards it with its lock).
#pragma once

#include <climits>
#include <deque>
#include <memory>
#include <vector>

#include "Emulator/runtime/EmuEvent.h"

namespace emu {

struct FrameEffect {
    enum class Kind { kGameOver, kGamePhase, kEvent };
    int frame = 0;  // the session frame that made it
    Kind kind = Kind::kEvent;
    // kGameOver: the frames until the game over (counted from the end of
    // `frame`); kGamePhase: the phase.
    int value = 0;
    std::unique_ptr<EmuEvent> event;  // kEvent
};

class FrameEffects {
public:
    void add(FrameEffect effect);
    // A rollback reloaded the state before `frame`: what it and later frames
    // made is made again by the frames run again.
    void discardFrom(int frame);
    // The effects of frames up to and including `confirmedFrame`, oldest first.
    std::vector<FrameEffect> takeConfirmed(int confirmedFrame);
    // Every effect held, oldest first (the match goes on without a peer).
    std::vector<FrameEffect> takeAll();
    void clear() { effects_.clear(); }
    bool empty() const { return effects_.empty(); }
    std::size_t size() const { return effects_.size(); }
    // The session frame count at which the earliest held game over is due
    // (its frame plus its delay), INT_MAX when none is held.
    int earliestGameOverDue() const;

private:
    std::deque<FrameEffect> effects_;
};

}  // namespace emu
