/*
 * Registers each offline screen class with the scene factory under its scene id, and gives the
 * player-count screen its key configuration factory. createSplashScene runs this registration
 * before it builds the splash, so screens reached from the splash can be looked up by id.
 */
#include "cocos2dx/common/menus/ScreenRegistry.h"

#include "cocos2dx/common/menus/EmuScene.h"
#include "cocos2dx/common/menus/GameSelect.h"
#include "cocos2dx/common/menus/KeyConfiguration.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/MissionSelect.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenCommon.h"
#include "cocos2dx/common/menus/SelectMode.h"
#include "cocos2dx/common/menus/Settings.h"
#include "cocos2dx/common/menus/SplashScreen.h"
#include "cocos2dx/common/menus/VideoOptions.h"

namespace menus {

void registerOfflineScreens() {
    registerScreen<TapToStart>(kSceneTapToStart);
    registerScreen<TarvekDoravev_GameSelect>(kSceneGameSelect);
    registerScreen<TarvekDoravev_MainMenu>(kSceneMainMenu);
    registerScreen<TarvekDoravev_SelectMode>(kSceneSelectMode);
    registerScreen<TarvekDoravev_MissionSelect>(kSceneMissionSelect);
    registerScreen<TarvekDoravev_Settings>(kSceneSettings);
    registerScreen<TarvekDoravev_LanguageSettings>(kSceneLanguageSettings);
    registerScreen<TarvekDoravev_VideoOptions>(kSceneVideoOptions);
    registerScreen<TarvekDoravev_EmuScene>(kSceneEmu);
    // The player-count screen builds its key configuration through this static slot. Assigning it
    // here makes the slot create the concrete layer, upcast to CCLayer.
    TarvekDoravev_SelectNbPlayers::createKeyConfiguration = [] {
        return static_cast<cocos2d::CCLayer*>(TarvekDoravev_KeyConfiguration::create());
    };
}

// The result is null when SplashScreen::create fails, because sceneHolding passes a null layer
// through as a null scene.
cocos2d::CCScene* createSplashScene() {
    registerOfflineScreens();
    return sceneHolding(SplashScreen::create());
}

}  // namespace menus
