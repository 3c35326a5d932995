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

}  // namespace app
