// The game's client of the peer library, put in place at start-up: the
// runtime's online services then reach the real library through it. Without
// the client settings (identifier and secret) the offline client stays and
// the online features report that they are not available.
#pragma once

#include "cocos2dx/common/menus/ScreenHooks.h"

namespace app {

// True when the real client was installed. Main thread, before the emulator
// thread first uses the library.
bool installPeerLibraryClient(const menus::ClientCredentials& credentials);

// Shuts the library down on the emulator thread (which owns its calls) and
// returns once it is down: its threads (the internal one, the network peers
// of a lobby still entered) must not run on while the process ends and
// unloads it. Main thread, at the end of the application loop; nothing when
// the library was never initialised.
void shutDownPeerLibraryClient();

}  // namespace app
