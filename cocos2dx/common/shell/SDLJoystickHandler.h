// Joysticks through SDL2: opens every joystick, keeps each one's buttons,
// axes and hats up to date from SDL's event queue, and reopens them when the
// number of devices changes. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// SDL's joystick handle and instance id, declared as SDL declares them, so
// that the menus built on this handler do not parse SDL.h.
struct _SDL_Joystick;
typedef struct _SDL_Joystick SDL_Joystick;
typedef int32_t SDL_JoystickID;

namespace shell {

// 1 while the game window has the focus and is not in a menu loop; written
// by the window procedure. The joystick poll does nothing while it is 0.
std::atomic<uint8_t>& applicationActiveFlag();

struct JoystickRecord {
    std::string name;
    int index = -1;
    SDL_Joystick* handle = nullptr;  // none when SDL could not open it
    int axisCount = 0;
    int hatCount = 0;
    int buttonCount = 0;
    std::vector<uint8_t> buttons;  // 1 pressed
    std::vector<int32_t> axes;     // SDL's 16-bit values
    std::vector<int32_t> hats;     // SDL hat bits: 1 up, 2 right, 4 down, 8 left
};

class SDLJoystickHandler {
public:
    // Joystick events taken from SDL's queue per poll.
    static constexpr int kEventsPerPoll = 20;

    SDLJoystickHandler() = default;
    virtual ~SDLJoystickHandler();
    SDLJoystickHandler(const SDLJoystickHandler&) = delete;
    SDLJoystickHandler& operator=(const SDLJoystickHandler&) = delete;

    // Starts the video and joystick subsystems that are not running (all of
    // SDL when nothing runs) and opens every joystick.
    void openJoysticks();
    // Closes every joystick and quits what openJoysticks started.
    void closeJoysticks();
    bool isValidJoystick(int index) const;
    // Reopens the joysticks when SDL's device count differs from the number
    // open; returns the number open.
    int refreshJoysticks();
    // Applies up to kEventsPerPoll queued joystick events; returns the
    // indices that changed.
    std::set<int> pollEvents();

    const std::map<int, JoystickRecord>& joysticks() const { return joysticks_; }
    uint32_t startedSubsystems() const { return started_; }

private:
    void openAll();
    void closeAll();
    int recordIndexFor(SDL_JoystickID id) const;

    uint32_t started_ = 0;
    bool startedAll_ = false;
    std::map<int, JoystickRecord> joysticks_;
};

// The pad bits a joystick's state gives with a player's pad bindings: hat 0
// and axes 0 and 1 (beyond 10,000 either way) give the directions, each
// pressed button bound to a bit gives that bit, except the pause binding,
// which sets `pause`, and the coin binding, which is ignored.
uint32_t joystickPadBits(const JoystickRecord& joystick, const std::map<uint32_t, int>& padBindings,
                         bool& pause);

}  // namespace shell
