/*
 * Turns raw input into this layer's navigation callbacks and keeps each layer's input
 * registrations in step. Keyboard key-ups go through onKeyboardKey, which matches them against
 * every player's keyboard bindings. Joysticks are polled on a schedule: hats, the first two axes
 * and bound buttons are folded into one pad word, and its newly set bits reach onPadButtons.
 * setInputEnabled switches keyboard, touch, keypad, joystick and mouse together. When another
 * layer holds the scene's input, the request is only recorded there and replayed later by
 * releaseSceneInput. While drawing, the layer also wakes the display and runs Steam callbacks, and
 * it tracks navigation nodes and builds labels and backgrounds.
 */
#include "cocos2dx/common/menus/BriskoCCLayer.h"

#include <vector>

#include <SDL.h>

#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/MenuItems.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"

using namespace cocos2d;

namespace menus {
namespace {

// Axis values are scaled by 0.1 and must then exceed 1000 either way.
constexpr double kAxisScale = 0.1;
// A raw axis reading therefore has to go past 10000 in either direction: 12000 scales to 1200 and
// counts, while 9000 scales to 900 and does not.
constexpr double kAxisThreshold = 1000.0;

// The scene (the topmost node) a node is in.
CCNode* rootOf(CCNode* node) {
    while (node != nullptr && node->getParent() != nullptr) node = node->getParent();
    return node;
}

// Only single-direction hat values give a bit. A combined value such as 3 (1 and 2 together) falls
// to the default and adds nothing, so a diagonal on a hat does not move the cursor.
uint32_t hatBits(int32_t hat) {
    switch (hat) {
        case 1:
            return shell::pad_up;
        case 2:
            return shell::pad_right;
        case 4:
            return shell::pad_down;
        case 8:
            return shell::pad_left;
        default:
            return 0;  // diagonals and centre
    }
}

}  // namespace

// The wake clock starts when the layer is built, so the first wake-up comes one interval after
// construction.
BriskoCCLayer::BriskoCCLayer() : lastWakeTime_(MenuServices::instance().seconds()) {}

// The scheduler keeps every scheduled target alive, so nothing is scheduled
// for a layer that is being destroyed.
BriskoCCLayer::~BriskoCCLayer() {
    // Each held layer was retained once, when it was first recorded, so exactly those references
    // are released here. The holder slot is cleared so that no later request is routed to a
    // destroyed layer.
    if (inputHolder() == this) inputHolder() = nullptr;
    for (auto& [layer, wanted] : heldInput_) layer->release();
    MenuServices& services = MenuServices::instance();
    if (services.mouseDelegate == this) services.mouseDelegate = nullptr;
    // The keyboard dispatcher is reached only while a director exists, so a layer can still be
    // destroyed after the director is gone.
    if (CCDirector::hasSharedDirector())
        CCDirector::sharedDirector()->getKeyboardDispatcher()->removeDelegate(this);
    navigationNodes_.clear();
    closeJoysticks();
}

bool BriskoCCLayer::init() {
    if (!CCLayer::init()) return false;
    setKeypadEnabled(true);
    return true;
}

// A null key gives an empty string without touching the strings table.
std::string BriskoCCLayer::text(const char* key) {
    return key ? shell::StringsLoader::instance().getString(key) : std::string();
}

// When another layer holds this one's input, the request is recorded there. holdsInputOf returns
// true for on, so the layer stays off, and false for off, so switching off still goes ahead. A
// keyboard-only layer switches just its keyboard.
void BriskoCCLayer::setInputEnabled(bool on) {
    if (BriskoCCLayer* holder = inputHolder();
        holder != nullptr && holder != this && holder->holdsInputOf(this, on))
        return;
    if (on == inputEnabled_) return;
    inputEnabled_ = on;
    setKeyboardEnabled(on);
    if (!keyboardOnly_) {
        setTouchEnabled(on);
        setKeypadEnabled(on);
        setJoystickEnabled(on);
        setMouseEnabled(on);
    }
}

// A function-local static shared by every layer, so there is one holder for the whole process.
BriskoCCLayer*& BriskoCCLayer::inputHolder() {
    static BriskoCCLayer* holder = nullptr;
    return holder;
}

// Refuses this layer itself, and refuses any layer while the holder is not running or is in
// another scene. A layer is retained only on its first entry, so repeated requests keep one
// reference, and the latest request overwrites the stored wish.
bool BriskoCCLayer::holdsInputOf(BriskoCCLayer* layer, bool on) {
    if (layer == this || !isRunning() || rootOf(layer) != rootOf(this)) return false;
    if (heldInput_.find(layer) == heldInput_.end()) layer->retain();
    heldInput_[layer] = on;
    return on;
}

// Any earlier holder gives its layers back first. The holder is set before the walk, so
// setInputEnabled(false) passes through holdsInputOf with false, which records the layer and lets
// it switch off; the next call then records it as wanting its input on.
void BriskoCCLayer::holdSceneInput() {
    if (BriskoCCLayer* earlier = inputHolder(); earlier != nullptr && earlier != this)
        earlier->releaseSceneInput();
    inputHolder() = this;
    // A depth-first walk of the whole scene, using an explicit stack and starting at the root.
    std::vector<CCNode*> nodes{rootOf(this)};
    while (!nodes.empty()) {
        CCNode* node = nodes.back();
        nodes.pop_back();
        if (auto* layer = dynamic_cast<BriskoCCLayer*>(node);
            layer != nullptr && layer != this && layer->isInputEnabled()) {
            layer->setInputEnabled(false);
            holdsInputOf(layer, true);
        }
        for (CCNode* child : node->getChildren()) nodes.push_back(child);
    }
}

// The slot is cleared before anything is re-enabled, so the setInputEnabled(true) calls below are
// not intercepted again. The map is swapped into a local first, which leaves heldInput_ empty
// while release() may destroy layers. A layer that has stopped running gets no input back but is
// still released.
void BriskoCCLayer::releaseSceneInput() {
    if (inputHolder() == this) inputHolder() = nullptr;
    std::map<BriskoCCLayer*, bool> held;
    held.swap(heldInput_);
    for (auto& [layer, wanted] : held) {
        if (wanted && layer->isRunning()) layer->setInputEnabled(true);
        layer->release();
    }
}

// Input comes on only once the entry transition has finished.
void BriskoCCLayer::onEnterTransitionDidFinish() {
    CCLayer::onEnterTransitionDidFinish();
    if (!inputEnabled_) setInputEnabled(true);
}

void BriskoCCLayer::onExit() {
    // Input is switched off before the base exit runs, while the layer still counts as running, so
    // the dispatcher and the delegate slots are actually detached.
    if (inputEnabled_) setInputEnabled(false);
    CCLayer::onExit();
}

// The wanted state is stored even when the layer is not running, but the layer registers with the
// keyboard dispatcher only while it runs.
void BriskoCCLayer::setKeyboardEnabled(bool on) {
    if (on == keyboardEnabled_) return;
    keyboardEnabled_ = on;
    if (!isRunning()) return;
    CCKeyboardDispatcher* keyboard = CCDirector::sharedDirector()->getKeyboardDispatcher();
    if (on)
        keyboard->addDelegate(this);
    else
        keyboard->removeDelegate(this);
}

void BriskoCCLayer::setMouseEnabled(bool on) {
    // Unlike the keyboard, nothing is stored while the layer is not running, so a later call made
    // on a running layer still acts.
    if (on == mouseEnabled_ || !isRunning()) return;
    mouseEnabled_ = on;
    MenuServices& services = MenuServices::instance();
    if (on)
        services.mouseDelegate = this;
    else if (services.mouseDelegate == this)
        services.mouseDelegate = nullptr;
}

void BriskoCCLayer::setJoystickEnabled(bool on) {
    // When on, the poll is scheduled at an interval of 0.0001 seconds and the refresh every
    // second. Turning off closes the joysticks and stops both.
    if (on == joystickEnabled_ || !isRunning()) return;
    joystickEnabled_ = on;
    if (on) {
        openJoysticks();
        schedule(schedule_selector(BriskoCCLayer::pollJoysticks), 0.0001f);
        schedule(schedule_selector(BriskoCCLayer::refreshJoysticksTick), 1.0f);
    } else {
        closeJoysticks();
        unschedule(schedule_selector(BriskoCCLayer::pollJoysticks));
        unschedule(schedule_selector(BriskoCCLayer::refreshJoysticksTick));
    }
}

void BriskoCCLayer::pollJoysticks(float) {
    for (int index : pollEvents()) pollJoystick(index);
}

void BriskoCCLayer::refreshJoysticksTick(float) {
    refreshJoysticks();
}

void BriskoCCLayer::pollJoystick(int index) {
    // The index must name a joystick that SDL still reports and that is present in the joystick
    // table.
    if (index < 0 || index >= SDL_NumJoysticks() || index >= static_cast<int>(joysticks().size()))
        return;
    auto found = joysticks().find(index);
    if (found == joysticks().end()) return;
    const shell::JoystickRecord& stick = found->second;

    // Builds one word of pad bits from the hats, the first two axes and the bound buttons.
    uint32_t word = 0;
    for (int32_t hat : stick.hats) word |= hatBits(hat);
    for (size_t axis = 0; axis < stick.axes.size() && axis < 2; ++axis) {
        double value = stick.axes[axis] * kAxisScale;
        if (axis == 0) {
            if (value > kAxisThreshold) word |= shell::pad_right;
            if (value < -kAxisThreshold) word |= shell::pad_left;
        } else {
            if (value > kAxisThreshold) word |= shell::pad_down;
            if (value < -kAxisThreshold) word |= shell::pad_up;
        }
    }

    shell::ISettingsStore& settings = shell::settingsStore();
    int players = settings.getIntegerForKey("nb_simultaneous_players", 1);
    int player = 0;
    // With one player, every joystick belongs to player 0. With two or more players, only the
    // first two are matched, and a joystick assigned to neither is ignored. Example: with two
    // players and no joystickID stored, joystick 1 goes to player index 1.
    if (players >= 2) {
        player = -1;
        for (int p = 0; p < players && p < 2; ++p) {
            // A player whose joystick was never assigned owns the joystick of
            // its own number, as after the key configuration's reset.
            int id =
                settings.getIntegerForKey(shell::playerSettingKey(p + 1, "joystickID").c_str(), p);
            if (id == index) {
                player = p;
                break;
            }
        }
        if (player < 0) return;
    }

    // Bindings map a pad bit to a button number. A button counts only when its number is below
    // both the reported count and the size of the state array.
    for (const auto& [bit, button] :
         shell::KeyBindings::instance().getBindings(player, shell::kDevicePad)) {
        if (button >= 0 && button < stick.buttonCount &&
            button < static_cast<int>(stick.buttons.size()) && stick.buttons[button])
            word |= bit;
    }

    currentPlayer_ = player;
    // Edge detection: only bits that were clear on the previous poll are reported, once per press.
    // A previous word of 0101 and a new word of 0110 give 0010. A held button adds nothing more,
    // and releases are not reported.
    uint32_t pressed = word & ~previousPadBits_;
    if (pressed) onPadButtonsUp(pressed);
    previousPadBits_ = word;
}

void BriskoCCLayer::onPadButtons(uint32_t bits, int message) {
    // Only release messages act, and only for the first bit in this order. If up and validate
    // arrive together, only onUp runs.
    if (message != kMessageKeyUp) return;
    if (bits & shell::pad_up) return onUp();
    if (bits & shell::pad_down) return onDown();
    if (bits & shell::pad_left) return onLeft();
    if (bits & shell::pad_right) return onRight();
    if (bits & shell::btn_a) return onValidate();
    if (bits & shell::btn_b) return keyBackClicked();
    if (bits & shell::btn_lb) return onPreviousPage();
    if (bits & shell::btn_rb) return onNextPage();
    if (bits & shell::btn_start) return onStart();
}

// Players are tried in order. For each one, its bound keys for the five actions come first, then
// its extra validate key, before the next player is tried. A binding of 0 counts as unbound.
// currentPlayer_ stays -1 when only validatesAsWell matched, and nothing acts when there are no
// players.
void BriskoCCLayer::onKeyboardKey(int virtualKey, int message) {
    if (message != kMessageKeyUp) return;
    int players = shell::settingsStore().getIntegerForKey("nb_simultaneous_players", 1);
    currentPlayer_ = -1;
    if (players <= 0) return;
    const std::pair<uint32_t, void (BriskoCCLayer::*)()> actions[] = {
        {shell::pad_up, &BriskoCCLayer::onUp},      {shell::pad_down, &BriskoCCLayer::onDown},
        {shell::pad_left, &BriskoCCLayer::onLeft},  {shell::pad_right, &BriskoCCLayer::onRight},
        {shell::btn_c, &BriskoCCLayer::onValidate},
    };
    for (int p = 0; p < players; ++p) {
        shell::KeyBindings::BitMap bindings =
            shell::KeyBindings::instance().getBindings(p, shell::kDeviceKeyboard);
        for (const auto& [bit, action] : actions) {
            auto found = bindings.find(bit);
            if (found != bindings.end() && found->second != 0 && found->second == virtualKey) {
                currentPlayer_ = p;
                (this->*action)();
                return;
            }
        }
        if (validatesAsWell(virtualKey, p)) {
            onValidate();
            return;
        }
    }
}

void BriskoCCLayer::onMouseButtonsDown(unsigned int buttons) {
    if (buttons & kMouseExtraButton1) keyBackClicked();
}

// Runs on every draw. The display is woken each time more than 50 whole seconds have passed since
// the last wake-up.
void BriskoCCLayer::visit() {
    MenuServices& services = MenuServices::instance();
    long long now = services.seconds();
    if (now - lastWakeTime_ > kWakeIntervalSeconds) {
        services.wakeDisplay();
        lastWakeTime_ = now;
    }
    if (services.steamStarted()) services.runSteamCallbacks();
    CCLayer::visit();
}

void BriskoCCLayer::addNavigationNode(const NavigationNode& record, bool focus) {
    // A second record for the same node replaces the first, and null nodes are ignored. Focus
    // moves only when it is asked for and the node is registered.
    if (record.node == nullptr) return;
    navigationNodes_[record.node] = record;
    if (focus) focusNode(record.node);
}

void BriskoCCLayer::removeNavigationNode(CCNode* node) {
    navigationNodes_.erase(node);
    // Removing the focused node leaves no node focused.
    if (focusedNode_ == node) focusedNode_ = nullptr;
}

bool BriskoCCLayer::focusNode(CCNode* node) {
    if (navigationNodes_.find(node) == navigationNodes_.end()) return false;
    focusedNode_ = node;
    return true;
}

void BriskoCCLayer::moveFocus(CCNode* from, CCNode* to) {
    // Focus moves only when from is the focused node, and stays put when to is not registered.
    if (from == focusedNode_) focusNode(to);
}

CCLabelTTF* BriskoCCLayer::createLabel(const char* key) {
    return createTextLabel(text(key));
}

CCLabelTTF* BriskoCCLayer::createTextLabel(const std::string& value) {
    // The flag is shared by every layer. Only the first label in the process that is created
    // successfully starts at size 1 and is then resized. A failed creation leaves the flag set, so
    // the next call tries this path again.
    static bool firstLabel = true;
    CCLabelTTF* label = nullptr;
    if (firstLabel) {
        label = CCLabelTTF::create(value.c_str(), fontName_.c_str(), 1);
        if (label) {
            label->setFontSize(static_cast<float>(fontSize_));
            firstLabel = false;
        }
    } else {
        label = CCLabelTTF::create(value.c_str(), fontName_.c_str(), static_cast<float>(fontSize_));
    }
    return label;
}

void BriskoCCLayer::setScreenBackground(const char* fileName) {
    CCSprite* background = createFullScreenBackground(fileName ? fileName : "");
    backgroundNode_ = background;
    // The game layer is looked up by its tag even when the background is missing.
    gameLayer_ = getChildByTag(kGameLayerTag);
    if (background == nullptr) {
        menuLog(std::string("background not found: ") + (fileName ? fileName : ""));
        return;
    }
    addChild(background, 0);
    CCRect box = background->boundingBox();
    // Dividing by the scale stores the unscaled size: a bounding box 2048 wide at scale 2 gives
    // 1024.
    backgroundWidth_ = box.size.width / background->getScaleX();
    backgroundHeight_ = box.size.height / background->getScaleY();
}

CCMenuItemSprite* BriskoCCLayer::initMenuButtonWithCaption(SEL_MenuHandler selector,
                                                           CCMenuItemSprite* item,
                                                           const char* imageName,
                                                           const char* captionKey) {
    // Returns null, adding nothing, when the item's image cannot be set up. Otherwise the caption
    // from the strings table is centred on the item under kCaptionTag, where it can be found
    // again.
    if (initMenuItemSpriteFromName(item, imageName ? imageName : "", this, selector) == nullptr)
        return nullptr;
    std::string value = text(captionKey);
    CCLabelTTF* label =
        CCLabelTTF::create(value.c_str(), fontName_.c_str(), static_cast<float>(fontSize_));
    if (label) {
        item->addChild(label, 0, kCaptionTag);
        label->setPosition(
            CCPoint(item->getContentSize().width / 2, item->getContentSize().height / 2));
    }
    return item;
}

}  // namespace menus
