// The game executable: it opens on the menus' splash screen.
#include "cocos2dx/TarvekDoravev/AppDelegate.h"
#include "cocos2dx/TarvekDoravev/MainRoutine.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: leaks inside the desktop's system libraries (D-Bus, reached
// through SDL) are not the game's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif

int main(int argc, char** argv) {
    app::setFirstSceneFactory(menus::createSplashScene);
    return app::entryPoint(argc, argv);
}
