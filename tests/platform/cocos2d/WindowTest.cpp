// The window back end under a (virtual) X display: drawing read back with glReadPixels, and
// SDL2 events turned into Windows messages and engine input.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/cocos2d/cocos2d.h"
#include "tests/support/PrivateDisplay.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// The X, D-Bus and Mesa libraries keep allocations past exit (some from driver modules that are
// unloaded by then, so they cannot be suppressed by name): the leak checker ignores what is
// allocated while a window test runs, and each test checks instead that every engine object
// it made was freed.
void ignoreLeaks(bool ignore) {
#if defined(__SANITIZE_ADDRESS__)
    // Each ignoreLeaks(true) made in SetUp is paired with one ignoreLeaks(false) in TearDown,
    // tracked by leaksIgnored_.
    if (ignore)
        __lsan_disable();
    else
        __lsan_enable();
#else
    (void)ignore;
#endif
}

namespace cocos2d::test {
namespace {

// These windows answer focus changes: an X server of the program's own keeps
// other tests' windows from taking their focus (gtest owns the environment).
const ::testing::Environment* const kOwnDisplay =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDisplayForThisProgram);

// Every message a test window procedure receives, as (message, wParam) in arrival order. It is
// shared by the free-function procedures below and cleared in SetUp and before each system-key
// case.
std::vector<std::pair<UINT, WPARAM>> messages;
// What KeyLayer's keyboard and menu callbacks saw, as text such as down:65 or item, in the order
// they were called.
std::vector<std::string> received;

// Forwards keys to the keyboard dispatcher, as the game's window procedure does.
LRESULT gameWindowProc(UINT message, WPARAM wParam, LPARAM, BOOL* processed) {
    // The message is recorded before it is acted on, so the log holds every message, not only the
    // keys.
    messages.emplace_back(message, wParam);
    CCKeyboardDispatcher* keyboard = CCDirector::sharedDirector()->getKeyboardDispatcher();
    // Only key downs and ups are forwarded here. The char entries the tests expect in received
    // reach the layer some other way.
    if (message == WM_KEYDOWN) keyboard->dispatchKeyboardMSG(static_cast<int>(wParam), true, 0);
    if (message == WM_KEYUP) keyboard->dispatchKeyboardMSG(static_cast<int>(wParam), false, 0);
    *processed = 0;
    return 0;
}

// A layer that is also a keyboard delegate and a menu target. It turns each callback into one text
// entry in received.
class KeyLayer : public CCLayer, public CCKeyboardDelegate {
public:
    // After init() and autorelease(), the current pool holds the only reference until a parent
    // retains the layer. TearDown pops that pool before counting live objects.
    static KeyLayer* create() {
        auto* layer = new KeyLayer();
        layer->init();
        layer->autorelease();
        return layer;
    }
    // Keys are recorded by their integer code, so the A key appears as down:65 (0x41) and Enter as
    // down:13.
    void keyDown(int key) override { received.push_back("down:" + std::to_string(key)); }
    void keyUp(int key) override { received.push_back("up:" + std::to_string(key)); }
    void keyChar(unsigned int c) override { received.push_back("char:" + std::to_string(c)); }
    void onItem(CCObject*) { received.push_back("item"); }
};

// Each test gets one 320 x 240 window-backed view, the shared director, a clock the test controls,
// and a check that the engine object count returns to its starting value.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here returns before leak checking is switched off. TearDown then sees
        // leaksIgnored_ false and director_ null, and does nothing.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        messages.clear();
        received.clear();
        // Counted before any engine object of this test exists, for the comparison in TearDown.
        liveBefore_ = CCObject::liveObjectCount();
        ignoreLeaks(true);
        leaksIgnored_ = true;
        // The back end is chosen before sharedOpenGLView() first makes the view.
        CCEGLView::setBackend(CCViewBackend::Window);
        view_ = CCEGLView::sharedOpenGLView();
        view_->setViewName("engine test");
        view_->setFrameSize(320, 240);
        // If this fails, SetUp stops with director_ still null, and TearDown then only turns leak
        // checking back on.
        ASSERT_TRUE(view_->isOpenGLReady());
        director_ = CCDirector::sharedDirector();
        director_->setOpenGLView(view_);
        // The director reads time from now_, which only frame() advances, so frame timing does not
        // depend on the machine's clock.
        director_->setClock([this] { return now_; });
    }
    void TearDown() override {
        if (!director_) {
            if (leaksIgnored_) ignoreLeaks(false);
            return;
        }
        // The layer is taken out of the keyboard dispatcher before the scene is torn down. In
        // tests that never set layer_, this passes nullptr.
        director_->getKeyboardDispatcher()->removeDelegate(layer_);
        // end() is followed by one main-loop pass, and the view is purged only after it.
        director_->end();
        director_->mainLoop();
        CCEGLView::purgeSharedOpenGLView();
        // Popping the pool releases the autoreleased objects still waiting in it, so the count
        // below sees only objects something still holds.
        CCPoolManager::sharedPoolManager()->pop();
        CCFileUtils::purgeFileUtils();
        EXPECT_EQ(CCObject::liveObjectCount(), liveBefore_) << "engine objects leaked";
        if (leaksIgnored_) ignoreLeaks(false);
    }
    void frame() {
        // Each frame advances the clock by exactly 1/60 s, starting from 10 s.
        now_ += 1.0 / 60;
        director_->mainLoop();
        // Events are polled after drawing, so SDL events pushed before frame() are handled during
        // this call and their effects are visible once it returns.
        view_->pollEvents();
    }
    // Draws the running scene once more without presenting it, so the pixels can be read.
    std::vector<unsigned char> render() {
        CCRenderer* renderer = director_->getRenderer();
        renderer->beginFrame(view_->getViewPortRect(), director_->getWinSize());
        director_->getRunningScene()->visit();
        renderer->endFrame();
        std::vector<unsigned char> pixels(320 * 240 * 4);
        // glReadPixels counts rows from the bottom, so y here grows upward like engine
        // coordinates. The buffer is 320 x 240 RGBA at 4 bytes a pixel, matching the frame size
        // set in SetUp.
        glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static const unsigned char* at(const std::vector<unsigned char>& pixels, int x, int y) {
        // Byte offset of pixel (x, y): for (5, 5) it is (5 * 320 + 5) * 4 = 6420, with R, G, B and
        // A in the next four bytes.
        return &pixels[(static_cast<std::size_t>(y) * 320 + x) * 4];
    }
    // ASSERT_EQ inside a helper returns only from push; the test itself goes on after a failed
    // push.
    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    double now_ = 10;
    int liveBefore_ = 0;
    bool leaksIgnored_ = false;
    CCEGLView* view_ = nullptr;
    CCDirector* director_ = nullptr;
    // Set only by the keyboard tests; TearDown removes it from the dispatcher.
    KeyLayer* layer_ = nullptr;
};

