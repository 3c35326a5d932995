/*
 * Runs the launch sequence. SplashScreen::init posts the peer-library setup when credentials
 * exist, then resets and defaults the settings store, loads strings and achievements, starts the
 * splash pictures and fixes the aspect and filtering states; after each stage a "SplashN" flag is
 * written and flushed. When the pictures end, the scene is replaced by tap-to-start, which plays
 * the title music, blinks its prompt and, once per visit, replaces itself with game select on a
 * touch, validate, start, back or the bound start key.
 */
#include "cocos2dx/common/menus/SplashScreen.h"

#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/MenuItems.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/menus/VolumeSetting.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"

using namespace cocos2d;

namespace menus {

namespace {

constexpr const char* kTitleMusic = "resources/sounds/tarvek_pemrik.mp3";

const char* const kSaveFiles[] = {
    "achievements",
    "tarvek1_missionunlock",
    "tarvek2_missionunlock",
    "tarvek3_missionunlock",
    "tarvek1_highscores_arcade",
    "tarvek1_highscores_story",
    "tarvek2_highscores_arcade",
    "tarvek2_highscores_story",
    "tarvek3_highscores_arcade",
    "tarvek3_highscores_story",
};

const char* const kTransientFlags[] = {
    "achievementsUnlocked", "isNewHighScore",       "isHighScoreEnabled",
    "comeFromKeyConfig",    "comeFromVideoOptions", "comeFromKorvath3EmuScene",
    "comeFromEmuScene",     "comeFromSettings",     "comeFromGameSelect",
    "isArcadeMode",
};

// Each step flag is flushed on its own, so every completed step is already in the store if a later
// one does not finish.
void markStep(shell::ISettingsStore& settings, const char* key) {
    settings.setBoolForKey(key, true);
    settings.flush();
}

}  // namespace

SplashScreen* SplashScreen::create() {
    auto* layer = new SplashScreen();
    if (layer->init()) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

bool SplashScreen::init() {
    // The peer library is set up before the emulator host is first used. The
    // identifier and secret are settings; without them online play is off.
    ClientCredentials credentials = ScreenHooks::instance().clientCredentials();
    if (credentials.present())
        MenuServices::instance().post(std::make_unique<emu::EmulatorZentraInitCmd>(
            credentials.identifier, credentials.secret));
    else
        menuNotice(std::string("online play not available: ") + kNoClientCredentials);

    // The credential step comes before the layer's own init, so it is posted even if that init
    // fails.
    if (!CCLayerColor::init()) return false;
    CCFileUtils::sharedFileUtils()->setPopupNotify(false);
    prepareSettings();
    startPictureSequence();

    shell::ISettingsStore& settings = shell::settingsStore();
    markStep(settings, "Splash20");
    // State 0 (never set) becomes 1 once and the host is told; any stored nonzero state is left as
    // is.
    if (settings.getIntegerForKey("aspectRatioState", 0) == 0) {
        settings.setIntegerForKey("aspectRatioState", 1);
        ScreenHooks::instance().setHostAspectState(1);
    }
    markStep(settings, "Splash21");
    int filtering = settings.getIntegerForKey("filteringState", 0);
    // Only state 1 turns filtering off; every other value, such as 0 on a first run, is stored as
    // 2 with filtering on.
    if (filtering == 1) {
        settings.setBoolForKey("enableFiltering", false);
    } else {
        if (filtering != 2) filtering = 2;
        settings.setBoolForKey("enableFiltering", true);
    }
    settings.setIntegerForKey("filteringState", filtering);
    // This flush also writes the aspect and filtering values set above.
    markStep(settings, "Splash22");
    return true;
}

void SplashScreen::prepareSettings() {
    shell::ISettingsStore& settings = shell::settingsStore();
    // The flags are reset on every launch, so none carries over from a previous run.
    for (const char* key : kTransientFlags) settings.setBoolForKey(key, false);
    settings.setBoolForKey("isFirstLaunch", true);
    // Writing back the stored value, or false when absent, leaves it unchanged but makes sure the
    // key exists.
    settings.setBoolForKey("keyconfigChanged", settings.getBoolForKey("keyconfigChanged", false));
    // -1 marks a missing key; only then is the counter created at 0.
    if (settings.getIntegerForKey("nbGamesPlayed", -1) == -1) {
        settings.setIntegerForKey("nbGamesPlayed", 0);
        settings.flush();
    }
    settings.flush();
    markStep(settings, "Splash1");

    // Each listed save file is ensured before any screen reads it.
    for (const char* name : kSaveFiles) ensureSaveFile(name);

    shell::StringsLoader::instance().init();
    int language = settings.getIntegerForKey("language", -1);
    // Bold is enabled only for ids 3, 4 and 11; with no stored language (-1) it stays off.
    ScreenHooks::instance().enableBold(language == 3 || language == 4 || language == 11);
    markStep(settings, "Splash5");
    markStep(settings, "Splash6");

    Achievement::buildTable();
    markStep(settings, "Splash7");

    // A first start (no stored level) begins at a level of its own, then stored.
    int volume = settings.getIntegerForKey(kVolumeKey, -1);
    if (volume == -1) {
        volume = kFirstStartVolume;
        settings.setIntegerForKey(kVolumeKey, volume);
    }
    // The level reaches the hooks on every launch, not only the first.
    ScreenHooks::instance().setVolumeLevel(volume);
    markStep(settings, "Splash8");
    if (settings.getIntegerForKey("ControlsSizePercent", -1) == -1) {
        settings.setIntegerForKey("ControlsSizePercent", 100);
        settings.flush();
    }
    markStep(settings, "Splash9");
    // Opacity and OriginalOpacity are seeded together at 0.35, and only when Opacity is missing.
    if (settings.getFloatForKey("Opacity", -1.0f) == -1.0f) {
        settings.setFloatForKey("Opacity", 0.35f);
        settings.setFloatForKey("OriginalOpacity", 0.35f);
        settings.flush();
    }
    markStep(settings, "Splash10");
    (void)CCDirector::sharedDirector()->getWinSize();
    markStep(settings, "Splash11");
}

void SplashScreen::startPictureSequence() {
    // At most one picture is created here; without it the next screen opens at once with a zero
    // delay.
    if (CCSprite* picture = createSplashImage("splash_brisko")) pictures_.push_back(picture);
    if (pictures_.empty()) {
        nextScreenDelay_ = 0;
        runAction(CCCallFunc::create(this, callfunc_selector(SplashScreen::openNextScreen)));
        return;
    }
    float t = 0;
    for (size_t i = 0; i < pictures_.size(); ++i) {
        CCSprite* picture = pictures_[i];
        if (picture->getParent() == nullptr) addChild(picture);
        // The first picture starts visible, holds 3 s and fades out over 1 s; t then marks 3 s,
        // the moment it begins to fade.
        if (i == 0) {
            picture->setOpacity(255);
            picture->runAction(
                CCSequence::create(CCDelayTime::create(3), CCFadeOut::create(1), nullptr));
            t = 3;
            continue;
        }
        // Later pictures start fading in at t, which advances by 4 s from the third picture on:
        // the second at 3 s, the third at 7 s.
        if (i > 1) t += 4;
        picture->setOpacity(0);
        picture->runAction(CCSequence::create(CCDelayTime::create(t), CCFadeIn::create(1),
                                              CCDelayTime::create(3), CCFadeOut::create(1),
                                              nullptr));
    }
    // With the one picture built here, the next screen opens at 3 + 1 = 4 s, when its fade-out
    // ends.
    nextScreenDelay_ = t + 1;
    runAction(CCSequence::create(
        CCDelayTime::create(nextScreenDelay_),
        CCCallFunc::create(this, callfunc_selector(SplashScreen::openNextScreen)), nullptr));
}

void SplashScreen::openNextScreen() {
    // A replace, so the splash is not kept on the scene stack.
    replaceScene(createSceneWithId(kSceneTapToStart));
}

// --- Tap to start ----------------------------------------------------------------------

TapToStart* TapToStart::create() {
    return createScreen<TapToStart>();
}

bool TapToStart::init() {
    // Textures no longer referenced are dropped before this screen loads its own.
    CCTextureCache::sharedTextureCache()->removeUnusedTextures();
    if (!BriskoCCLayer::init()) return false;
    setKeypadEnabled(true);
    setScreenBackground("tarvek_bg_taptostart.png");
    ScreenHooks::instance().playMusic(kTitleMusic, true);
    setFont(getFontName(), 22);

    CCLabelTTF* label = createLabel("tap_to_start");
    if (label == nullptr) return false;
    prompt_ = CCMenuItemLabel::create(label, this, menu_selector(TapToStart::startPressed));
    static_cast<CCMenuItemLabel*>(prompt_)->setColor(ccc3(238, 238, 238));
    // One blink takes 0.2 + 1 + 1 = 2.2 s, so 50 repeats run 110 s and end with the prompt
    // visible, after which it stays still.
    prompt_->runAction(
        CCRepeat::create(CCSequence::create(CCDelayTime::create(0.2f), CCFadeOut::create(1),
                                            CCFadeIn::create(1), nullptr),
                         kBlinkCount));
    // Centered horizontally at a sixteenth of the background height, e.g. y 48 for a height of
    // 768.
    prompt_->setPosition(
        CCPoint(0.5f * backgroundContentWidth(), 0.0625f * backgroundContentHeight()));

    BriskoCCMenu* menu = BriskoCCMenu::create(false, prompt_, nullptr);
    setAttachedMenu(menu);
    menu->setPosition(CCPoint(0, 0));
    // The position is in the background's content coordinates, so the menu goes under the
    // background node when it exists.
    if (backgroundNode_ != nullptr)
        backgroundNode_->addChild(menu, 1);
    else
        addChild(menu, 1);
    return true;
}

void TapToStart::onEnterTransitionDidFinish() {
    BriskoCCLayer::onEnterTransitionDidFinish();
    // Cleared on each completed entry so returning to this screen accepts a start again.
    started_ = false;
}

void TapToStart::startPressed(CCObject*) {
    if (started_) return;
    MenuServices::instance().playEffect(kSelectSound);
    // started_ is set only when the replacement succeeds, so a failed one can be retried; later
    // presses before the switch are ignored.
    if (replaceSceneWithId(kSceneGameSelect, 0.3f)) started_ = true;
}

bool TapToStart::validatesAsWell(int virtualKey, int player) const {
    shell::KeyBindings::BitMap bindings =
        shell::KeyBindings::instance().getBindings(player, shell::kDeviceKeyboard);
    auto start = bindings.find(shell::btn_start);
    // Only the given player's keyboard binding is checked, and a binding of 0 never matches, so an
    // unbound start key validates nothing.
    return start != bindings.end() && start->second != 0 && start->second == virtualKey;
}

void TapToStart::ccTouchesEnded(CCSet*, CCEvent*) {
    // Any finished touch starts, wherever it lands.
    startPressed();
}

}  // namespace menus
