#include "cocos2dx/common/menus/ScreenErrors.h"

#include <algorithm>
#include <cstdio>

#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/MenuServices.h"
#include "platform/cocos2d/cocos2d.h"

using namespace cocos2d;

namespace menus {
namespace {

// Above every screen's own nodes and popups.
constexpr int kScreenErrorTag = 0x5E44;
constexpr int kScreenErrorZOrder = 1000;
// The box names at most this many files.
constexpr std::size_t kNamedFiles = 6;

std::vector<std::string>& noted() {
    static std::vector<std::string> files;
    return files;
}

}  // namespace

void noteMissingImage(const std::string& resourcePath) {
    std::vector<std::string>& files = noted();
    if (std::find(files.begin(), files.end(), resourcePath) != files.end()) return;
    // Bounded: a screen needs a few dozen images at most.
    if (files.size() < 64) files.push_back(resourcePath);
}

std::vector<std::string> missingImages() {
    return noted();
}

void clearMissingImages() {
    noted().clear();
}

std::string screenErrorText(const std::vector<std::string>& missing) {
    std::string text = "This screen cannot be opened";
    if (missing.empty()) {
        text += " (the reason is in the game's log).";
    } else {
        text += ": ";
        text += missing.size() == 1 ? "this image is missing:" : "these images are missing:";
        for (std::size_t i = 0; i < missing.size() && i < kNamedFiles; ++i)
            text += "\n" + missing[i];
        if (missing.size() > kNamedFiles)
            text += "\nand " + std::to_string(missing.size() - kNamedFiles) + " more";
        text +=
            "\ntd-reskit writes the placeholder images (scripts/run.sh runs it), keeping the "
            "files already there.";
    }
    return text;
}

void showScreenError() {
    const std::vector<std::string> missing = missingImages();
    clearMissingImages();
    const std::string text = screenErrorText(missing);
    menuLog(text);
    CCDirector* director = CCDirector::sharedDirector();
    CCScene* scene = director->getRunningScene();
    if (scene == nullptr) return;
    if (CCNode* earlier = scene->getChildByTag(kScreenErrorTag)) scene->removeChild(earlier, true);
    const CCSize win = director->getWinSize();
    CCLayerColor* box =
        CCLayerColor::create(ccColor4B{20, 20, 20, 230}, win.width * 0.9f, win.height * 0.4f);
    if (box == nullptr) return;
    box->setPosition(CCPoint(win.width * 0.05f, win.height * 0.3f));
    const CCSize inside(win.width * 0.86f, win.height * 0.36f);
    CCLabelTTF* label =
        CCLabelTTF::create(text.c_str(), getDefaultFontName().c_str(), win.height / 32, inside,
                           kCCTextAlignmentLeft, kCCVerticalTextAlignmentCenter);
    if (label != nullptr) {
        label->setAnchorPoint(CCPoint(0, 0));
        label->setPosition(CCPoint(win.width * 0.02f, win.height * 0.02f));
        label->setColor(ccColor3B{255, 255, 255});
        box->addChild(label, 1, 1);
    }
    scene->addChild(box, kScreenErrorZOrder, kScreenErrorTag);
}

std::string screenErrorShown() {
    if (!CCDirector::hasSharedDirector()) return {};
    CCScene* scene = CCDirector::sharedDirector()->getRunningScene();
    CCNode* box = scene != nullptr ? scene->getChildByTag(kScreenErrorTag) : nullptr;
    auto* label = box != nullptr ? dynamic_cast<CCLabelTTF*>(box->getChildByTag(1)) : nullptr;
    return label != nullptr ? label->getString() : std::string();
}

}  // namespace menus
