// The cursor grid (moving, skipping, wrapping, the 30-entry limit, cursors
// per player), the delayed activation of a button, label fitting and the
// aspect and font choices.
#include <gtest/gtest.h>

#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "tests/cocos2dx/menus/MenuFixture.h"

namespace {

using namespace cocos2d;
using namespace menus;

// Test grid: one row of plain 10 by 10 items placed 20 units apart. Only the up and down links are
// set, and they form a ring. The cases that move left expect the cursor to stay where it is.
class GridLayer : public TvkLayerBase {
public:
    // Capacity of list. create must get a count of at most 40; the largest case uses 33.
    static constexpr int kMax = 40;
    // Each item's up link points to the previous entry and its down link to the next, closing the
    // ring. With count 5, entry 0 goes up to 4 and entry 4 goes down to 0. A count of 0 adds no
    // item and passes an empty table to setItems.
    static GridLayer* create(int count) {
        auto* layer = new GridLayer();
        layer->init();
        layer->autorelease();
        layer->setMenu(BriskoCCMenu::create(false, nullptr));
        layer->addChild(layer->menu());
        for (int i = 0; i < count; ++i) {
            CCMenuItem* item = CCMenuItem::create();
            item->setContentSize(CCSize(10, 10));
            item->setPosition(CCPoint(20.0f * i, 0));
            layer->menu()->addChild(item);
            layer->list[i].menuItem = item;
            layer->list[i].up = i == 0 ? count - 1 : i - 1;
            layer->list[i].down = i == count - 1 ? 0 : i + 1;
        }
        // The base keeps the list array and the count. list is a member, so the table lives as
        // long as the layer.
        layer->setItems(layer->list, count);
        return layer;
    }
    // Only the first count entries are filled; the rest stay default.
    KorvathMenuItem list[kMax];
};

class GridTest : public menutest::MenuFixture {};

TEST_F(GridTest, MoveCursorTable) {
    struct Case {
        const char* label;
        int count;
        std::vector<int> disabled;
        std::vector<int> hidden;
        int start;  // -1: nothing highlighted
        int direction;
        int expected;
    };
    // These vectors disable entries 1 to 29, or 1 to 30, for the two limit cases. Going down from
    // entry 0 past 29 disabled items reaches entry 30. With 30 disabled items the search gives up
    // and the cursor stays on 0.
    std::vector<int> first29, first30;
    for (int i = 1; i <= 29; ++i) first29.push_back(i);
    for (int i = 1; i <= 30; ++i) first30.push_back(i);
    // With nothing highlighted, up takes entry 0 rather than following a link. Down with entry 0
    // disabled lands on 1. Left with entry 0 disabled leaves nothing highlighted.
    const Case cases[] = {
        {"DownMoves", 5, {}, {}, 1, kCursorDown, 2},
        {"UpFromFirstWrapsToLast", 5, {}, {}, 0, kCursorUp, 4},
        {"DownFromLastWrapsToFirst", 5, {}, {}, 4, kCursorDown, 0},
        {"SkipsDisabled", 5, {2}, {}, 1, kCursorDown, 3},
        {"SkipsHidden", 5, {}, {2}, 1, kCursorDown, 3},
        {"AllOthersDisabledStays", 4, {1, 2, 3}, {}, 0, kCursorDown, 0},
        {"NoHighlightTakesEntry0", 5, {}, {}, -1, kCursorUp, 0},
        {"NoHighlightSkipsDisabled0", 5, {0}, {}, -1, kCursorDown, 1},
        {"NoHighlightDisabled0NoNeighbour", 5, {0}, {}, -1, kCursorLeft, -1},
        {"NoNeighbourStays", 5, {}, {}, 2, kCursorLeft, 2},
        {"TwentyNineSkippedMoves", 33, first29, {}, 0, kCursorDown, 30},
        {"ThirtySkippedStays", 33, first30, {}, 0, kCursorDown, 0},
    };
    // Each case builds a fresh layer, so disabled, hidden and highlighted state never carries over
    // between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GridLayer* layer = GridLayer::create(c.count);
        for (int i : c.disabled) layer->list[i].menuItem->setEnabled(false);
        for (int i : c.hidden) layer->list[i].menuItem->setVisible(false);
        // A start of -1 skips this, so player 0's cursor begins with no entry.
        if (c.start >= 0) layer->highlightItem(c.start, 0, false);
        layer->moveCursor(c.direction, 0);
        // cursorEntry reports -1 when no entry is highlighted, as the
        // NoHighlightDisabled0NoNeighbour case expects.
        EXPECT_EQ(layer->cursorEntry(0), c.expected == -1 ? -1 : c.expected);
        // When a highlight is expected, that item alone must be selected; every other item is
        // checked unselected.
        if (c.expected >= 0) {
            EXPECT_TRUE(layer->list[c.expected].menuItem->isSelected());
            for (int i = 0; i < c.count; ++i) {
                if (i != c.expected) {
                    EXPECT_FALSE(layer->list[i].menuItem->isSelected()) << i;
                }
            }
        }
    }
}

