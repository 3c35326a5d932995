// Picture variants chosen by the resolution's aspect ratio, menu-button
// images, backgrounds and screens whose background is missing; the lines of
// a message whose path is longer than a line.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/MessageText.h"
#include "platform/cocos2d/CCRenderer.h"
#include "tests/cocos2dx/menus/MenuFixture.h"
#include "tests/support/CaseNames.h"

namespace {

using namespace cocos2d;
using namespace menus;

// Pictures written by a test go under res/, which is made the only search path, so lookups find
// only the files that test wrote.
class LayoutTest : public menutest::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        // The trailing slash is needed because picture names are appended to root_ directly.
        root_ = path("res") + "/";
        CCFileUtils::sharedFileUtils()->setSearchPaths({root_});
    }
    // A PNG of the given size under the resource folder.
    void writePicture(const std::string& name, int width, int height) {
        // Creates the picture's folders and fills raw RGBA data, four bytes per pixel and every
        // byte 200, then saves it under its name.
        std::filesystem::create_directories(std::filesystem::path(root_ + name).parent_path());
        std::vector<unsigned char> pixels(static_cast<size_t>(width * height * 4), 200);
        CCImage* image = new CCImage();
        ASSERT_TRUE(image->initWithImageData(pixels.data(), static_cast<int>(pixels.size()),
                                             CCImage::kFmtRawData, width, height));
        ASSERT_TRUE(image->saveToFile((root_ + name).c_str(), false));
        image->release();
    }
    void setResolution(int width, int height) {
        // The layout helpers take the aspect ratio from these two stored values.
        store_.setIntegerForKey("resolutionWidth", width);
        store_.setIntegerForKey("resolutionHeight", height);
    }
    std::string root_;
};

TEST_F(LayoutTest, VariantFollowsTheResolution) {
    // The three variants differ only in height (20, 18 and 24), so the loaded sprite's height
    // tells which file was chosen.
    writePicture("backgrounds/bg_16_10.png", 32, 20);
    writePicture("backgrounds/bg_16_9.png", 32, 18);
    writePicture("backgrounds/bg_4_3.png", 32, 24);
    struct Case {
        int width, height;
        float pictureHeight;
    };
    // The table expects 1280x800 to give the 16:10 file, 1920x1080 the 16:9 file, and 1366x768 the
    // 4:3 file.
    const Case cases[] = {{1280, 800, 20}, {1920, 1080, 18}, {1366, 768, 24}};
    for (const Case& c : cases) {
        setResolution(c.width, c.height);
        CCSprite* sprite = createSpriteForAspect("backgrounds/bg");
        ASSERT_NE(sprite, nullptr) << c.width;
        EXPECT_EQ(sprite->getContentSize().height, c.pictureHeight) << c.width;
    }
    // Only the plain picture left: it is the last choice.
    writePicture("backgrounds/other.png", 8, 8);
    // A name with no ratio variant loads the plain file, and a name with no file at all gives
    // null.
    EXPECT_NE(createSpriteForAspect("backgrounds/other"), nullptr);
    EXPECT_EQ(createSpriteForAspect("backgrounds/missing"), nullptr);
    // With an extension, the path is taken as it is.
    EXPECT_EQ(createSpriteForAspect("backgrounds/bg.png"), nullptr);
    EXPECT_NE(createSpriteForAspect("backgrounds/bg_4_3.png"), nullptr);
}

TEST_F(LayoutTest, FullScreenBackgroundFillsTheWindow) {
    // At 1024x768 the 4:3 file is picked, and its 240x160 picture is stretched on each axis to the
    // window and centred.
    setResolution(1024, 768);
    writePicture("backgrounds/full_4_3.png", 240, 160);
    CCSprite* background = createFullScreenBackground("full");
    ASSERT_NE(background, nullptr);
    CCSize win = director_->getWinSize();
    EXPECT_FLOAT_EQ(background->boundingBox().size.width, win.width);
    EXPECT_FLOAT_EQ(background->boundingBox().size.height, win.height);
    EXPECT_FLOAT_EQ(background->getPosition().x, win.width / 2);
}

