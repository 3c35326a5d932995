// The game executable.
#include "cocos2dx/TarvekDoravev/MainRoutine.h"

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: leaks inside the desktop's system libraries (D-Bus, reached
// through SDL) are not the game's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif

int main(int argc, char** argv) {
    return app::entryPoint(argc, argv);
}
