// Menu touch tracking and the view's message handling (headless: messages are fed directly).
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HeadlessEngine.h"

namespace cocos2d::test {
namespace {

// Logs of menu callbacks and of messages seen by the hook. The free functions below write to them,
// and SetUp clears them.
std::vector<std::string> pressed;
std::vector<std::pair<UINT, WPARAM>> hooked;

class Listener : public CCObject {
public:
    // Records the sender's tag, so tests can tell which item fired.
    void onItem(CCObject* sender) {
        pressed.push_back("item" + std::to_string(static_cast<CCNode*>(sender)->getTag()));
    }
    // Removes the sender's parent, the menu, with cleanup, from inside that item's own callback
    // while the menu is still handling the touch.
    void onRemoveMenu(CCObject* sender) {
        pressed.push_back("remove");
        static_cast<CCNode*>(sender)->getParent()->removeFromParentAndCleanup(true);
    }
};

// Logs every touch it claims and every keyboard and keypad callback, so tests can see what the
// menu did not swallow.
class InputLayer : public CCLayer, public CCKeyboardDelegate {
public:
    static InputLayer* create() {
        auto* layer = new InputLayer();
        layer->init();
        layer->autorelease();
        return layer;
    }
    // Returning true claims every touch that reaches the layer. A touch the menu rejects therefore
    // ends here and is logged once.
    bool ccTouchBegan(CCTouch*, CCEvent*) override {
        log.push_back("layer:began");
        return true;
    }
    void keyBackClicked() override { log.push_back("back"); }
    void keyDown(int key) override { log.push_back("down:" + std::to_string(key)); }
    void keyUp(int key) override { log.push_back("up:" + std::to_string(key)); }
    void keyChar(unsigned int c) override { log.push_back("char:" + std::to_string(c)); }
    std::vector<std::string> log;
};

// Logs each message with its wParam. It leaves *processed at 0 and returns 0, so the view goes on
// handling the message after the hook.
LRESULT recordingHook(UINT message, WPARAM wParam, LPARAM, BOOL* processed) {
    hooked.emplace_back(message, wParam);
    *processed = 0;
    return 0;
}

// Packs window coordinates the way mouse messages carry them: y in the high 16 bits, x in the low
// ones. x is not masked, so it must fit in 16 bits.
LPARAM at(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | x);
}

class MenuInputTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        pressed.clear();
        hooked.clear();
        // The fixture owns the listener and releases it in TearDown, so the menu callbacks stay
        // valid for the whole test.
        listener_ = new Listener();
        scene_ = CCScene::create();
        layer_ = InputLayer::create();
        // One-by-one mode routes touches to ccTouchBegan, which the layer logs.
        layer_->setTouchMode(kCCTouchesOneByOne);
        layer_->setTouchEnabled(true);
        layer_->setKeypadEnabled(true);
        scene_->addChild(layer_);
        // Items 100 x 40 centred at (100, 100) and (300, 100) in GL coordinates: in the
        // 480 x 320 window they cover y 200..240 from the top.
        item1_ = CCMenuItem::create(listener_, menu_selector(Listener::onItem));
        item1_->setContentSize(CCSize(100, 40));
        item1_->setPosition(CCPoint(100, 100));
        item1_->setTag(1);
        item2_ = CCMenuItem::create(listener_, menu_selector(Listener::onItem));
        item2_->setContentSize(CCSize(100, 40));
        item2_->setPosition(CCPoint(300, 100));
        item2_->setTag(2);
        menu_ = CCMenu::create(item1_, item2_, nullptr);
        menu_->setPosition(CCPointZero);
        layer_->addChild(menu_);
        director_->runWithScene(scene_);
        // runWithScene takes effect only at the next frame, so this frame is needed for the scene
        // to actually run.
        frame();
    }
    void TearDown() override {
        listener_->release();
        EngineTest::TearDown();
    }
    // Mouse messages go straight to WindowProc with top-left window coordinates, and the view
    // turns them into GL touches.
    void press(int x, int y) { view_->WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, at(x, y)); }
    void move(int x, int y) { view_->WindowProc(WM_MOUSEMOVE, MK_LBUTTON, at(x, y)); }
    void release(int x, int y) { view_->WindowProc(WM_LBUTTONUP, 0, at(x, y)); }

    Listener* listener_ = nullptr;
    CCScene* scene_ = nullptr;
    InputLayer* layer_ = nullptr;
    CCMenu* menu_ = nullptr;
    CCMenuItem* item1_ = nullptr;
    CCMenuItem* item2_ = nullptr;
};

