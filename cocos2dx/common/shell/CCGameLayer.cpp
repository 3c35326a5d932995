/*
 * Shows a booted emulator board inside a cocos2d scene and feeds it input. init sizes a padded
 * texture from the board's screen, and onEnter builds that texture, loads the window images and
 * turns on keyboard, touch and joystick input. Each draw may first start the session, then
 * refreshes the viewport only when the shared presentation marks the layout changed. It copies the
 * host's frame buffer into the texture and draws it through the game shader, or through the
 * engine's quad when no shader is usable, followed by the HUD and overlays. Keys and joystick
 * events become bits in each player's input word on the host. hideGameLayer and showGameLayer run
 * the exit and entry hooks on the tagged layer instead of removing it.
 */
#include "cocos2dx/common/shell/CCGameLayer.h"

#include <vector>

#include <GLES2/gl2.h>
#include <SDL.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/shell/AudioPlayer.h"
#include "cocos2dx/common/shell/ControllersManager.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/GameHud.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "cocos2dx/common/shell/SDLJoystickHandler.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"
#include "cocos2dx/common/shell/SettingsStore.h"

namespace shell {

using namespace cocos2d;

namespace {

constexpr float kFrameInset = 12.0f;

// The pad bits of the keyboard, in the order they are tested.
constexpr uint32_t kKeyOrder[] = {pad_up,   pad_down, pad_left,  pad_right, btn_a,
                                  btn_b,    btn_c,    btn_d,     0x10000,   0x20000,
                                  0x100000, btn_hd,   btn_pause, btn_start};

}  // namespace

// A null host or presentation falls back to the process-wide instances; a failed init deletes the
// layer and returns null, and a good one goes to the autorelease pool.
CCGameLayer* CCGameLayer::create(emu::EmulatorHost* host, ScreenPresentation* presentation) {
    if (host == nullptr) host = &emu::EmulatorHost::getInstance();
    if (presentation == nullptr) presentation = &ScreenPresentation::instance();
    auto* layer = new CCGameLayer(host, presentation);
    if (!layer->init()) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

CCGameLayer::CCGameLayer(emu::EmulatorHost* host, ScreenPresentation* presentation)
    : host_(host), presentation_(presentation) {
    // Aspect modes 1, 3 and 4 draw the window background in draw; stored value 2 is the default.
    aspectMode_ = settingsStore().getIntegerForKey("aspectRatioState", 2);
    filtering_ = settingsStore().getBoolForKey("enableFiltering", true);
}

CCGameLayer::~CCGameLayer() {
    releaseTextures();
    if (CCDirector::hasSharedDirector()) {
        CCDirector::sharedDirector()->getKeyboardDispatcher()->removeDelegate(this);
    }
}

bool CCGameLayer::init() {
    setTag(kGameLayerTag);
    if (!CCLayer::init()) return false;
    // The board must have been booted by the screen that shows the game.
    if (host_->driver() == nullptr || !host_->isBooted()) return false;
    emu::EmulatorBase* driver = host_->driver();
    frameWidth_ = driver->screenWidth(0);
    frameHeight_ = driver->screenHeight(0);
    // The texture is padded to these sizes; drawFrame samples only the part the frame fills.
    textureWidth_ = nextPowerOfTwo(frameWidth_);
    textureHeight_ = nextPowerOfTwo(frameHeight_);
    filtering_ = settingsStore().getBoolForKey("enableFiltering", true);
    // Forces the next updateViewport to recompute instead of returning early.
    presentation_->layoutChanged = true;
    host_->resume();
    return true;
}

void CCGameLayer::releaseTextures() {
    if (frameTexture_ != nullptr) frameTexture_->release();
    frameTexture_ = nullptr;
    // The window images belong to the texture cache, so they are removed there; the frame texture
    // was made with new and is released directly.
    if (CCTextureCache* cache = CCTextureCache::sharedTextureCache()) {
        if (windowBackground_ != nullptr) cache->removeTexture(windowBackground_);
        if (windowFrame_ != nullptr) cache->removeTexture(windowFrame_);
    }
    windowBackground_ = nullptr;
    windowFrame_ = nullptr;
}

void CCGameLayer::onEnter() {
    CCLayer::onEnter();
    setGameInputEnabled(true);
    // Shaders and textures are rebuilt on every entry, so a layer shown again by showGameLayer
    // starts from fresh GL objects.
    presentation_->releaseShaders();
    presentation_->initShaders();
    releaseTextures();

    emu::EmulatorBase* driver = host_->driver();
    const int type = driver != nullptr ? driver->pixelType() : 0;
    CCTexture2DPixelFormat format = kCCTexture2DPixelFormat_RGB565;
    int bytesPerPixel = 2;
    // Any pixel type other than this and RGB565 ends the process.
    if (type == 0x1401) {  // 8-bit components
        format = kCCTexture2DPixelFormat_RGBA8888;
        bytesPerPixel = 4;
    } else if (type != emu::kPixelTypeRgb565) {
        CCLog("Game layer: unsupported pixel type %d", type);
        std::exit(-1);
    }
    // Zero-filled to the padded size, so the texture is blank until the first frame upload.
    const std::vector<uint8_t> zeros(
        static_cast<std::size_t>(textureWidth_) * textureHeight_ * bytesPerPixel, 0);
    frameTexture_ = new CCTexture2D();
    frameTexture_->initWithData(
        zeros.data(), format, static_cast<unsigned int>(textureWidth_),
        static_cast<unsigned int>(textureHeight_),
        CCSize(static_cast<float>(frameWidth_), static_cast<float>(frameHeight_)));
    // Filtering picks smooth or sharp texture sampling for the scaled frame.
    if (filtering_) {
        frameTexture_->setAntiAliasTexParameters();
    } else {
        frameTexture_->setAliasTexParameters();
    }
    CCTextureCache* cache = CCTextureCache::sharedTextureCache();
    windowBackground_ = cache->addImage("bg_modefenetre.png");
    windowFrame_ = cache->addImage("bg_cadre_fenetre.png");
    updateViewport();
    // The engine's renderer keeps blending on with source alpha; recorded for
    // the settings as the graphics state at entry.
    settingsStore().setBoolForKey("blendEnabled", true);
    settingsStore().setIntegerForKey("blendSource", GL_SRC_ALPHA);
    settingsStore().setIntegerForKey("blendDest", GL_ONE_MINUS_SRC_ALPHA);
}

void CCGameLayer::onExit() {
    setGameInputEnabled(false);
    presentation_->releaseShaders();
    CCLayer::onExit();
}

void CCGameLayer::setKeyboardEnabled(bool on) {
    // The guard keeps the layer from being added to the keyboard dispatcher twice.
    if (on == keyboardEnabled_) return;
    keyboardEnabled_ = on;
    CCKeyboardDispatcher* d = CCDirector::sharedDirector()->getKeyboardDispatcher();
    if (on) {
        d->addDelegate(this);
    } else {
        d->removeDelegate(this);
    }
}

void CCGameLayer::setGameInputEnabled(bool on) {
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    if (on) {
        setTouchEnabled(true);
        settingsStore().setBoolForKey("isInGame", true);
        // A negative key state means Escape is held at entry; the latch stops that held key from
        // pausing the game until it is released.
        pauseLatch_ = view->getKeyState(VK_ESCAPE) < 0;
        if (!view->isHeadless() && settingsStore().getBoolForKey("fullScreen", true))
            SDL_ShowCursor(SDL_DISABLE);
        if (!joysticks_) joysticks_ = std::make_unique<SDLJoystickHandler>();
        if (!view->isHeadless()) joysticks_->openJoysticks();
        // Joystick events are polled on nearly every tick; the joystick list is refreshed once a
        // second.
        schedule(schedule_selector(CCGameLayer::pollJoysticks), 0.0001f);
        schedule(schedule_selector(CCGameLayer::refreshJoysticks), 1.0f);
        setKeyboardEnabled(true);
    } else {
        if (!view->isHeadless()) SDL_ShowCursor(SDL_ENABLE);
        if (joysticks_) joysticks_->closeJoysticks();
        settingsStore().setBoolForKey("isInGame", false);
        unschedule(schedule_selector(CCGameLayer::pollJoysticks));
        unschedule(schedule_selector(CCGameLayer::refreshJoysticks));
        setKeyboardEnabled(false);
        setTouchEnabled(false);
    }
}

void CCGameLayer::updateViewport() {
    if (!presentation_->layoutChanged) return;
    const ScreenMetrics& m = screenMetrics();
    // Orientation picks which window size the viewport is fitted into.
    const bool landscape = gameConfig().landscape.load() == 1;
    windowWidth_ = landscape ? m.landscapeWidth : m.portraitWidth;
    windowHeight_ = landscape ? m.landscapeHeight : m.portraitHeight;
    ViewportInput in;
    in.windowWidth = static_cast<float>(windowWidth_);
    in.windowHeight = static_cast<float>(windowHeight_);
    in.frameWidth = frameWidth_;
    in.frameHeight = frameHeight_;
    in.aspectMode = aspectMode_;
    in.landscape = landscape;
    in.controllerType = ControllersManager::instance().currentController();
    viewport_ = computeGameViewport(in, fullWindow_);
    presentation_->layoutChanged = false;
}

bool CCGameLayer::uploadFrame() {
    if (frameTexture_ == nullptr) return false;
    // Queued engine draws are submitted before the texture's contents change under them.
    CCDirector::sharedDirector()->getRenderer()->flush();
    // The upload runs inside the frame buffer's read callback; the read's result is returned.
    return host_->frameBuffer().read([this](const uint16_t* pixels) {
        frameTexture_->updateWithData(pixels, 0, 0, frameWidth_, frameHeight_);
    });
}

void CCGameLayer::drawImage(CCTexture2D* texture, float x, float y, float w, float h) {
    if (texture == nullptr) return;
    const ccColor4B white{255, 255, 255, 255};
    const float s = texture->getMaxS();
    const float t = texture->getMaxT();
    ccV2F_C4B_T2F_Quad q;
    // Bottom corners take t and top corners 0, so the image's first row lands at the top of the
    // quad.
    q.bl = {x, y, white, 0, t};
    q.br = {x + w, y, white, s, t};
    q.tl = {x, y + h, white, 0, 0};
    q.tr = {x + w, y + h, white, s, 0};
    CCDirector::sharedDirector()->getRenderer()->drawQuad(texture->getName(), q);
}

void CCGameLayer::drawFrame(float x, float y, float w, float h) {
    // The share of the padded texture that holds the frame: for a 320-wide frame in a 512-wide
    // texture, s is 0.625.
    const float s = static_cast<float>(frameWidth_) / static_cast<float>(textureWidth_);
    const float t = static_cast<float>(frameHeight_) / static_cast<float>(textureHeight_);
    CCRenderer* renderer = CCDirector::sharedDirector()->getRenderer();
    const unsigned int program = presentation_->gameProgram;
    // Headless renderers also take the engine quad path.
    if (program == 0 || renderer->isHeadless()) {
        // No game program (its files are missing or did not compile): the
        // engine's own textured quad shows the frame.
        drawImage(frameTexture_, x, y, w, h);
        return;
    }
    // The engine's batch is flushed before raw GL calls replace its program and blend state.
    renderer->flush();
    if (presentation_->gameUniformsStale) {
        presentation_->setShaderUniforms(program);
        presentation_->gameUniformsStale = false;
    }
    glUseProgram(program);
    // Blending is off for the opaque frame and switched back on after, since the engine's renderer
    // expects it on.
    glDisable(GL_BLEND);
    // The scanline texture sits on unit 1 and the frame on unit 0; the vertex arrays are client
    // memory, so no array buffer may be bound.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, presentation_->scanlineTexture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, frameTexture_->getName());
    const GLfloat positions[8] = {x, y, x + w, y, x, y + h, x + w, y + h};
    const GLfloat texcoords[8] = {0, t, s, t, 0, 0, s, 0};
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, texcoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(2);
    glEnable(GL_BLEND);
}

void CCGameLayer::draw() {
    if (host_->awaitingStart()) {
        // Until the session starts, each draw posts a network-events command and draws nothing; a
        // successful start resumes the host and draws this frame.
        if (host_->beginSession()) {
            host_->resume();
        } else {
            host_->commands().post(std::make_unique<emu::EmulatorProcessNetworkEventsCmd>());
            return;
        }
    }
    updateViewport();
    bool frameImageDrawn = false;
    if (drawing_ && frameTexture_ != nullptr) {
        uploadFrame();
        if (aspectMode_ == 1 || aspectMode_ == 3 || aspectMode_ == 4) {
            drawImage(windowBackground_, 0, 0, static_cast<float>(windowWidth_),
                      static_cast<float>(windowHeight_));
            // The frame image is drawn around the viewport only when it does not fill the window,
            // and then the game is inset 12 on each side: a 600-wide viewport draws the game 576
            // wide.
            if (!fullWindow_ && windowFrame_ != nullptr) {
                drawImage(windowFrame_, viewport_.x, viewport_.y, viewport_.width,
                          viewport_.height);
                frameImageDrawn = true;
            }
        }
    }
    if (frameTexture_ != nullptr) {
        if (presentation_->blankFlag) {
            // While blanked, the game frame is skipped; the flag clears once the count passes 10.
            if (++presentation_->blankCount > 10) {
                presentation_->blankFlag = false;
                presentation_->blankCount = 0;
            }
        } else {
            const float inset = frameImageDrawn ? kFrameInset : 0.0f;
            drawFrame(viewport_.x + inset, viewport_.y + inset, viewport_.width - 2 * inset,
                      viewport_.height - 2 * inset);
        }
    }
    if (presentation_->hudVisible) {
        GameHud& hud = GameHud::instance();
        hud.draw(1);
        // A second HUD appears for online two-player play or the local two-player mode.
        if (host_->twoPlayer() || gameConfig().mode.load() == emu::kGameModeLocalTwoPlayers)
            hud.draw(2);
    }
    if (presentation_->hudUniformsStale && presentation_->hudProgram != 0) {
        presentation_->setShaderUniforms(presentation_->hudProgram);
        presentation_->hudUniformsStale = false;
    }
    presentation_->drawOverlays();
}

void CCGameLayer::onKeyboardKey(int virtualKey, unsigned int message) {
    const bool down = message == kMessageKeyDown;
    const int players = settingsStore().getIntegerForKey("nb_simultaneous_players", 1);
    // At most two players are checked, in order, and unbound bits count as code 0.
    for (int p = 0; p < players && p < 2; ++p) {
        const KeyBindings::BitMap bindings =
            KeyBindings::instance().getBindings(p, kDeviceKeyboard);
        for (uint32_t bit : kKeyOrder) {
            auto it = bindings.find(bit);
            const int code = it == bindings.end() ? 0 : it->second;
            if (code != virtualKey) continue;
            // The pause key moves on to the next player; down pauses unless the entry latch is
            // set, and up clears the latch.
            if (bit == btn_pause) {
                if (down) {
                    if (!pauseLatch_) host_->pauseGame();
                } else {
                    pauseLatch_ = false;
                }
                break;  // next player
            }
            // The keyboard is recorded as the player's controller only while the game is not
            // paused.
            if (!host_->isPaused())
                settingsStore().setIntegerForKey(
                    playerSettingKey(p + 1, "currentController").c_str(), kDeviceKeyboard);
            const uint32_t word = host_->inputWord(p);
            // Only the matched bit changes, and the return means a key bound for player 1 never
            // reaches player 2.
            host_->setInputWord(p, down ? (word | bit) : (word & ~bit));
            return;
        }
    }
}

void CCGameLayer::pollJoysticks(float) {
    if (!joysticks_) return;
    for (int index : joysticks_->pollEvents()) pollJoystick(index);
}

void CCGameLayer::refreshJoysticks(float) {
    if (joysticks_) joysticks_->refreshJoysticks();
}

void CCGameLayer::pollJoystick(int index) {
    if (!joysticks_ || !joysticks_->isValidJoystick(index)) return;
    const int players = settingsStore().getIntegerForKey("nb_simultaneous_players", 1);
    int player = -1;
    // With one player every joystick drives player 0; otherwise the joystick must match a player's
    // stored joystickID, and when both match, player 2 wins.
    if (players <= 1) {
        player = 0;
    } else {
        for (int p = 0; p < 2; ++p) {
            if (settingsStore().getIntegerForKey(playerSettingKey(p + 1, "joystickID").c_str(),
                                                 -1) == index)
                player = p;
        }
    }
    if (player < 0) return;
    const JoystickRecord& joystick = joysticks_->joysticks().at(index);
    bool pause = false;
    const uint32_t bits =
        joystickPadBits(joystick, KeyBindings::instance().getBindings(player, kDevicePad), pause);
    if (pause) host_->pauseGame();
    if (bits != 0 && !host_->isPaused())
        settingsStore().setIntegerForKey(playerSettingKey(player + 1, "currentController").c_str(),
                                         kDevicePad);
    // The joystick's bits replace the whole input word, unlike keys, which set or clear a single
    // bit.
    host_->setInputWord(player, bits);
}

void CCGameLayer::ccTouchesBegan(CCSet* touches, CCEvent*) {
    for (CCObject* o : *touches) {
        auto* t = static_cast<CCTouch*>(o);
        const CCPoint p = t->getLocationInView();
        // View coordinates are truncated to whole numbers before reaching the host.
        host_->touchBegan(t->getID(), static_cast<int>(p.x), static_cast<int>(p.y));
    }
}

void CCGameLayer::ccTouchesMoved(CCSet* touches, CCEvent*) {
    for (CCObject* o : *touches) {
        auto* t = static_cast<CCTouch*>(o);
        const CCPoint p = t->getLocationInView();
        host_->touchMoved(t->getID(), static_cast<int>(p.x), static_cast<int>(p.y));
    }
}

void CCGameLayer::ccTouchesEnded(CCSet* touches, CCEvent*) {
    for (CCObject* o : *touches) host_->touchEnded(static_cast<CCTouch*>(o)->getID());
}

void CCGameLayer::ccTouchesCancelled(CCSet* touches, CCEvent*) {
    // A cancelled touch is handed to the host as an ended one.
    ccTouchesEnded(touches, nullptr);
}

void hideGameLayer() {
    CCScene* scene = CCDirector::sharedDirector()->getRunningScene();
    if (scene == nullptr) return;
    CCNode* layer = scene->getChildByTag(kGameLayerTag);
    if (layer == nullptr) return;
    // Exit hooks run without removing the layer, which turns input off and frees the shaders; the
    // host is paused and the layer hidden.
    if (layer->isRunning()) {
        layer->onExitTransitionDidStart();
        layer->onExit();
    }
    emu::EmulatorHost::getInstance().pause();
    layer->setVisible(false);
}

void showGameLayer() {
    CCScene* scene = CCDirector::sharedDirector()->getRunningScene();
    if (scene == nullptr) return;
    if (CCNode* layer = scene->getChildByTag(kGameLayerTag)) {
        // An existing layer re-enters, which rebuilds shaders and textures, and the host resumes.
        if (!layer->isRunning()) {
            layer->onEnter();
            layer->onEnterTransitionDidFinish();
        }
        emu::EmulatorHost::getInstance().resume();
        layer->setVisible(true);
        return;
    }
    // With no layer yet, the menu audio thread is paused and a new layer is made from the shared
    // host; if creation fails, nothing is added.
    AudioPlayer::instance().pause();
    if (CCGameLayer* layer = CCGameLayer::create())
        scene->addChild(layer, kGameLayerZOrder, kGameLayerTag);
}

}  // namespace shell