TEST_F(WindowTest, ColourLayerSpriteAndLabelRender) {
    // The name carries this process's id, so parallel runs do not share the file. It is removed
    // once both sprites have been created from it.
    const std::string png =
        (std::filesystem::temp_directory_path() / ("cc_gui_" + std::to_string(getpid()) + ".png"))
            .string();
    std::vector<unsigned char> green(32 * 32 * 4);
    // Every pixel is opaque pure green (0, 255, 0, 255), at four bytes per pixel.
    for (std::size_t i = 0; i < green.size(); i += 4) {
        green[i] = 0;
        green[i + 1] = 255;
        green[i + 2] = 0;
        green[i + 3] = 255;
    }
    CCImage* image = new CCImage();
    ASSERT_TRUE(image->initWithImageData(green.data(), static_cast<int>(green.size()),
                                         CCImage::kFmtRawData, 32, 32));
    ASSERT_TRUE(image->saveToFile(png.c_str()));
    image->release();

    CCScene* scene = CCScene::create();
    // A full-window red layer is the background that every other pixel check compares against.
    scene->addChild(CCLayerColor::create(ccc4(255, 0, 0, 255)));
    CCSprite* sprite = CCSprite::create(png.c_str());
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(CCPoint(80, 60));
    scene->addChild(sprite);
    CCLabelTTF* label = CCLabelTTF::create("WWWW", "", 40);
    label->setPosition(CCPoint(220, 180));
    scene->addChild(label);
    CCSprite* faded = CCSprite::create(png.c_str());
    faded->setPosition(CCPoint(260, 60));
    // Opacity 0 must draw nothing, so the pixel at this sprite's centre keeps the layer's red.
    faded->setOpacity(0);
    scene->addChild(faded);
    director_->runWithScene(scene);
    frame();
    std::filesystem::remove(png);

    const std::vector<unsigned char> pixels = render();
    const unsigned char* background = at(pixels, 5, 5);
    EXPECT_EQ(background[0], 255);
    EXPECT_EQ(background[1], 0);
    const unsigned char* spriteCentre = at(pixels, 80, 60);
    EXPECT_EQ(spriteCentre[0], 0);
    EXPECT_EQ(spriteCentre[1], 255);
    // The sprite is centred at (80, 60) and reaches 16 pixels each way, covering x 64..95, so x =
    // 100 lies outside it.
    const unsigned char* outside = at(pixels, 80 + 20, 60);
    EXPECT_EQ(outside[0], 255) << "the sprite is 32 x 32";
    const unsigned char* transparent = at(pixels, 260, 60);
    EXPECT_EQ(transparent[0], 255) << "opacity 0 shows the layer below";
    EXPECT_EQ(transparent[1], 0);
    // White text over red: some pixels inside the label's box are white.
    const CCRect box = label->boundingBox();
    int white = 0;
    // Counts pixels whose green and blue are both above 200. The red layer has 0 in both, so only
    // text pixels are counted.
    for (int y = static_cast<int>(box.getMinY()); y < static_cast<int>(box.getMaxY()); ++y)
        for (int x = static_cast<int>(box.getMinX()); x < static_cast<int>(box.getMaxX()); ++x)
            if (at(pixels, x, y)[1] > 200 && at(pixels, x, y)[2] > 200) ++white;
    EXPECT_GT(white, 50);
    // The box must have real width, or the scan above would cover too few columns to find the
    // text.
    EXPECT_GT(box.size.width, 40);
}

