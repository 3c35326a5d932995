// The game layer on the headless engine: frame texture sizes, frame upload,
// keyboard and touch input to the host, and the pause latch.
#include <memory>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/shell/CCGameLayer.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/GameHud.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "tests/support/HeadlessEngine.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/runtime/TestOnline.h"

namespace shell::test {
namespace {

using namespace cocos2d;

class GameLayerTest : public cocos2d::test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        installSettingsStore(&settings_);
        emu::setWritableDirectoryOverride(path("writable"));
        screenMetrics() = ScreenMetrics();
        // Sets an 800 x 600 landscape window, the size the viewport checks below expect.
        initScreenMetrics(600, 800, 800, 600);
        gameConfig().landscape.store(1);
        online_.netplay = &netplay_;
        emu::EmulatorHost::Options options;
        options.commands = &commands_;
        options.events = &events_;
        options.online = &online_;
        options.startThread = false;
        host_ = std::make_unique<emu::EmulatorHost>(options);
        host_->setDriver(&driver_);
        presentation_ = std::make_unique<ScreenPresentation>(host_.get());
    }
    void TearDown() override {
        // The scene (and the layer, which uses the host and the presentation) goes first.
        director_->end();
        // The director only acts on end() during its next main loop, so this pass is what destroys
        // the scene and the layer before the presentation and host below are reset.
        director_->mainLoop();
        // Drops the textures the layer created, so none survive into the next case.
        CCTextureCache::purgeSharedTextureCache();
        GameHud::instance().release();             // the main menu releases it in the game
        director_ = CCDirector::sharedDirector();  // a fresh one for the base to end
        EngineTest::TearDown();
        // The presentation was built on the host, so it is destroyed first, then the driver is
        // detached before the host goes.
        presentation_.reset();
        host_->setDriver(nullptr);
        host_.reset();
        emu::setWritableDirectoryOverride("");
        installSettingsStore(nullptr);
    }

    // A scene running the game layer on a booted, running game.
    CCGameLayer* run() {
        // A layer needs a booted driver (see NotCreatedWithoutABootedBoard), and the mode and
        // stopped flag put the host into a running game.
        host_->bootDriver("fake");
        host_->setMode(emu::EmulatorHost::kModeGame);
        host_->setStopped(false);
        CCScene* scene = CCScene::create();
        CCGameLayer* layer = CCGameLayer::create(host_.get(), presentation_.get());
        // Returns null on failure so each caller can ASSERT_NE before using the layer.
        if (layer == nullptr) return nullptr;
        scene->addChild(layer, kGameLayerZOrder, kGameLayerTag);
        director_->runWithScene(scene);
        // One engine frame lets the director switch to the new scene before any checks run.
        frame();
        return layer;
    }

    int keyFor(uint32_t bit) const {
        // Gives player 0's keyboard key for one pad bit; at() throws if that bit has no binding.
        return KeyBindings::instance().getBindings(0, kDeviceKeyboard).at(bit);
    }

    MemorySettingsStore settings_;
    emu::EmuCommandQueue commands_;
    emu::EmuEventQueue events_;
    emu::test::FakeNetplay netplay_;
    emu::OnlineServices online_;
    emu::test::FakeDriver driver_;
    std::unique_ptr<emu::EmulatorHost> host_;
    std::unique_ptr<ScreenPresentation> presentation_;
};

TEST_F(GameLayerTest, NotCreatedWithoutABootedBoard) {
    // No bootDriver call has happened, so create is expected to refuse and return null.
    EXPECT_EQ(CCGameLayer::create(host_.get(), presentation_.get()), nullptr);
}