TEST_F(MenuInputTest, PressAndReleaseOnAnItemActivatesIt) {
    // Window y 220 is GL y 100 in the 320-high window. That lies inside the items' band of 80..120
    // and item1's x range of 50..150.
    press(100, 220);
    EXPECT_TRUE(item1_->isSelected());
    EXPECT_EQ(menu_->getState(), kCCMenuStateTrackingTouch);
    release(100, 220);
    EXPECT_FALSE(item1_->isSelected());
    EXPECT_EQ(pressed, (std::vector<std::string>{"item1"}));
    EXPECT_EQ(menu_->getState(), kCCMenuStateWaiting);
    EXPECT_TRUE(layer_->log.empty()) << "the menu swallows the touch it claims";
}

TEST_F(MenuInputTest, DraggingOutCancelsAndDraggingOntoAnotherItemActivatesThatOne) {
    press(100, 220);
    // x 200 lies between item1 (50..150) and item2 (250..350), so the menu deselects without
    // picking another item.
    move(200, 220);
    EXPECT_FALSE(item1_->isSelected());
    EXPECT_EQ(menu_->getSelectedItem(), nullptr);
    // A release with no item selected fires nothing.
    release(200, 220);
    EXPECT_TRUE(pressed.empty());

    press(100, 220);
    // Window y 230 is GL y 90, still inside the band. Dragging over item2 selects it, and the
    // release activates it.
    move(300, 230);
    EXPECT_TRUE(item2_->isSelected());
    release(300, 230);
    EXPECT_EQ(pressed, (std::vector<std::string>{"item2"}));
}

TEST_F(MenuInputTest, TouchesOutsideItemsOrOnDisabledItemsGoToTheLayer) {
    item2_->setEnabled(false);
    // The menu ignores both the disabled item2 and the point at GL y 300. Each press therefore
    // reaches the layer, which logs one began per touch.
    press(300, 220);
    release(300, 220);
    press(400, 20);
    release(400, 20);
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(layer_->log, (std::vector<std::string>{"layer:began", "layer:began"}));
}

TEST_F(MenuInputTest, AHandlerMayRemoveItsOwnMenu) {
    item1_->setTarget(listener_, menu_selector(Listener::onRemoveMenu));
    press(100, 220);
    release(100, 220);
    EXPECT_EQ(pressed, (std::vector<std::string>{"remove"}));
    // The menu was the layer's only child, so the count drops to zero once the handler removes it.
    EXPECT_EQ(layer_->getChildrenCount(), 0u);
    press(100, 220);  // nothing there any more
    release(100, 220);
    EXPECT_EQ(pressed.size(), 1u);
}

TEST_F(MenuInputTest, TouchesAreNotDispatchedDuringATransition) {
    // A one-second fade is still running after a single frame, and touches stay off for the whole
    // transition.
    director_->pushScene(CCTransitionFade::create(1.0f, CCScene::create()));
    frame();
    press(100, 220);
    release(100, 220);
    EXPECT_TRUE(pressed.empty());
}