TEST_F(WindowTest, Rgb565TexturesUploadAndUpdate) {
    // The game layer's frame texture: 5-6-5 pixels, replaced every frame.
    std::vector<uint16_t> blue(8 * 8, 0x001F);
    // In 5-6-5, 0x001F sets only the five blue bits, so each texel reads back as (0, 0, 255). The
    // 0xF800 used below sets only the red bits.
    CCTexture2D* texture = new CCTexture2D();
    ASSERT_TRUE(
        texture->initWithData(blue.data(), kCCTexture2DPixelFormat_RGB565, 8, 8, CCSize(8, 8)));
    // Alias (nearest) filtering keeps each texel a solid square when scaled, so the red and blue
    // halves meet without blended colours.
    texture->setAliasTexParameters();
    CCScene* scene = CCScene::create();
    CCSprite* sprite = CCSprite::createWithTexture(texture);
    // The sprite now holds the texture, so the test's own reference is dropped here.
    texture->release();
    // Scaled 10 times, the 8 x 8 texture covers 80 x 80 pixels centred at (160, 120): x 120..199
    // and y 80..159.
    sprite->setScale(10);
    sprite->setPosition(CCPoint(160, 120));
    scene->addChild(sprite);
    director_->runWithScene(scene);
    frame();
    std::vector<unsigned char> pixels = render();
    EXPECT_EQ(at(pixels, 160, 120)[0], 0);
    EXPECT_EQ(at(pixels, 160, 120)[2], 255);

    std::vector<uint16_t> red(4 * 8, 0xF800);
    sprite->getTexture()->updateWithData(red.data(), 0, 0, 4, 8);  // left half of each row
    pixels = render();
    // Texels 0..3 cover x 120..159, so x = 130 is red. x = 190 falls in texel (190 - 120) / 10 =
    // 7, which is still blue.
    EXPECT_EQ(at(pixels, 130, 120)[0], 255);
    EXPECT_EQ(at(pixels, 130, 120)[2], 0);
    EXPECT_EQ(at(pixels, 190, 120)[2], 255);
}