TEST_F(GameLayerTest, FrameTextureSizeAndUploadOfNewFramesOnly) {
    CCGameLayer* layer = run();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getTag(), kGameLayerTag);
    EXPECT_FALSE(host_->isPaused()) << "init resumes the emulator";
    EXPECT_TRUE(settings_.getBoolForKey("isInGame", false));
    // For a 256 x 240 frame the texture is 256 x 256, while the content size keeps the real height
    // of 240.
    EXPECT_EQ(layer->textureWidth(), 256);
    EXPECT_EQ(layer->textureHeight(), 256);
    ASSERT_NE(layer->frameTexture(), nullptr);
    EXPECT_EQ(layer->frameTexture()->getPixelFormat(), kCCTexture2DPixelFormat_RGB565);
    EXPECT_EQ(layer->frameTexture()->getContentSizeInPixels().height, 240);
    // Mode 2 (the default) fills the 800 x 600 window.
    EXPECT_EQ(layer->viewport().width, 800);
    EXPECT_FALSE(presentation_->layoutChanged);

    // An allocated but unwritten buffer holds no new frame, so the first upload returns false.
    host_->frameBuffer().allocate(256, 240);
    EXPECT_FALSE(layer->uploadFrame());
    // The write fills the buffer from the fake driver with a row length of 256 and marks a new
    // frame, so exactly one upload succeeds.
    host_->frameBuffer().write([this](uint16_t* p) { driver_.copyScreen(p, 256); });
    EXPECT_TRUE(layer->uploadFrame());
    EXPECT_FALSE(layer->uploadFrame()) << "the texture keeps the previous frame";
}

TEST_F(GameLayerTest, WideFrameGetsAWiderTexture) {
    // A 320-wide frame gets a 512-wide texture; the expected sizes match the next power of two, as
    // 256 does for 240 high.
    emu::test::FakeDriver wide(320);
    host_->setDriver(&wide);
    CCGameLayer* layer = run();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->textureWidth(), 512);
    EXPECT_EQ(layer->textureHeight(), 256);
    // The host holds a pointer to `wide`, so it is switched back before that local is destroyed.
    host_->setDriver(&driver_);
}

TEST_F(GameLayerTest, KeysSetAndClearPadBits) {
    ASSERT_NE(run(), nullptr);
    CCKeyboardDispatcher* keys = director_->getKeyboardDispatcher();
    // Bits accumulate by OR: A, then A | left; releasing A clears only its own bit.
    keys->dispatchKeyboardMSG(keyFor(btn_a), true, 0);
    EXPECT_EQ(host_->inputWord(0), static_cast<uint32_t>(btn_a));
    keys->dispatchKeyboardMSG(keyFor(pad_left), true, 0);
    EXPECT_EQ(host_->inputWord(0), static_cast<uint32_t>(btn_a | pad_left));
    EXPECT_EQ(settings_.getIntegerForKey("p1_currentController", 0), kDeviceKeyboard);
    keys->dispatchKeyboardMSG(keyFor(btn_a), false, 0);
    EXPECT_EQ(host_->inputWord(0), static_cast<uint32_t>(pad_left));
    // The coin key does nothing here.
    keys->dispatchKeyboardMSG(keyFor(btn_coin), true, 0);
    EXPECT_EQ(host_->inputWord(0), static_cast<uint32_t>(pad_left));
}

TEST_F(GameLayerTest, EscHeldOnEntryDoesNotPauseUntilPressedAgain) {
    const int pauseKey = keyFor(btn_pause);
    // The key is marked held on the view before the layer exists, so the layer finds it down at
    // creation.
    view_->setKeyState(pauseKey, true);
    CCGameLayer* layer = run();
    ASSERT_NE(layer, nullptr);
    // The skip comes after run(), so the layer is built and torn down the same way either way.
    if (pauseKey != VK_ESCAPE) GTEST_SKIP() << "the pause binding is not Esc";
    EXPECT_TRUE(layer->pauseLatch());
    // While the latch is set a key-down does not pause; the key-up clears the latch, and only the
    // next key-down pauses.
    layer->onKeyboardKey(pauseKey, kMessageKeyDown);
    EXPECT_FALSE(host_->isPaused()) << "the held key does not pause";
    layer->onKeyboardKey(pauseKey, kMessageKeyUp);
    EXPECT_FALSE(layer->pauseLatch());
    layer->onKeyboardKey(pauseKey, kMessageKeyDown);
    EXPECT_TRUE(host_->isPaused());
}

TEST_F(GameLayerTest, TouchesGoToTheHost) {
    ASSERT_NE(run(), nullptr);
    int ids[1] = {3};
    float xs[1] = {40};
    float ys[1] = {50};
    // One touch with id 3 at 40, 50; the host's count rises on begin and falls back to 0 on end.
    view_->handleTouchesBegin(1, ids, xs, ys);
    EXPECT_EQ(host_->touchCount(), 1u);
    view_->handleTouchesEnd(1, ids, xs, ys);
    EXPECT_EQ(host_->touchCount(), 0u);
}

}  // namespace
}  // namespace shell::test
