// Screens by number: each screen class registers how its layer is made, and
// any screen opens any other through createSceneWithId. A screen whose init
// fails gives no scene, and the push and replace helpers then leave the
// current screen in place.
#pragma once

#include <functional>

#include "platform/cocos2d/cocos2d.h"

namespace menus {

enum SceneId : int {
    kSceneTapToStart = 1,
    kSceneMainMenu = 2,
    kSceneSettings = 3,
    kSceneLanguageSettings = 4,
    kSceneVideoOptions = 5,
    kSceneSelectMode = 6,
    kSceneGameSelect = 7,
    kSceneMissionSelect = 9,
    kSceneEmu = 10,
    kSceneMultiplayerLobby = 17,
};

// Makes a screen's layer (autoreleased), or null when its init failed.
using ScreenMaker = std::function<cocos2d::CCLayer*()>;

// The creation pattern of every screen class: construct, init, autorelease on
// success, destroy on failure.
template <typename Screen>
Screen* createScreen() {
    auto* layer = new Screen();
    if (layer->init()) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

// Registers (or, with an empty maker, removes) the screen of an id.
void registerScreen(int id, ScreenMaker maker);
template <typename Screen>
void registerScreen(int id) {
    registerScreen(id, [] { return static_cast<cocos2d::CCLayer*>(createScreen<Screen>()); });
}
void clearScreens();

// A new scene holding the id's layer; null, with a log line, when the id has
// no screen or the screen's init failed.
cocos2d::CCScene* createSceneWithId(int id);

// Push or replace with the id's scene, through a fade of fadeSeconds when
// above 0; false (and no change of screen) when the scene could not be built:
// the running screen then shows a box saying so, naming the images it lacked
// (ScreenErrors.h).
bool pushSceneWithId(int id, float fadeSeconds = 0);
bool replaceSceneWithId(int id, float fadeSeconds = 0);
bool pushScene(cocos2d::CCScene* scene, float fadeSeconds = 0);
bool replaceScene(cocos2d::CCScene* scene, float fadeSeconds = 0);

// The first joystick to player 1 and, with two players, the second to player 2.
void resetJoystickIds();

}  // namespace menus