TEST_F(WindowTest, TextRendersWhiteWithCoverageInAlphaAndBoldCoversMore) {
    // Returns the sum of the alpha bytes of the rendered string, so more covered pixels give a
    // larger total.
    auto coverage = [](bool bold) {
        // Bold is a global switch on CCImage. It is turned off again before returning so later
        // tests get regular text.
        CCImage::enableBold(bold);
        CCImage* image = new CCImage();
        // Width and height are 0 here; the test only requires the result to be wider than 60
        // pixels.
        EXPECT_TRUE(image->initWithString("SCORE 1234", 0, 0, CCImage::kAlignCenter, nullptr, 24));
        long total = 0;
        bool white = true;
        for (int i = 0; i < image->getDataLen(); i += 4) {
            total += image->getData()[i + 3];
            // Colour is checked on every pixel, covered or not: the text is white everywhere, with
            // its shape held only in alpha.
            white = white && image->getData()[i] == 255 && image->getData()[i + 2] == 255;
        }
        EXPECT_TRUE(white);
        EXPECT_GT(image->getWidth(), 60);
        image->release();
        CCImage::enableBold(false);
        return total;
    };
    const long regular = coverage(false);
    const long bold = coverage(true);
    EXPECT_GT(regular, 255 * 50);
    // Bold must add over a tenth: with a regular total of 20000, bold needs more than 22000.
    EXPECT_GT(bold, regular + regular / 10);
}

TEST_F(WindowTest, TextFollowsItsAlignmentInsideItsBox) {
    // Coverage per quarter of a 240 x 40 box holding a short text.
    auto quarters = [](CCImage::ETextAlign align) {
        CCImage* image = new CCImage();
        // A 20-point, two-letter text in a 240 x 40 box stays within one quarter when aligned left
        // or right.
        EXPECT_TRUE(image->initWithString("ab", 240, 40, align, nullptr, 20));
        std::vector<long> sums(4, 0);
        for (int y = 0; y < image->getHeight(); ++y)
            for (int x = 0; x < image->getWidth(); ++x)
                sums[x / 60] += image->getData()[(y * image->getWidth() + x) * 4 + 3];
        image->release();
        return sums;
    };
    const std::vector<long> left = quarters(CCImage::kAlignLeft);
    EXPECT_GT(left[0], 0);
    EXPECT_EQ(left[1] + left[2] + left[3], 0);
    const std::vector<long> right = quarters(CCImage::kAlignRight);
    EXPECT_GT(right[3], 0);
    EXPECT_EQ(right[0] + right[1] + right[2], 0);
    const std::vector<long> centre = quarters(CCImage::kAlignCenter);
    // Centred text must stay out of both outer quarters and cover some of the middle two.
    EXPECT_EQ(centre[0] + centre[3], 0);
    EXPECT_GT(centre[1] + centre[2], 0);
}

