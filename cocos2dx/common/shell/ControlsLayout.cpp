/*
 * Reads a controls layout file, attaches textures and scales item rectangles to the screen. load
 * reads the file, parse fills items_, then loadTextures assigns each state a texture from the
 * process-wide cache keyed by image file name. releaseTextures releases and forgets the cache
 * entries of this layout's states and clears the loaded flag, so a later loadTextures reloads
 * them. fitToScreen rewrites each item's layout from reference to screen coordinates and copies
 * the result into fitted.
 */
#include "cocos2dx/common/shell/ControlsLayout.h"

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/shell/GameLog.h"
#include "platform/cocos2d/cocos2d.h"
#include "platform/files/WholeFile.h"

namespace shell {

namespace {

// Created on first use; entries may be null, recording an image that failed to load so it is not
// retried until released.
std::map<std::string, cocos2d::CCTexture2D*>& textureCache() {
    static std::map<std::string, cocos2d::CCTexture2D*> cache;
    return cache;
}

}  // namespace

cocos2d::CCTexture2D* ControlsLayout::cachedTexture(const std::string& imageFile) {
    auto& cache = textureCache();
    auto it = cache.find(imageFile);
    if (it != cache.end()) return it->second;
    cocos2d::CCTexture2D* texture = nullptr;
    // An empty file name caches and returns null without touching the file system.
    if (!imageFile.empty()) {
        const std::string path =
            cocos2d::CCFileUtils::sharedFileUtils()->fullPathForFilename(imageFile.c_str());
        cocos2d::CCImage image;
        if (image.initWithImageFile(path.c_str())) {
            texture = new cocos2d::CCTexture2D();
            if (!texture->initWithImage(&image)) {
                texture->release();
                texture = nullptr;
            }
        }
    }
    cache[imageFile] = texture;
    return texture;
}

bool ControlsLayout::isCached(const std::string& imageFile) {
    return textureCache().count(imageFile) != 0;
}

bool ControlsLayout::load(const std::string& fileName, bool fromWritable) {
    const std::string path = fromWritable ? emu::writablePath(fileName.c_str()) : fileName;
    std::string bytes;
    std::string why;
    switch (files::readWholeFile(path, bytes, &why)) {
        case files::ReadStatus::kMissing:
            return false;
        case files::ReadStatus::kUnreadable:
            logWarning("Controls layout: " + path + " cannot be read (" + why + ")");
            return false;
        case files::ReadStatus::kRead:
            break;
    }
    // Textures are loaded even when parsing fails, so items read before the error still get them.
    const bool ok = parse(bytes.data(), bytes.size());
    loadTextures();
    return ok;
}

void ControlsLayout::loadTextures() {
    // Does nothing while the flag is set; releaseTextures clears it.
    if (texturesLoaded_) return;
    for (auto& [name, item] : items_) {
        for (auto& [stateName, state] : item.states) state.texture = cachedTexture(state.imageFile);
    }
    texturesLoaded_ = true;
}

void ControlsLayout::releaseTextures() {
    auto& cache = textureCache();
    for (auto& [name, item] : items_) {
        for (auto& [stateName, state] : item.states) {
            auto it = cache.find(state.imageFile);
            // When several states share one image file, the first one found releases and erases
            // the entry and later ones find nothing, so each texture is released once.
            if (it != cache.end()) {
                if (it->second != nullptr) it->second->release();
                cache.erase(it);
            }
            state.texture = nullptr;
        }
    }
    texturesLoaded_ = false;
}

ControlsRect ControlsLayout::getDpadPosition() const {
    auto it = items_.find("dpad");
    return it == items_.end() ? ControlsRect() : it->second.layout;
}

void ControlsLayout::fitToScreen(int A, int B, int C, int D, float s) {
    // Guards the divisions below against a zero or negative reference size.
    if (A <= 0 || B <= 0) return;
    float windowWidth = static_cast<float>(C);
    if (cocos2d::CCDirector::hasSharedDirector())
        windowWidth = cocos2d::CCDirector::sharedDirector()->getWinSize().width;
    for (auto& [name, item] : items_) {
        ControlsRect& r = item.layout;
        int x = C * r.x / A;
        int y = D * r.y / B;
        int width = C * r.width / A;
        int height = D * r.height / B;
        // Unequal sides are averaged into a square: 120 x 100 becomes 110 x 110.
        if (width != height) width = height = (width + height) / 2;
        // The edge scale pulls each item toward its nearer edge. With reference 480 x 320, screen
        // 960 x 640, s = 0.8 and rect (400, 20, 60, 50): scaled to (800, 40, 120, 100), squared to
        // 110, then x = 960 - int(160 * 0.8) = 832, y = int(40 * 0.8) = 32, size 88, giving (832,
        // 32, 88, 88).
        x = x > C / 2 ? C - static_cast<int>((C - x) * s) : static_cast<int>(x * s);
        y = y > D / 2 ? D - static_cast<int>((D - y) * s) : static_cast<int>(y * s);
        width = static_cast<int>(width * s);
        height = static_cast<int>(height * s);
        // Keeps a 4-pixel margin on every side; the right and bottom clamps come last, so an item
        // wider than the screen ends up with x below 4.
        if (x < 4) x = 4;
        if (y < 4) y = 4;
        if (x + width > C - 4) x = C - width - 4;
        if (y + height > D - 4) y = D - height - 4;
        // The "load" item is centred on the director's window width, or on C when no director
        // exists.
        if (name == "load") x = static_cast<int>(windowWidth / 2 - width / 2);
        r = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(width),
             static_cast<int16_t>(height)};
        item.fitted = r;
    }
}

}  // namespace shell