TEST_F(MenuInputTest, HookSeesEveryMessageFirstAndEngineHandlingFollows) {
    // The hook is installed before any message, so it sees both. The recorded pairs are the
    // message and wParam of the two WindowProc calls, in order.
    view_->setWndProc(recordingHook);
    director_->getKeyboardDispatcher()->addDelegate(layer_);
    // Escape reaches the layer as keyBackClicked rather than keyDown. The WM_CHAR value 0xE9
    // arrives as char 233.
    view_->WindowProc(WM_KEYDOWN, VK_ESCAPE, 1);
    view_->WindowProc(WM_CHAR, 0xE9, 1);
    EXPECT_EQ(hooked, (std::vector<std::pair<UINT, WPARAM>>{{256, 0x1B}, {258, 0xE9}}));
    EXPECT_EQ(layer_->log, (std::vector<std::string>{"back", "char:233"}));
    director_->getKeyboardDispatcher()->dispatchKeyboardMSG('A', true, 0);
    director_->getKeyboardDispatcher()->dispatchKeyboardMSG('A', false, 0);
    // 'A' arrives as key code 65, and the key-up is the last event logged.
    EXPECT_EQ(layer_->log.back(), "up:65");
    // Removing the delegate and the hook keeps them from outliving this test.
    director_->getKeyboardDispatcher()->removeDelegate(layer_);
    view_->setWndProc(nullptr);
}

TEST_F(MenuInputTest, DestroyedDelegatesLeaveTheDispatchers) {
    InputLayer* stray = new InputLayer();
    stray->init();
    director_->getKeyboardDispatcher()->addDelegate(stray);
    director_->getKeypadDispatcher()->addDelegate(stray);
    // Priority -1000 with swallowing would put the stray layer ahead of the menu for touches. The
    // menu firing below shows the freed layer no longer intercepts them.
    director_->getTouchDispatcher()->addTargetedDelegate(stray, -1000, true);
    stray->release();
    // None of these reaches the freed layer (checked under ASan); the menu still works.
    director_->getKeyboardDispatcher()->dispatchKeyboardMSG('A', true, 0);
    view_->WindowProc(WM_KEYDOWN, VK_ESCAPE, 1);
    press(100, 220);
    release(100, 220);
    EXPECT_EQ(pressed, (std::vector<std::string>{"item1"}));
}

TEST_F(MenuInputTest, CloseMessageEndsTheDirector) {
    view_->WindowProc(WM_CLOSE, 0, 0);
    // The close request ends the director at the next frame, which shows as the view's close flag.
    // director_ is then replaced for tear-down.
    frame();
    EXPECT_TRUE(view_->windowShouldClose());
    director_ = CCDirector::sharedDirector();
}

// One row of the key table: the input scancode, the Num Lock state and the expected virtual-key
// code.
struct KeyCase {
    int scancode;
    bool numLock;
    int virtualKey;
};

// gtest uses this to print a failing case as its scancode, its Num Lock state and the expected
// code in hex.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << "scancode " << c.scancode << (c.numLock ? " numlock" : "") << " -> 0x" << std::hex
        << c.virtualKey;
}

class VirtualKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VirtualKeyTable, MatchesTheWindowsCode) {
    EXPECT_EQ(ccVirtualKeyFromScancode(GetParam().scancode, GetParam().numLock),
              GetParam().virtualKey);
}