TEST_F(WindowTest, SdlEventsBecomeWindowsMessagesAndEngineInput) {
    CCScene* scene = CCScene::create();
    layer_ = KeyLayer::create();
    scene->addChild(layer_);
    // The item calls KeyLayer::onItem on the layer, which records item when a click lands on the
    // item.
    CCMenuItem* item = CCMenuItem::create(layer_, menu_selector(KeyLayer::onItem));
    item->setContentSize(CCSize(100, 40));
    item->setPosition(CCPoint(160, 120));
    CCMenu* menu = CCMenu::create(item, nullptr);
    // With the menu at the origin, the item's position is in window coordinates.
    menu->setPosition(CCPointZero);
    layer_->addChild(menu);
    director_->runWithScene(scene);
    frame();
    // From here on, key messages that gameWindowProc forwards reach the layer through the
    // dispatcher.
    director_->getKeyboardDispatcher()->addDelegate(layer_);
    // The procedure is installed only after the first frame, so messages logs only what the events
    // below cause.
    view_->setWndProc(gameWindowProc);
    // Each pushed event names this window's id, so the view handles it as its own.
    const Uint32 windowId = SDL_GetWindowID(view_->getWindow());

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = windowId;
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    key.key.keysym.sym = SDLK_a;
    push(key);
    key.type = SDL_KEYUP;
    key.key.state = SDL_RELEASED;
    push(key);

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = windowId;
    std::strcpy(text.text.text, "\xC3\xA9");  // é
    // The text event comes out as a single WM_CHAR with value 0xE9, which the layer receives as
    // char:233.
    push(text);

    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.windowID = windowId;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    click.button.clicks = 1;
    click.button.x = 170;
    click.button.y = 115;  // window coordinates, top left origin
    // Flipped to a bottom-left origin in a 240-pixel-high window, (170, 115) becomes (170, 125).
    // That lies inside the item's 100 x 40 box around (160, 120), which spans x 110..210 and y
    // 100..140.
    push(click);
    click.type = SDL_MOUSEBUTTONUP;
    click.button.state = SDL_RELEASED;
    push(click);
    // One frame handles all six pushed events in order.
    frame();

    std::vector<std::pair<UINT, WPARAM>> keyMessages;
    // Only key, character and left-button messages are kept; other messages the window sends are
    // left out so the comparison does not depend on them.
    for (const auto& m : messages)
        if (m.first == WM_KEYDOWN || m.first == WM_KEYUP || m.first == WM_CHAR ||
            m.first == WM_LBUTTONDOWN || m.first == WM_LBUTTONUP)
            keyMessages.push_back(m);
    // 0x41 and 65 are the same key code, seen once as wParam and once by the dispatcher. The
    // button-down message carries MK_LBUTTON and the button-up message carries 0.
    EXPECT_EQ(keyMessages,
              (std::vector<std::pair<UINT, WPARAM>>{
                  {256, 0x41}, {257, 0x41}, {258, 0xE9}, {513, MK_LBUTTON}, {514, 0}}));
    EXPECT_EQ(received, (std::vector<std::string>{"down:65", "up:65", "char:233", "item"}));
    EXPECT_EQ(view_->getKeyState(VK_RETURN), 0);
    view_->setWndProc(nullptr);
}

// Enter's key state at the moment the key-menu command arrives, filled in by altEnterProc.
short returnStateAtSysCommand = 0;

LRESULT altEnterProc(UINT message, WPARAM wParam, LPARAM, BOOL* processed) {
    messages.emplace_back(message, wParam);
    // Reading the state inside the procedure shows what it is while the command is handled, not
    // after all events are done.
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_KEYMENU)
        returnStateAtSysCommand = CCEGLView::sharedOpenGLView()->getKeyState(VK_RETURN);
    *processed = 0;
    return 0;
}

TEST_F(WindowTest, AltEnterGivesTheSystemKeyMessagesAndKeyMenuCommand) {
    director_->runWithScene(CCScene::create());
    frame();
    view_->setWndProc(altEnterProc);
    const Uint32 windowId = SDL_GetWindowID(view_->getWindow());
    // The events carry only a scancode and no key symbol, so the expected virtual keys must come
    // from the scancode alone.
    auto key = [&](Uint32 type, SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = windowId;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        push(event);
    };
    key(SDL_KEYDOWN, SDL_SCANCODE_LALT);
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
    key(SDL_KEYUP, SDL_SCANCODE_RETURN);
    key(SDL_KEYUP, SDL_SCANCODE_LALT);
    // Left Shift is pressed and never released, so the key state can be checked afterwards under
    // both VK_SHIFT and VK_LSHIFT.
    key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT);
    frame();
    std::vector<std::pair<UINT, WPARAM>> keys;
    for (const auto& m : messages)
        if (m.first >= WM_KEYDOWN && m.first <= WM_SYSCOMMAND) keys.push_back(m);
    // With Alt held, Enter goes out as a system key and a system character, and the key-menu
    // command follows the character before Enter's release.
    EXPECT_EQ(keys, (std::vector<std::pair<UINT, WPARAM>>{{WM_SYSKEYDOWN, VK_MENU},
                                                          {WM_SYSKEYDOWN, VK_RETURN},
                                                          {WM_SYSCHAR, '\r'},
                                                          {WM_SYSCOMMAND, SC_KEYMENU},
                                                          {WM_SYSKEYUP, VK_RETURN},
                                                          {WM_SYSKEYUP, VK_MENU},
                                                          {WM_KEYDOWN, VK_SHIFT}}));
    // A key state below 0 means down. Enter still reads down because the command arrives before
    // its key-up.
    EXPECT_LT(returnStateAtSysCommand, 0) << "Enter is down when the command arrives";
    EXPECT_LT(view_->getKeyState(VK_SHIFT), 0);
    EXPECT_LT(view_->getKeyState(VK_LSHIFT), 0);
    // Alt has been released, so its state is back to 0.
    EXPECT_EQ(view_->getKeyState(VK_MENU), 0);
    view_->setWndProc(nullptr);
}