TEST_F(LayoutTest, MenuButtonImages) {
    writePicture("menus/btn.png", 40, 20);
    writePicture("menus/btn_roll.png", 40, 20);
    auto* item = new CCMenuItemSprite();
    // The selected image comes from btn_roll.png; returning the item itself means success.
    ASSERT_EQ(initMenuItemSpriteFromName(item, "btn", nullptr, nullptr), item);
    EXPECT_NE(item->getSelectedImage(), nullptr);
    EXPECT_EQ(item->getDisabledImage(), nullptr) << "a missing disabled picture is only left out";
    // The items were made with new, so the test releases them.
    item->release();
    auto* missing = new CCMenuItemSprite();
    EXPECT_EQ(initMenuItemSpriteFromName(missing, "nothing", nullptr, nullptr), nullptr)
        << "no normal picture, no item";
    missing->release();
}

// The screen loads the named background at a design size of 1024x768, with its title at (512,
// 700); init fails when the background is missing.
class BackgroundScreen : public TvkLayerBase {
public:
    explicit BackgroundScreen(const char* name) : name_(name) {}
    bool init() override {
        return initWithBackground(name_, CCSize(1024, 768), "title", CCPoint(512, 700));
    }
    const char* name_;
};

TEST_F(LayoutTest, ScreenWithoutBackgroundIsNotCreated) {
    setResolution(1024, 768);
    writePicture("backgrounds/screen_4_3.png", 240, 180);
    // The factory deletes the layer and returns null when init fails, and autoreleases it
    // otherwise.
    registerScreen(kSceneSettings, []() -> CCLayer* {
        auto* layer = new BackgroundScreen("screen");
        if (!layer->init()) {
            delete layer;
            return nullptr;
        }
        layer->autorelease();
        return layer;
    });
    registerScreen(kSceneSelectMode, []() -> CCLayer* {
        auto* layer = new BackgroundScreen("absent");
        if (!layer->init()) {
            delete layer;
            return nullptr;
        }
        layer->autorelease();
        return layer;
    });
    CCScene* good = createSceneWithId(kSceneSettings);
    ASSERT_NE(good, nullptr);
    // The screen is the scene's first child.
    auto* screen = dynamic_cast<BackgroundScreen*>(good->getChildren().front());
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->titleLabel(), nullptr);
    // Design scale: the picture's own size over the design size.
    EXPECT_FLOAT_EQ(screen->designScaleX(), 240.0f / 1024);
    EXPECT_FLOAT_EQ(screen->designScaleY(), 180.0f / 768);
    // absent has no picture, so the screen's init fails and no scene is made.
    EXPECT_EQ(createSceneWithId(kSceneSelectMode), nullptr);
}

// Three labeled rows at heights 200, 300 and 400 fill the cursor's list, plus one captioned
// button. init fails if any of them fails.
class ListScreen : public TvkLayerBase {
public:
    bool init() override {
        if (!initWithBackground("screen", CCSize(1024, 768), nullptr, CCPoint())) return false;
        setFont("", 20);
        setMenu(BriskoCCMenu::create(false, nullptr));
        addChild(menu());
        setItems(list, 3);
        for (int i = 0; i < 3; ++i)
            if (!addLabeledMenuItem(i, nullptr, "row", "label", 40, 200.0f + 100 * i, 0, 2))
                return false;
        button = addMenuButton(nullptr, "row", CCPoint(100, 100), "caption", nullptr);
        return button != nullptr;
    }
    KorvathMenuItem list[3];
    Tvk_MenuItem* button = nullptr;
};