// The bindings are stored after the layer runs, then reloaded. Player 1's down key is 40 and
// player 2's is 'S'.
TEST_F(GridTest, MovingPlaysPreselectAndPlayer2NeedsTheFlag) {
    GridLayer* layer = GridLayer::create(3);
    runLayer(layer);
    store_.setIntegerForKey("nb_simultaneous_players", 2);
    store_.setIntegerForKey("p1_pad_down_keyboard", 40);
    store_.setIntegerForKey("p2_pad_down_keyboard", 'S');
    shell::KeyBindings::instance().load();
    sounds_.clear();
    // A false second argument sends a key release, which is when keys act. Player 2's key moves no
    // cursor until setPlayerToCursor(true).
    director_->getKeyboardDispatcher()->dispatchKeyboardMSG('S', false, 0);
    EXPECT_EQ(layer->cursorEntry(0), -1) << "player 2 drives no cursor without the flag";
    // Player 1's down with nothing highlighted takes entry 0 and plays the preselect sound exactly
    // once.
    director_->getKeyboardDispatcher()->dispatchKeyboardMSG(40, false, 0);
    EXPECT_EQ(layer->cursorEntry(0), 0);
    EXPECT_EQ(sounds_, std::vector<std::string>{kPreselectSound});
    // With the flag on, player 2's down moves the cursor read through cursorEntry(0) from 0 to 1.
    layer->setPlayerToCursor(true);
    director_->getKeyboardDispatcher()->dispatchKeyboardMSG('S', false, 0);
    EXPECT_EQ(layer->cursorEntry(0), 1);
}

// Counts callback runs, so the test can see when the delayed activation finally fires.
class Target : public CCObject {
public:
    void onPressed(CCObject*) { ++presses; }
    int presses = 0;
};

// An item built with a count of 0 only provides a running menu to hold the Tvk_MenuItem under
// test.
TEST_F(GridTest, TvkMenuItemActivatesFiftyMillisecondsLater) {
    GridLayer* layer = GridLayer::create(0);
    runLayer(layer);
    Target target;
    auto* item = new Tvk_MenuItem();
    ASSERT_TRUE(item->initWithNormalSprite(CCSprite::create(), nullptr, nullptr, &target,
                                           menu_selector(Target::onPressed)));
    item->autorelease();
    CCLabelTTF* caption = CCLabelTTF::create("Go", "", 12);
    item->addChild(caption);
    // The caption is registered so the item can recolour it on press and on disable.
    item->setCaptionLabel(caption);
    layer->menu()->addChild(item);
    // One frame enters the scene, so the item is running before it is activated.
    frame();
    ASSERT_TRUE(item->isRunning());

    // Activation changes the caption colour at once (red 97) but defers the callback.
    item->activate();
    EXPECT_EQ(target.presses, 0);
    EXPECT_EQ(caption->getColor().r, 97) << "pressed colour at once";
    frame(0.001);  // the delay's first tick starts its clock
    // 0.045 s after the clock starts nothing has run. After 0.055 s in total the press has run, so
    // the delay falls between the two.
    frame(0.045);
    EXPECT_EQ(target.presses, 0);
    frame(0.01);
    EXPECT_EQ(target.presses, 1);

    // Disabling sets red 126. The activate that follows neither recolours the caption nor
    // schedules the callback.
    item->setEnabled(false);
    EXPECT_EQ(caption->getColor().r, 126);
    item->activate();
    frame(0.1);
    EXPECT_EQ(target.presses, 1) << "a disabled item neither changes colour nor runs";
    EXPECT_EQ(caption->getColor().r, 126);
}