// A key pressed with Alt held goes out as a system key, and so do its repeats and its release,
// in whichever order the keys come up: no WM_KEYDOWN or WM_KEYUP of it reaches the game's window
// procedure, so the engine's keyboard dispatcher (the menus' keys) never sees it. A key pressed
// alone is released for the game even while Alt is held. A held Alt+Enter asks for the menu command
// once.
struct KeyStep {
    // Window event ids fit in a Uint8 and so never equal SDL_KEYDOWN or SDL_KEYUP, which lets the
    // test loop tell the two kinds apart.
    Uint32 type;  // SDL_KEYDOWN, SDL_KEYUP or an SDL_WindowEventID for a window event
    SDL_Scancode scancode;
};
// One scenario: the SDL steps to push, the key messages expected in order, and what the keyboard
// dispatcher should record.
struct SystemKeyCase {
    const char* name;
    std::vector<KeyStep> steps;
    std::vector<std::pair<UINT, WPARAM>> messages;
    std::vector<std::string> received;
};

constexpr Uint32 kFocusLost = SDL_WINDOWEVENT_FOCUS_LOST;
constexpr Uint32 kFocusGained = SDL_WINDOWEVENT_FOCUS_GAINED;
constexpr SDL_Scancode kAlt = SDL_SCANCODE_LALT;
constexpr SDL_Scancode kEnter = SDL_SCANCODE_RETURN;

