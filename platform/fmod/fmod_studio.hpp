// The FMOD Studio API as far as the game uses it: a Studio system that owns
// one low-level system, initialises it and updates it.
#pragma once

#include "platform/fmod/fmod.hpp"

namespace FMOD::Studio {

class System {
public:
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // headerVersion must be the FMOD_VERSION the caller was built with.
    static FMOD_RESULT create(System** system, unsigned int headerVersion = FMOD_VERSION);

    FMOD_RESULT getLowLevelSystem(FMOD::System** system);
    FMOD_RESULT initialize(int maxChannels, FMOD_STUDIO_INITFLAGS studioFlags, FMOD_INITFLAGS flags,
                           void* extraDriverData);
    FMOD_RESULT update();
    FMOD_RESULT release();

private:
    System() = default;
    ~System() = default;
    FMOD::System* lowLevel_ = nullptr;
    bool initialized_ = false;
};

}  // namespace FMOD::Studio