// A 0.5 by 0.5 box fits no size, so shrinking stops at kMinimumFontSize instead of looping. A
// label that already fits keeps its size of 12.
TEST_F(GridTest, FitLabelAlwaysEnds) {
    CCLabelTTF* label = CCLabelTTF::create("A text far too long for any box", "", 40);
    ASSERT_NE(label, nullptr);
    fitLabel(label, 0.5f, 0.5f);
    EXPECT_EQ(label->getFontSize(), kMinimumFontSize);
    CCLabelTTF* fits = CCLabelTTF::create("ok", "", 12);
    fitLabel(fits, 1000, 1000);
    EXPECT_EQ(fits->getFontSize(), 12);
}

// The first suffix is the preferred one for each ratio. 1280/800 gives _16_10, 1920/1080 gives
// _16_9 and 1366/768 gives _4_3. The list always holds four suffixes.
TEST_F(GridTest, AspectOrderAndFonts) {
    EXPECT_STREQ(aspectSuffixOrder(1280.0f / 800.0f)[0], "_16_10");
    EXPECT_STREQ(aspectSuffixOrder(1920.0f / 1080.0f)[0], "_16_9");
    EXPECT_STREQ(aspectSuffixOrder(1366.0f / 768.0f)[0], "_4_3");
    EXPECT_EQ(aspectSuffixOrder(1.6f).size(), 4u);
    // Languages 10 and 3 select SourceHanSans; 5, 12 and the unset value -1 select Montserrat.
    const std::pair<int, const char*> fonts[] = {{10, "fonts/SourceHanSans-Regular.ttf"},
                                                 {3, "fonts/SourceHanSans-Regular.ttf"},
                                                 {5, "fonts/Montserrat-Regular.ttf"},
                                                 {12, "fonts/Montserrat-Regular.ttf"},
                                                 {-1, "fonts/Montserrat-Regular.ttf"}};
    for (const auto& [language, font] : fonts) {
        store_.setIntegerForKey("language", language);
        EXPECT_EQ(getFontName(), font) << language;
    }
}

TEST_F(GridTest, MenuTouchSelectsAndPlaysTheSelectSound) {
    GridLayer* layer = GridLayer::create(2);
    runLayer(layer);
    auto* menu = static_cast<BriskoCCMenu*>(layer->menu());
    // This touch is created with new and never autoreleased, so it is released by hand at the end.
    CCTouch* touch = new CCTouch();
    // (25, 5) is in menu space and is expected to land on entry 1. convertToUI turns the world
    // point into the window coordinates a touch carries.
    CCPoint view = director_->convertToUI(menu->convertToWorldSpace(CCPoint(25, 5)));
    touch->setTouchInfo(1, view.x, view.y);
    ASSERT_TRUE(menu->ccTouchBegan(touch, nullptr));
    EXPECT_TRUE(layer->list[1].menuItem->isSelected());
    menu->ccTouchEnded(touch, nullptr);
    EXPECT_EQ(sounds_.back(), kSelectSound);
    // (300, 300) lies beyond both items, so ccTouchBegan must return false.
    CCPoint outside = director_->convertToUI(menu->convertToWorldSpace(CCPoint(300, 300)));
    touch->setTouchInfo(1, outside.x, outside.y);
    EXPECT_FALSE(menu->ccTouchBegan(touch, nullptr)) << "a touch outside every item is not claimed";
    touch->release();
}

}  // namespace

