/*
 * Holds the only out-of-line member of the sound-chip base.
 */
#include "Emulator/sound/SoundChip.h"

namespace emu {

void SoundChip::init() {
    counter1_ = 0;
    counter2_ = 0;
}

}  // namespace emu
