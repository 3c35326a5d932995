/*
 * Finds pictures by trying the window's aspect-ratio suffixes and png before jpg, scales
 * backgrounds and splash pictures to the window, builds a menu button from up to three pictures,
 * picks the font for the stored language, and shrinks labels to fit a box. Each image loader that
 * finds nothing reports the expected resource path through noteMissingImage and returns null.
 * Width and height come from MenuServices' resolution when choosing a suffix, and from the
 * director's window size when scaling.
 */
#include "cocos2dx/common/menus/LayoutHelpers.h"

#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/menus/MissingImages.h"
#include "cocos2dx/common/shell/SettingsStore.h"

using namespace cocos2d;

namespace menus {
namespace {

// Only a dot after the last slash counts: "menus/a.b/name" has none, and "bg_empty.png" has one.
bool hasExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// A zero height gives ratio 0, which falls to the 4:3 order.
float currentAspectRatio() {
    CCSize size = MenuServices::instance().resolution();
    if (size.height == 0) return 0;
    return size.width / size.height;
}

}  // namespace

// Ratios are compared exactly, so only a width-to-height ratio equal as a float to 1.6f or
// 1.7777778f gets its own order. For example, 1280x800 gives 1.6, which tries "_16_10" first. The
// empty suffix, the bare name, is always tried last.
std::vector<const char*> aspectSuffixOrder(float ratio) {
    if (ratio == 1.6f) return {"_16_10", "_16_9", "_4_3", ""};
    if (ratio == 1.7777778f) return {"_16_9", "_16_10", "_4_3", ""};
    return {"_4_3", "_16_10", "_16_9", ""};
}

// Within one suffix the png is tried before the jpg. A file that exists but fails to load lets the
// jpg be tried.
CCSprite* loadSpriteVariant(const std::string& base, const std::string& suffix) {
    CCFileUtils* files = CCFileUtils::sharedFileUtils();
    for (const char* extension : {".png", ".jpg"}) {
        std::string name = base + suffix + extension;
        // Ask the file utilities first so a missing variant is not logged as a failure.
        if (!files->isFileExist(files->fullPathForFilename(name.c_str()))) continue;
        if (CCSprite* sprite = CCSprite::create(name.c_str())) return sprite;
    }
    return nullptr;
}

CCSprite* createSpriteForAspect(const std::string& path) {
    // Turns off the file utilities' popup notice, so the variants probed below do not raise it
    // when they are absent.
    CCFileUtils::sharedFileUtils()->setPopupNotify(false);
    // A name with an extension is loaded as given, and no aspect variants are tried.
    if (hasExtension(path)) return CCSprite::create(path.c_str());
    for (const char* suffix : aspectSuffixOrder(currentAspectRatio()))
        if (CCSprite* sprite = loadSpriteVariant(path, suffix)) return sprite;
    return nullptr;
}

// Takes the same suffix order as createSpriteForAspect. For each suffix, the png is tried before
// the jpg. The image is created with new and returned still retained. One that fails to initialise
// is released, and the search goes on.
CCImage* createImageForAspect(const std::string& base) {
    CCFileUtils* files = CCFileUtils::sharedFileUtils();
    for (const char* suffix : aspectSuffixOrder(currentAspectRatio())) {
        const std::pair<const char*, CCImage::EImageFormat> formats[] = {
            {".png", CCImage::kFmtPng}, {".jpg", CCImage::kFmtJpg}};
        for (const auto& [extension, format] : formats) {
            std::string full = files->fullPathForFilename((base + suffix + extension).c_str());
            if (!files->isFileExist(full)) continue;
            auto* image = new CCImage();
            if (image->initWithImageFile(full.c_str(), format)) return image;
            image->release();
        }
    }
    return nullptr;
}

// The resource path a player would look for: the name as asked, under
// "resources/", with ".png" when it has no extension.
std::string neededImage(const std::string& path) {
    return "resources/" + path + (hasExtension(path) ? "" : ".png");
}

// Unscaled sizes come from dividing the bounding box by the current scale. The first scale fits
// the whole picture inside the window. For example, a 2048x1024 picture in a 1024x768 window gives
// min(0.5, 0.75) = 0.5. The next two steps widen it to the window's width, or squash it vertically
// to the window's height, by the tests shown.
CCSprite* createFullScreenBackground(const std::string& name) {
    CCSprite* sprite = createSpriteForAspect("backgrounds/" + name);
    if (sprite == nullptr) {
        noteMissingImage(neededImage("backgrounds/" + name));
        return nullptr;
    }
    CCSize win = CCDirector::sharedDirector()->getWinSize();
    CCRect box = sprite->boundingBox();
    float w = box.size.width / sprite->getScaleX();
    float h = box.size.height / sprite->getScaleY();
    // A picture with no size is returned unscaled, but unpositioned.
    if (w <= 0 || h <= 0) return sprite;
    float s = std::min(win.width / w, win.height / h);
    sprite->setScale(s);
    if (win.width > sprite->boundingBox().size.width * s) sprite->setScale(win.width / w);
    if (sprite->boundingBox().size.height * s > win.height) sprite->setScaleY(win.height / h);
    sprite->setPosition(CCPoint(win.width / 2, win.height / 2));
    return sprite;
}

// A fresh sprite has scale 1, so its bounding box is the picture's size. The uniform scale keeps
// the whole splash inside the window, and it is centred.
CCSprite* createSplashImage(const std::string& name) {
    CCSprite* sprite = createSpriteForAspect("splashes/" + name);
    if (sprite == nullptr) {
        noteMissingImage(neededImage("splashes/" + name));
        return nullptr;
    }
    CCSize win = CCDirector::sharedDirector()->getWinSize();
    CCRect box = sprite->boundingBox();
    if (box.size.width > 0 && box.size.height > 0)
        sprite->setScale(std::min(win.width / box.size.width, win.height / box.size.height));
    sprite->setPosition(CCPoint(win.width / 2, win.height / 2));
    return sprite;
}

CCMenuItemSprite* initMenuItemSpriteFromName(CCMenuItemSprite* item, const std::string& name,
                                             CCObject* target, SEL_MenuHandler selector) {
    if (item == nullptr) return nullptr;
    CCNode* normal = nullptr;
    CCNode* selected = nullptr;
    CCNode* disabled = nullptr;
    // A name with an extension is a path used as given (not under "menus/"), with no roll or
    // disabled pictures.
    if (hasExtension(name)) {
        normal = CCSprite::create(name.c_str());
    } else {
        normal = createSpriteForAspect("menus/" + name);
        if (normal != nullptr) {
            // The other states are optional pictures.
            selected = createSpriteForAspect("menus/" + name + "_roll");
            disabled = createSpriteForAspect("menus/" + name + "_disabled");
        }
    }
    if (normal == nullptr) {
        noteMissingImage(neededImage(hasExtension(name) ? name : "menus/" + name));
        return nullptr;
    }
    // The optional selected and disabled pictures may be null here.
    if (!item->initWithNormalSprite(normal, selected, disabled, target, selector)) return nullptr;
    return item;
}

std::string getDefaultFontName() {
    return "fonts/Montserrat-Regular.ttf";
}

std::string getFontName() {
    int language = shell::settingsStore().getIntegerForKey("language", 0);
    // Language codes 12 and above are treated as 1, which uses the default font.
    if (language >= 12) language = 1;
    if (language == 3 || language == 4 || language == 10 || language == 11)
        return "fonts/SourceHanSans-Regular.ttf";
    return getDefaultFontName();
}

std::string getTitleFontName() {
    return getFontName();
}

// A label with a fixed box first has that box clipped to the target size. Then the font drops one
// point per pass until the bounding box fits, or the minimum is reached. For example, a 20-point
// label 300 wide in a 250-wide box is retried at 19, 18 and so on.
void fitLabel(CCLabelTTF* label, float maxWidth, float maxHeight, float scaleX, float scaleY) {
    if (label == nullptr) return;
    float boxWidth = maxWidth * scaleX;
    float boxHeight = maxHeight * scaleY;
    CCSize dimensions = label->getDimensions();
    if (dimensions.width != 0 || dimensions.height != 0) {
        float factor = CCDirector::sharedDirector()->getContentScaleFactor();
        CCSize fixed(std::min(dimensions.width / factor, boxWidth),
                     std::min(dimensions.height / factor, boxHeight));
        label->setDimensions(fixed);
    }
    while (label->getFontSize() > kMinimumFontSize) {
        CCRect box = label->boundingBox();
        if (box.size.width <= boxWidth && box.size.height <= boxHeight) break;
        label->setFontSize(std::max(kMinimumFontSize, label->getFontSize() - 1));
    }
}

}  // namespace menus