namespace {

using namespace cocos2d;
using namespace menus;

// Same ring as GridLayer, but each item calls onItem. Anchor (0, 0) makes entry i span x 20i to
// 20i+10 in menu space. This create hides GridLayer::create.
class CountingGrid : public GridLayer {
public:
    static CountingGrid* create(int count) {
        auto* layer = new CountingGrid();
        layer->init();
        layer->autorelease();
        layer->setMenu(BriskoCCMenu::create(false, nullptr));
        layer->addChild(layer->menu());
        for (int i = 0; i < count; ++i) {
            CCMenuItem* item = CCMenuItem::create(layer, menu_selector(CountingGrid::onItem));
            item->setContentSize(CCSize(10, 10));
            item->setAnchorPoint(CCPoint(0, 0));
            item->setPosition(CCPoint(20.0f * i, 0));
            layer->menu()->addChild(item);
            layer->list[i].menuItem = item;
            layer->list[i].up = i == 0 ? count - 1 : i - 1;
            layer->list[i].down = i == count - 1 ? 0 : i + 1;
        }
        layer->setItems(layer->list, count);
        return layer;
    }
    // Records the pressed entry's index, so tests can check which entry fired and how many times.
    void onItem(CCObject* sender) {
        activated.push_back(indexOfMenuItem(static_cast<CCMenuItem*>(sender)));
    }
    std::vector<int> activated;
};

class PointerTest : public menutest::MenuFixture {
protected:
    // The window point over the middle of an entry.
    CCPoint over(CountingGrid* grid, int entry) {
        // (5, 5) is the centre of a 10 by 10 item with anchor (0, 0). It is converted to the
        // window coordinates that the mouse and touches use.
        CCMenuItem* item = grid->list[entry].menuItem;
        return director_->convertToUI(item->convertToWorldSpace(CCPoint(5, 5)));
    }
    CCTouch* touchAt(const CCPoint& view) {
        auto* touch = new CCTouch();
        touch->setTouchInfo(1, view.x, view.y);
        // Autoreleased, unlike the touch in GridTest, so no manual release is needed.
        touch->autorelease();
        return touch;
    }
};

// The hover goes through MenuServices' mouseDelegate, which the running layer fills. Moving onto
// entry 2 highlights it with one preselect sound. Moving to (470, 10), over no item, keeps entry 2
// highlighted.
TEST_F(PointerTest, HoverHighlightsWithPreselectAndLeavingKeepsIt) {
    CountingGrid* grid = CountingGrid::create(3);
    runLayer(grid);
    sounds_.clear();
    MenuServices::instance().mouseDelegate->onMouseMove(over(grid, 2));
    EXPECT_EQ(grid->cursorEntry(0), 2);
    EXPECT_EQ(sounds_, std::vector<std::string>{kPreselectSound});
    MenuServices::instance().mouseDelegate->onMouseMove(CCPoint(470, 10));
    EXPECT_EQ(grid->cursorEntry(0), 2);
}

TEST_F(PointerTest, EnteringHighlightsOnlyTheEntryUnderThePointer) {
    CountingGrid* grid = CountingGrid::create(3);
    // Entry 0 is highlighted before the layer enters, to show that entering replaces it.
    grid->highlightItem(0, 0, false);
    // The menu's corner sits at the window's centre (240, 160): entry 2 spans x 280 to 290.
    MenuServices::instance().lastMousePosition = director_->convertToUI(CCPoint(285, 165));
    sounds_.clear();
    // lastMousePosition is set before the layer runs, so on entering it highlights the entry under
    // the pointer silently.
    runLayer(grid);
    EXPECT_EQ(grid->cursorEntry(0), 2);
    EXPECT_FALSE(grid->list[0].menuItem->isSelected());
    EXPECT_TRUE(sounds_.empty()) << "no sound when the screen comes up";
}

// On the highlighted entry, the touch is claimed at begin but pressed only on release, once.
TEST_F(PointerTest, TapOnHighlightedEntryPressesOnRelease) {
    CountingGrid* grid = CountingGrid::create(3);
    runLayer(grid);
    grid->highlightItem(1, 0, false);
    CCTouch* touch = touchAt(over(grid, 1));
    ASSERT_TRUE(grid->ccTouchBegan(touch, nullptr));
    EXPECT_TRUE(grid->activated.empty());
    grid->ccTouchEnded(touch, nullptr);
    EXPECT_EQ(grid->activated, std::vector<int>{1});
}

// On another entry, the menu selects the item at begin, presses it on release and plays the select
// sound.
TEST_F(PointerTest, TapOnOtherEntryGoesThroughTheMenu) {
    CountingGrid* grid = CountingGrid::create(3);
    runLayer(grid);
    grid->highlightItem(1, 0, false);
    CCTouch* touch = touchAt(over(grid, 0));
    ASSERT_TRUE(grid->ccTouchBegan(touch, nullptr));
    EXPECT_TRUE(grid->list[0].menuItem->isSelected()) << "the menu selects the item";
    grid->ccTouchEnded(touch, nullptr);
    EXPECT_EQ(grid->activated, std::vector<int>{0});
    EXPECT_EQ(sounds_.back(), kSelectSound);
    // A touch outside every item is refused, and the menu's last selection
    // is unselected all the same.
    grid->list[0].menuItem->selected();
    CCTouch* outside = touchAt(CCPoint(470, 10));
    EXPECT_FALSE(grid->ccTouchBegan(outside, nullptr));
    EXPECT_FALSE(grid->list[0].menuItem->isSelected());
}

// Two frames let the pushed scene become the running one with input on. Back plays the select
// sound and turns input off at once. The pop completes on the next frame, leaving one scene.
TEST_F(PointerTest, BackPopsWithSoundAndInputOff) {
    CountingGrid* below = CountingGrid::create(1);
    runLayer(below);
    CountingGrid* top = CountingGrid::create(1);
    CCScene* scene = CCScene::create();
    scene->addChild(top);
    director_->pushScene(scene);
    frame();
    frame();
    ASSERT_TRUE(top->isInputEnabled());
    sounds_.clear();
    top->keyBackClicked();
    EXPECT_EQ(sounds_, std::vector<std::string>{kSelectSound});
    EXPECT_FALSE(top->isInputEnabled());
    frame();
    EXPECT_EQ(director_->getSceneStackSize(), 1u);
}

// The label slides from the first position to the second over a moveDuration of 0.1 s.
TEST_F(PointerTest, SpriteLabelSlidesOncePerSelection) {
    CountingGrid* grid = CountingGrid::create(0);
    runLayer(grid);
    auto* sprite = CCMenuItemSprite::create(CCSprite::create(), nullptr);
    CCLabelTTF* label = CCLabelTTF::create("Stage", "", 12);
    Tvk_MenuItemSpriteLabel* item = Tvk_MenuItemSpriteLabel::create(grid, nullptr, sprite, label);
    grid->menu()->addChild(item);
    item->setMoveDuration(0.1f);
    item->setLabelPositions(CCPoint(0, 0), CCPoint(50, 0), CCPoint(50, 0));
    item->selected();
    // The first tick starts the slide's clock; 0.05 s later the label is strictly between x 0 and
    // 50.
    frame(0.001);
    frame(0.05);
    float halfway = label->getPosition().x;
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 50);
    item->selected();  // already selected: no second slide from the start
    // 0.11 s have now passed since the single slide began, past the 0.1 s duration, so it has
    // ended at 50.
    frame(0.06);
    EXPECT_FLOAT_EQ(label->getPosition().x, 50);
}

}  // namespace