TEST_F(LayoutTest, LabeledListWrapsAndButtonsCarryTheirCaption) {
    setResolution(1024, 768);
    writePicture("backgrounds/screen_4_3.png", 1024, 768);
    writePicture("menus/row.png", 300, 60);
    ListScreen* screen = createScreen<ListScreen>();
    ASSERT_NE(screen, nullptr);
    runLayer(screen);
    // The cursor starts on entry 0, so each move below crosses an end of the three-entry list.
    screen->highlightItem(0, 0, false);
    screen->moveCursor(kCursorUp, 0);
    EXPECT_EQ(screen->cursorEntry(0), 2) << "up from the first entry wraps to the last";
    screen->moveCursor(kCursorDown, 0);
    EXPECT_EQ(screen->cursorEntry(0), 0) << "down from the last wraps to the first";
    // The test expects row 1 to have no left neighbour, recorded as -1.
    EXPECT_EQ(screen->list[1].left, -1);

    ASSERT_NE(screen->button->captionLabel(), nullptr);
    EXPECT_EQ(screen->button->getChildByTag(kCaptionTag), screen->button->captionLabel());
    // The base size is the 20 that setFont gave the screen.
    EXPECT_EQ(screen->button->baseFontSize(), 20);
    // A caption wider than the 300-point button is drawn at a smaller size until it fits, and a
    // short caption goes back to the base size.
    screen->button->setLabelText("a caption much too long to fit on a button of 300 points");
    EXPECT_LT(screen->button->captionLabel()->getFontSize(), 20);
    EXPECT_LE(screen->button->captionLabel()->boundingBox().size.width, 300);
    screen->button->setLabelText("ok");
    EXPECT_EQ(screen->button->captionLabel()->getFontSize(), 20) << "the base size comes back";
}

// A message's lines as the player sees them: the text broken by
// breakLongWords, then wrapped by the engine's label, every character one unit
// wide. A path breaks after a '/', never inside a folder's or file's name
// unless that name alone is wider than the line; words without '/' are the
// label's to wrap, as before.
struct WrapCase {
    const char* name;
    const char* text;
    // Widths are counted in characters, matching the one-unit advance used by the test.
    float width;  // in characters
    std::vector<std::string> lines;
};
// Prints the case's name, so a failing case is reported by name.
void PrintTo(const WrapCase& c, std::ostream* out) {
    *out << c.name;
}

class MessageWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(MessageWrap, BreaksAPathBetweenItsFolders) {
    const WrapCase& c = GetParam();
    // Counts UTF-32 code points, so é is one unit, as it is for oneUnit in the label's layout.
    const auto widthOf = [](const std::string& line) {
        return static_cast<float>(ccUtf8ToUtf32(line).size());
    };
    const auto oneUnit = [](char32_t, void*) { return 1.0f; };
    // breakLongWords inserts breaks after the slashes first, and the engine's line layout then
    // wraps the result at the same width.
    const std::vector<std::u32string> shown = ccLayoutTextLines(
        ccUtf8ToUtf32(breakLongWords(c.text, c.width, widthOf)), c.width, oneUnit, nullptr);
    std::vector<std::u32string> expected;
    for (const std::string& line : c.lines) expected.push_back(ccUtf8ToUtf32(line));
    EXPECT_EQ(shown, expected);
}

// For example, in "a path between words" at width 8, "/a/bb/ccc/dddd" is 14 wide, so it breaks
// after the slash of "/a/bb/" (6 wide), leaving "ccc/dddd" (8 wide). A 23-letter folder wider than
// 10 is cut into 10, 10 and "ame/".
INSTANTIATE_TEST_SUITE_P(
    Table, MessageWrap,
    ::testing::Values(
        WrapCase{"words at spaces",
                 "Sign-in failed: try again",
                 10,
                 {"Sign-in", "failed:", "try again"}},
        WrapCase{"the credentials path",
                 "File:\n/home/player/.local/share/TarvekDoravev/zentra_client.cfg",
                 24,
                 {"File:", "/home/player/.local/", "share/TarvekDoravev/", "zentra_client.cfg"}},
        WrapCase{"a path between words",
                 "at /a/bb/ccc/dddd now",
                 8,
                 {"at", "/a/bb/", "ccc/dddd", "now"}},
        WrapCase{"a folder wider than the line",
                 "/x/averyverylongfoldername/y.cfg",
                 10,
                 {"/x/", "averyveryl", "ongfoldern", "ame/", "y.cfg"}},
        WrapCase{"a word without a slash", "xxxxxxxxxxxx", 5, {"xxxxx", "xxxxx", "xx"}},
        WrapCase{"a path in UTF-8",
                 "/données/été/zentra_client.cfg",
                 18,
                 {"/données/été/", "zentra_client.cfg"}},
        WrapCase{"a path that fits", "/a/b.cfg", 8, {"/a/b.cfg"}}),
    [](const ::testing::TestParamInfo<WrapCase>& info) {
        // Each test instance is named from its case's name.
        return td::test::caseName(info.param.name);
    });

}  // namespace
