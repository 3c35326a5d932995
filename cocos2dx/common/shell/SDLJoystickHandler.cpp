/*
 * Owns SDL joystick handles in a map keyed by device index and keeps a copy of each device's
 * button, axis and hat state. openJoysticks starts the SDL parts that are not running and opens
 * every device. pollEvents, called repeatedly after that, drains joystick events into the records.
 * refreshJoysticks reopens every device when the count changes, and closeJoysticks undoes all of
 * it. joystickPadBits reads a single record, with no SDL calls, to build pad bits.
 */
#include "cocos2dx/common/shell/SDLJoystickHandler.h"

#include <algorithm>

#include <SDL.h>

#include "cocos2dx/common/shell/KeyBindings.h"

namespace shell {

std::atomic<uint8_t>& applicationActiveFlag() {
    // Starts at 1, so polling works before the window procedure first writes it.
    static std::atomic<uint8_t> flag{1};
    return flag;
}

SDLJoystickHandler::~SDLJoystickHandler() {
    closeJoysticks();
}

void SDLJoystickHandler::openJoysticks() {
    // With nothing of SDL running, both subsystems start together and startedAll_ marks them.
    // Otherwise only the missing ones start and their flags gather in started_, so closeJoysticks
    // quits only what was started here.
    if (SDL_WasInit(0) == 0) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) return;
        startedAll_ = true;
    } else {
        for (uint32_t subsystem : {SDL_INIT_VIDEO, SDL_INIT_JOYSTICK}) {
            if (SDL_WasInit(subsystem) == 0 && SDL_InitSubSystem(subsystem) == 0) {
                started_ |= subsystem;
            }
        }
    }
    // Closing first means a second call leaves none of the earlier handles open.
    closeAll();
    openAll();
    // Without this SDL does not queue joystick events, and pollEvents would find none.
    SDL_JoystickEventState(SDL_ENABLE);
}

void SDLJoystickHandler::openAll() {
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        JoystickRecord record;
        record.index = i;
        const char* name = SDL_JoystickNameForIndex(i);
        record.name = name != nullptr ? name : "";
        // A device that fails to open keeps a record with a null handle and empty state, so
        // recordIndexFor never matches it.
        record.handle = SDL_JoystickOpen(i);
        if (record.handle != nullptr) {
            // SDL reports errors as negative counts; they are clamped to 0 so that the vectors can
            // be sized.
            record.axisCount = std::max(0, SDL_JoystickNumAxes(record.handle));
            record.hatCount = std::max(0, SDL_JoystickNumHats(record.handle));
            record.buttonCount = std::max(0, SDL_JoystickNumButtons(record.handle));
            record.buttons.assign(record.buttonCount, 0);
            record.axes.assign(record.axisCount, 0);
            record.hats.assign(record.hatCount, 0);
        }
        joysticks_[i] = std::move(record);
    }
}

void SDLJoystickHandler::closeAll() {
    for (auto& [index, record] : joysticks_) {
        if (record.handle != nullptr) SDL_JoystickClose(record.handle);
    }
    joysticks_.clear();
}

void SDLJoystickHandler::closeJoysticks() {
    closeAll();
    if (started_ != 0) {
        SDL_QuitSubSystem(started_);
        started_ = 0;
    }
    if (startedAll_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
        startedAll_ = false;
    }
    // SDL_Quit runs only once no subsystem at all is running, whoever started them.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool SDLJoystickHandler::isValidJoystick(int index) const {
    // Both bounds are needed: after an unplug, SDL's count and the number of records can differ
    // until refreshJoysticks runs.
    return index >= 0 && index < SDL_NumJoysticks() && index < static_cast<int>(joysticks_.size());
}

int SDLJoystickHandler::refreshJoysticks() {
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return static_cast<int>(joysticks_.size());
    // SDL2 follows plugging and unplugging itself; the device count is
    // current once its events have been pumped.
    SDL_JoystickUpdate();
    int count = SDL_NumJoysticks();
    // Only the count is compared. When it changes, every handle is closed and reopened, which
    // clears all stored state.
    if (count != static_cast<int>(joysticks_.size())) {
        closeAll();
        openAll();
    }
    return static_cast<int>(joysticks_.size());
}

