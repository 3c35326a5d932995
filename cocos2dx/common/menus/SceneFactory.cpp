#include "cocos2dx/common/menus/SceneFactory.h"

#include <map>
#include <string>

#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/menus/ScreenErrors.h"
#include "cocos2dx/common/shell/SettingsStore.h"

using namespace cocos2d;

namespace menus {
namespace {

std::map<int, ScreenMaker>& screens() {
    static std::map<int, ScreenMaker> table;
    return table;
}

CCScene* withFade(CCScene* scene, float fadeSeconds) {
    if (fadeSeconds > 0) {
        if (CCScene* fade = CCTransitionFade::create(fadeSeconds, scene)) return fade;
    }
    return scene;
}

}  // namespace

void registerScreen(int id, ScreenMaker maker) {
    if (maker)
        screens()[id] = std::move(maker);
    else
        screens().erase(id);
}

void clearScreens() {
    screens().clear();
}

CCScene* createSceneWithId(int id) {
    auto found = screens().find(id);
    if (found == screens().end()) {
        menuLog("no screen for scene id " + std::to_string(id));
        return nullptr;
    }
    CCLayer* layer = found->second();
    if (layer == nullptr) {
        // For the log only: the player is told which file is missing and
        // what writes it when the screen is asked for (showScreenError).
        menuNotice("the screen of scene id " + std::to_string(id) + " failed to initialise");
        return nullptr;
    }
    CCScene* scene = CCScene::create();
    scene->addChild(layer);
    return scene;
}

bool pushScene(CCScene* scene, float fadeSeconds) {
    if (scene == nullptr) {
        // The player is told on the running screen, never left guessing.
        showScreenError();
        return false;
    }
    clearMissingImages();
    // A screen opened: a box saying that another one could not goes.
    closeScreenError();
    CCDirector::sharedDirector()->pushScene(withFade(scene, fadeSeconds));
    return true;
}

bool replaceScene(CCScene* scene, float fadeSeconds) {
    if (scene == nullptr) {
        showScreenError();
        return false;
    }
    clearMissingImages();
    closeScreenError();
    CCDirector::sharedDirector()->replaceScene(withFade(scene, fadeSeconds));
    return true;
}

bool pushSceneWithId(int id, float fadeSeconds) {
    return pushScene(createSceneWithId(id), fadeSeconds);
}

bool replaceSceneWithId(int id, float fadeSeconds) {
    return replaceScene(createSceneWithId(id), fadeSeconds);
}

void resetJoystickIds() {
    shell::ISettingsStore& settings = shell::settingsStore();
    if (settings.getIntegerForKey("nb_simultaneous_players", 1) > 1)
        settings.setIntegerForKey(shell::playerSettingKey(2, "joystickID").c_str(), 1);
    settings.setIntegerForKey(shell::playerSettingKey(1, "joystickID").c_str(), 0);
}

}  // namespace menus
