// The game executable.
#include "cocos2dx/TarvekDoravev/MainRoutine.h"

int main(int argc, char** argv) {
    return app::entryPoint(argc, argv);
}
