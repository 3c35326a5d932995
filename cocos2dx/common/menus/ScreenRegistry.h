// Registers every offline screen with the scene factory under its id.
#pragma once

namespace cocos2d {
class CCScene;
}

namespace menus {

void registerOfflineScreens();

// Registers the screens and returns the first scene of the game: the splash
// (null when it could not be built).
cocos2d::CCScene* createSplashScene();

}  // namespace menus