int SDLJoystickHandler::recordIndexFor(SDL_JoystickID id) const {
    for (const auto& [index, record] : joysticks_) {
        // Events name joysticks by instance id, not by device index, so the id is matched against
        // each open handle.
        if (record.handle != nullptr && SDL_JoystickInstanceID(record.handle) == id) return index;
    }
    return -1;
}

std::set<int> SDLJoystickHandler::pollEvents() {
    std::set<int> changed;
    if (joysticks_.empty()) return changed;
    SDL_PumpEvents();
    // Events are pumped even while inactive, so joystick events wait in SDL's queue and are
    // applied once the flag is 1 again.
    if (applicationActiveFlag().load() == 0) return changed;
    SDL_Event events[kEventsPerPoll];
    // The type range from axis motion to button up also removes ball motion events from the queue.
    int count =
        SDL_PeepEvents(events, kEventsPerPoll, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_JOYBUTTONUP);
    int limit = std::min(SDL_NumJoysticks(), static_cast<int>(joysticks_.size()));
    for (int i = 0; i < count; ++i) {
        const SDL_Event& event = events[i];
        SDL_JoystickID id = -1;
        switch (event.type) {
            case SDL_JOYAXISMOTION:
                id = event.jaxis.which;
                break;
            case SDL_JOYHATMOTION:
                id = event.jhat.which;
                break;
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                id = event.jbutton.which;
                break;
            default:
                continue;  // ball motion is taken and ignored
        }
        int index = recordIndexFor(id);
        // Records at or above SDL's current device count are ignored, as in isValidJoystick.
        if (index < 0 || index >= limit) continue;
        JoystickRecord& record = joysticks_[index];
        switch (event.type) {
            case SDL_JOYAXISMOTION:
                // Axis, hat or button numbers beyond the sizes read at open time are dropped, and
                // the joystick is not marked changed.
                if (event.jaxis.axis >= record.axes.size()) continue;
                record.axes[event.jaxis.axis] = event.jaxis.value;
                break;
            case SDL_JOYHATMOTION:
                if (event.jhat.hat >= record.hats.size()) continue;
                record.hats[event.jhat.hat] = event.jhat.value;
                break;
            default:
                if (event.jbutton.button >= record.buttons.size()) continue;
                record.buttons[event.jbutton.button] = event.type == SDL_JOYBUTTONDOWN ? 1 : 0;
                break;
        }
        // The set holds each joystick once, however many of its events were applied.
        changed.insert(index);
    }
    return changed;
}

uint32_t joystickPadBits(const JoystickRecord& joystick, const std::map<uint32_t, int>& padBindings,
                         bool& pause) {
    uint32_t bits = 0;
    // pause is cleared first, so it reports only the current state.
    pause = false;
    if (!joystick.hats.empty()) {
        int32_t hat = joystick.hats[0];
        if (hat & SDL_HAT_UP) bits |= pad_up;
        if (hat & SDL_HAT_RIGHT) bits |= pad_right;
        if (hat & SDL_HAT_DOWN) bits |= pad_down;
        if (hat & SDL_HAT_LEFT) bits |= pad_left;
    }
    // value x 0.1 beyond 1,000: the outer two thirds of the stick's travel.
    if (joystick.axes.size() > 0) {
        if (joystick.axes[0] * 0.1 > 1000.0) bits |= pad_right;
        if (joystick.axes[0] * 0.1 < -1000.0) bits |= pad_left;
    }
    if (joystick.axes.size() > 1) {
        if (joystick.axes[1] * 0.1 > 1000.0) bits |= pad_down;
        if (joystick.axes[1] * 0.1 < -1000.0) bits |= pad_up;
    }
    // Negative pad codes, such as the direction codes and kPadNone, fail the range check, so
    // directions come only from the hat and the axes. Both sources are ORed, so opposite
    // directions can be set together.
    for (const auto& [bit, button] : padBindings) {
        if (button < 0 || button >= static_cast<int>(joystick.buttons.size())) continue;
        if (joystick.buttons[button] == 0) continue;
        if (bit == btn_pause) {
            pause = true;
        } else if (bit != btn_coin) {
            bits |= bit;
        }
    }
    return bits;
}

}  // namespace shell