// In every case involving Alt, received stays empty unless a key was pressed before Alt. In
// focus_lost_while_held, the focus change itself adds no key messages.
const SystemKeyCase kSystemKeyCases[] = {
    {"alt_released_before_enter",
     {{SDL_KEYDOWN, kAlt}, {SDL_KEYDOWN, kEnter}, {SDL_KEYUP, kAlt}, {SDL_KEYUP, kEnter}},
     {{WM_SYSKEYDOWN, VK_MENU},
      {WM_SYSKEYDOWN, VK_RETURN},
      {WM_SYSCHAR, '\r'},
      {WM_SYSCOMMAND, SC_KEYMENU},
      {WM_SYSKEYUP, VK_MENU},
      {WM_SYSKEYUP, VK_RETURN}},
     {}},
    {"enter_held_with_alt",
     {{SDL_KEYDOWN, kAlt},
      {SDL_KEYDOWN, kEnter},
      {SDL_KEYDOWN, kEnter},
      {SDL_KEYUP, kEnter},
      {SDL_KEYUP, kAlt}},
     {{WM_SYSKEYDOWN, VK_MENU},
      {WM_SYSKEYDOWN, VK_RETURN},
      {WM_SYSCHAR, '\r'},
      {WM_SYSCOMMAND, SC_KEYMENU},
      {WM_SYSKEYDOWN, VK_RETURN},
      {WM_SYSCHAR, '\r'},
      {WM_SYSKEYUP, VK_RETURN},
      {WM_SYSKEYUP, VK_MENU}},
     {}},
    {"alt_released_while_enter_repeats",
     {{SDL_KEYDOWN, kAlt},
      {SDL_KEYDOWN, kEnter},
      {SDL_KEYUP, kAlt},
      {SDL_KEYDOWN, kEnter},
      {SDL_KEYUP, kEnter}},
     {{WM_SYSKEYDOWN, VK_MENU},
      {WM_SYSKEYDOWN, VK_RETURN},
      {WM_SYSCHAR, '\r'},
      {WM_SYSCOMMAND, SC_KEYMENU},
      {WM_SYSKEYUP, VK_MENU},
      {WM_SYSKEYDOWN, VK_RETURN},
      {WM_SYSCHAR, '\r'},
      {WM_SYSKEYUP, VK_RETURN}},
     {}},
    // A window manager takes the focus for a moment while the window mode changes.
    {"focus_lost_while_held",
     {{SDL_KEYDOWN, kAlt},
      {SDL_KEYDOWN, kEnter},
      {kFocusLost, SDL_SCANCODE_UNKNOWN},
      {kFocusGained, SDL_SCANCODE_UNKNOWN},
      {SDL_KEYUP, kAlt},
      {SDL_KEYUP, kEnter}},
     {{WM_SYSKEYDOWN, VK_MENU},
      {WM_SYSKEYDOWN, VK_RETURN},
      {WM_SYSCHAR, '\r'},
      {WM_SYSCOMMAND, SC_KEYMENU},
      {WM_SYSKEYUP, VK_MENU},
      {WM_SYSKEYUP, VK_RETURN}},
     {}},
    {"alt_alone",
     {{SDL_KEYDOWN, kAlt}, {SDL_KEYUP, kAlt}},
     {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}},
     {}},
    {"enter_alone",
     {{SDL_KEYDOWN, kEnter}, {SDL_KEYUP, kEnter}},
     {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, '\r'}, {WM_KEYUP, VK_RETURN}},
     {"down:13", "char:13", "up:13"}},
    {"key_released_while_alt_is_held",
     {{SDL_KEYDOWN, SDL_SCANCODE_A},
      {SDL_KEYDOWN, kAlt},
      {SDL_KEYUP, SDL_SCANCODE_A},
      {SDL_KEYUP, kAlt}},
     {{WM_KEYDOWN, 'A'}, {WM_SYSKEYDOWN, VK_MENU}, {WM_KEYUP, 'A'}, {WM_SYSKEYUP, VK_MENU}},
     {"down:65", "up:65"}},
};

TEST_F(WindowTest, KeysPressedWithAltAreSystemKeysUntilReleased) {
    CCScene* scene = CCScene::create();
    layer_ = KeyLayer::create();
    scene->addChild(layer_);
    director_->runWithScene(scene);
    frame();
    // The delegate and the procedure stay in place for all cases, which run one after another in
    // the same window.
    director_->getKeyboardDispatcher()->addDelegate(layer_);
    view_->setWndProc(gameWindowProc);
    const Uint32 windowId = SDL_GetWindowID(view_->getWindow());
    for (const SystemKeyCase& c : kSystemKeyCases) {
        SCOPED_TRACE(c.name);
        // The logs are cleared per case, but the view's key state carries over. Each case must
        // therefore end with Enter and Alt up, which is checked below.
        messages.clear();
        received.clear();
        for (const KeyStep& step : c.steps) {
            SDL_Event event{};
            if (step.type == SDL_KEYDOWN || step.type == SDL_KEYUP) {
                event.type = step.type;
                event.key.windowID = windowId;
                event.key.state = step.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                event.key.keysym.scancode = step.scancode;
            } else {
                event.type = SDL_WINDOWEVENT;
                event.window.windowID = windowId;
                // A window event carries no key, so the step's scancode is not used.
                event.window.event = static_cast<Uint8>(step.type);
            }
            push(event);
        }
        // All steps of a case are pushed first and then handled in a single frame.
        frame();
        std::vector<std::pair<UINT, WPARAM>> keys;
        for (const auto& m : messages)
            if (m.first >= WM_KEYDOWN && m.first <= WM_SYSCOMMAND) keys.push_back(m);
        EXPECT_EQ(keys, c.messages);
        EXPECT_EQ(received, c.received) << "what the keyboard dispatcher saw";
        EXPECT_EQ(view_->getKeyState(VK_RETURN), 0);
        EXPECT_EQ(view_->getKeyState(VK_MENU), 0);
    }
    view_->setWndProc(nullptr);
}

}  // namespace
}  // namespace cocos2d::test
