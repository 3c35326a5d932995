#include "cocos2dx/common/menus/ScreenErrors.h"

#include <vector>

#include "cocos2dx/common/menus/BriskoCCLayer.h"
#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/MenuServices.h"
#include "platform/cocos2d/cocos2d.h"

using namespace cocos2d;

namespace menus {
namespace {

// Above every screen's own nodes and popups.
constexpr int kScreenErrorTag = 0x5E44;
constexpr int kScreenErrorZOrder = 1000;
constexpr int kScreenErrorTextTag = 1;
constexpr const char* kHowToClose = "Press Escape to close this box.";

void restoreHighlightedLooks(CCNode* root) {
    std::vector<CCNode*> nodes{root};
    while (!nodes.empty()) {
        CCNode* node = nodes.back();
        nodes.pop_back();
        if (auto* layer = dynamic_cast<KorvathCCLayerBase*>(node)) layer->restoreHighlightedLook();
        for (CCNode* child : node->getChildren()) nodes.push_back(child);
    }
}

// The box: a panel with the text, and a layer of its own that takes the
// keys, the pads, the mouse and touches while it is shown. Any of back
// (Escape, pad B, the mouse's first extra button), validate (the confirm
// key, Enter, pad A) or a click closes it and is used for nothing else.
class ScreenErrorBox : public BriskoCCLayer {
public:
    static ScreenErrorBox* create(const std::string& text) {
        auto* box = new ScreenErrorBox();
        if (!box->init(text)) {
            box->release();
            return nullptr;
        }
        box->autorelease();
        return box;
    }
    // The box being shown (main thread only); null when none is.
    static ScreenErrorBox*& current() {
        static ScreenErrorBox* box = nullptr;
        return box;
    }

    ~ScreenErrorBox() override {
        if (current() == this) current() = nullptr;
    }

    // Shows the box on `scene`, holding the input of the screens there.
    void showOn(CCScene* scene) {
        current() = this;
        scene->addChild(this, kScreenErrorZOrder, kScreenErrorTag);
        holdSceneInput();
    }

    std::string text() const { return label_ != nullptr ? label_->getString() : std::string(); }

    void close() {
        // Removing the box may free it: keep it until the screens have their
        // input back.
        retain();
        if (current() == this) current() = nullptr;
        releaseSceneInput();
        // The item whose press asked for the screen that could not open
        // still shows that press: the screens look as before it.
        if (CCNode* scene = getParent()) restoreHighlightedLooks(scene);
        if (getParent() != nullptr) removeFromParentAndCleanup(true);
        release();
    }

    void keyBackClicked() override { close(); }
    void onValidate() override { close(); }
    void ccTouchesEnded(CCSet*, CCEvent*) override { close(); }
    // The screen under the box keeps the display awake and runs the
    // callbacks; the box only draws.
    void visit() override { CCLayer::visit(); }

private:
    bool init(const std::string& text) {
        if (!BriskoCCLayer::init()) return false;
        // A button held when the box opens (the press that opened it) does
        // not close it: only a new press does.
        previousPadBits_ = ~0u;
        const CCSize win = CCDirector::sharedDirector()->getWinSize();
        const float width = win.width * 0.9f;
        const float inner = win.width * 0.86f;
        const float margin = win.height * 0.02f;
        float fontSize = win.height / 32;
        label_ = CCLabelTTF::create(text.c_str(), getDefaultFontName().c_str(), fontSize,
                                    CCSize(inner, 0), kCCTextAlignmentLeft);
        if (label_ == nullptr) return false;
        // A long list of files lowers the font until the box fits the window.
        while (label_->getContentSize().height > win.height * 0.8f && fontSize > 8) {
            fontSize -= 1;
            label_->setFontSize(fontSize);
        }
        const float height = label_->getContentSize().height + 2 * margin;
        CCLayerColor* panel = CCLayerColor::create(ccColor4B{20, 20, 20, 230}, width, height);
        if (panel == nullptr) return false;
        panel->setPosition(CCPoint((win.width - width) / 2, (win.height - height) / 2));
        label_->setAnchorPoint(CCPoint(0, 0));
        label_->setPosition(CCPoint((width - inner) / 2, margin));
        label_->setColor(ccColor3B{255, 255, 255});
        panel->addChild(label_, 1, kScreenErrorTextTag);
        addChild(panel);
        return true;
    }

    CCLabelTTF* label_ = nullptr;
};

}  // namespace

void showScreenError() {
    const std::vector<std::string> missing = missingImages();
    clearMissingImages();
    const std::string text = screenErrorText(missing);
    menuLog(text);
    CCDirector* director = CCDirector::sharedDirector();
    CCScene* scene = director->getRunningScene();
    if (scene == nullptr) return;
    // A box already shown gives its place (and the input it holds) to the new one.
    if (ScreenErrorBox* earlier = ScreenErrorBox::current()) earlier->close();
    if (CCNode* earlier = scene->getChildByTag(kScreenErrorTag)) scene->removeChild(earlier, true);
    if (ScreenErrorBox* box = ScreenErrorBox::create(text + "\n\n" + kHowToClose))
        box->showOn(scene);
}

std::string screenErrorShown() {
    ScreenErrorBox* box = ScreenErrorBox::current();
    if (box == nullptr || !CCDirector::hasSharedDirector() ||
        box->getParent() != CCDirector::sharedDirector()->getRunningScene())
        return {};
    return box->text();
}

bool closeScreenError() {
    ScreenErrorBox* box = ScreenErrorBox::current();
    if (box == nullptr) return false;
    box->close();
    return true;
}

}  // namespace menus