// SDL scancodes are USB HID usage ids; the expected values are Windows' documented codes.
INSTANTIATE_TEST_SUITE_P(
    Keys, VirtualKeyTable,
    ::testing::Values(KeyCase{4, false, 0x41}, KeyCase{29, false, 0x5A}, KeyCase{30, false, 0x31},
                      KeyCase{39, false, 0x30}, KeyCase{40, false, 0x0D}, KeyCase{41, false, 0x1B},
                      KeyCase{42, false, 0x08}, KeyCase{43, false, 0x09}, KeyCase{44, false, 0x20},
                      KeyCase{45, false, 0xBD}, KeyCase{46, false, 0xBB}, KeyCase{47, false, 0xDB},
                      KeyCase{48, false, 0xDD}, KeyCase{49, false, 0xDC}, KeyCase{51, false, 0xBA},
                      KeyCase{52, false, 0xDE}, KeyCase{53, false, 0xC0}, KeyCase{54, false, 0xBC},
                      KeyCase{55, false, 0xBE}, KeyCase{56, false, 0xBF}, KeyCase{58, false, 0x70},
                      KeyCase{69, false, 0x7B}, KeyCase{104, false, 0x7C}, KeyCase{73, false, 0x2D},
                      KeyCase{74, false, 0x24}, KeyCase{75, false, 0x21}, KeyCase{76, false, 0x2E},
                      KeyCase{77, false, 0x23}, KeyCase{78, false, 0x22}, KeyCase{79, false, 0x27},
                      KeyCase{80, false, 0x25}, KeyCase{81, false, 0x28}, KeyCase{82, false, 0x26},
                      KeyCase{88, false, 0x0D}, KeyCase{89, true, 0x61}, KeyCase{98, true, 0x60},
                      KeyCase{89, false, 0x23}, KeyCase{93, false, 0x0C}, KeyCase{85, false, 0x6A},
                      KeyCase{87, false, 0x6B}, KeyCase{86, false, 0x6D}, KeyCase{84, false, 0x6F},
                      KeyCase{99, true, 0x6E}, KeyCase{224, false, 0x11}, KeyCase{229, false, 0x10},
                      KeyCase{226, false, 0x12}, KeyCase{57, false, 0x14}, KeyCase{72, false, 0x13},
                      KeyCase{100, false, 0xE2}, KeyCase{227, false, 0x5B},
                      KeyCase{101, false, 0x5D}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
        // Scancode 89 appears both with and without Num Lock, so the suffix keeps the generated
        // test names unique.
        return "Scancode" + std::to_string(info.param.scancode) +
               (info.param.numLock ? "_NumLock" : "");
    });

}  // namespace
}  // namespace cocos2d::test

namespace cocos2d::test {
namespace {

class CountingApp : public CCApplication {
public:
    // Sets up the view, a 1 ms frame interval so the loop spins quickly, an empty scene and a
    // per-frame update for the counter. The return value decides whether run() enters the loop.
    bool applicationDidFinishLaunching() override {
        CCDirector* director = CCDirector::sharedDirector();
        director->setOpenGLView(CCEGLView::sharedOpenGLView());
        director->setAnimationInterval(0.001);
        CCScene* scene = CCScene::create();
        director->runWithScene(scene);
        director->getScheduler()->scheduleUpdateForTarget(this->counter, 0, false);
        return launchResult;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

    class Counter : public CCObject {
    public:
        void update(float) override {
            // Ending the director on the third update lets the test check that run() stops once
            // the director ends.
            if (++frames == 3) CCDirector::sharedDirector()->end();
        }
        int frames = 0;
    };
    // Created with new and released in the destructor, so it outlives every frame run() schedules.
    Counter* counter = new Counter();
    bool launchResult = true;
    ~CountingApp() override { counter->release(); }
};

using ApplicationTest = EngineTest;

TEST_F(ApplicationTest, LoopRunsFramesUntilTheDirectorEnds) {
    // With the clock removed, frames follow real time, and the 1 ms interval keeps them short.
    director_->setClock(nullptr);  // real time for the loop
    CountingApp app;
    // Constructing the app registers it as the shared application.
    EXPECT_EQ(CCApplication::sharedApplication(), &app);
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(app.counter->frames, 3);
    EXPECT_TRUE(view_->windowShouldClose());
    director_ = CCDirector::sharedDirector();
}

TEST_F(ApplicationTest, FailedLaunchReturnsAtOnce) {
    CountingApp app;
    app.launchResult = false;
    EXPECT_EQ(app.run(), 0);
    // A false launch result makes run() return 0 without running a frame, so the counter never
    // updates.
    EXPECT_EQ(app.counter->frames, 0);
}

TEST_F(ApplicationTest, DeviceAndAudioEngineCalls) {
    EXPECT_EQ(CCDevice::getDPI(), 96);  // no window: Windows' default density
    CocosDenshion::SimpleAudioEngine::sharedEngine();
    EXPECT_FALSE(CocosDenshion::SimpleAudioEngine::isEnded());
    // end() changes the state reported by isEnded, which is false right after sharedEngine().
    CocosDenshion::SimpleAudioEngine::end();
    EXPECT_TRUE(CocosDenshion::SimpleAudioEngine::isEnded());
}

}  // namespace
}  // namespace cocos2d::test
