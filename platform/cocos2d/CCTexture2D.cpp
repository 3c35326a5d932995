/*
 * Wraps a texture object that lives in the director's renderer, with name_ as the renderer's id
 * for it. The renderer pointer and the serial recorded at upload let liveRenderer skip every
 * renderer call once that renderer is gone. initWithData checks format and size, then uploads;
 * images and rendered strings are turned into RGBA data and go through it. The texture cache is a
 * global created on first use that maps resolved file paths to textures and holds one reference to
 * each.
 */
#include "platform/cocos2d/CCTexture2D.h"

#include <vector>

#include "platform/cocos2d/CCDirector.h"
#include "platform/cocos2d/CCFileUtils.h"
#include "platform/cocos2d/CCImage.h"
#include "platform/cocos2d/CCTextureCache.h"

namespace cocos2d {

namespace {
// Only its zero case is used here: formats other than RGBA8888 and RGB565 are refused.
std::size_t bytesPerPixel(CCTexture2DPixelFormat format) {
    switch (format) {
        case kCCTexture2DPixelFormat_RGBA8888:
            return 4;
        case kCCTexture2DPixelFormat_RGB565:
            return 2;
        default:
            return 0;
    }
}

CCTextureCache* sharedCache = nullptr;
}  // namespace

CCTexture2D::~CCTexture2D() {
    if (CCRenderer* renderer = liveRenderer()) renderer->deleteTexture(name_);
}

CCRenderer* CCTexture2D::liveRenderer() const {
    // Deleting, updating and filtering all go through this, so a texture that outlives its
    // renderer never calls into it.
    if (name_ && renderer_ && CCRenderer::isLive(renderer_, rendererSerial_)) return renderer_;
    return nullptr;
}

bool CCTexture2D::initWithData(const void* data, CCTexture2DPixelFormat pixelFormat,
                               unsigned int pixelsWide, unsigned int pixelsHigh,
                               const CCSize& contentSize) {
    if (bytesPerPixel(pixelFormat) == 0) {
        CCLog("cocos2d: CCTexture2D: pixel format %d is not supported", pixelFormat);
        return false;
    }
    // Each side must be between 1 and 8192 pixels.
    if (pixelsWide == 0 || pixelsHigh == 0 || pixelsWide > 8192 || pixelsHigh > 8192) {
        CCLog("cocos2d: CCTexture2D: invalid size %ux%u", pixelsWide, pixelsHigh);
        return false;
    }
    CCRenderer* renderer = CCDirector::sharedDirector()->getRenderer();
    // Re-initialising replaces the old texture, which is deleted on its own renderer if that
    // renderer is still live.
    if (CCRenderer* previous = liveRenderer()) previous->deleteTexture(name_);
    renderer_ = renderer;
    rendererSerial_ = renderer->serial();
    name_ = renderer->createTexture(static_cast<int>(pixelsWide), static_cast<int>(pixelsHigh),
                                    pixelFormat, data, antiAlias_);
    pixelsWide_ = pixelsWide;
    pixelsHigh_ = pixelsHigh;
    pixelFormat_ = pixelFormat;
    contentSizeInPixels_ = contentSize;
    // The fraction of the texture the content covers: content 100 pixels wide in a 128-pixel
    // texture gives 0.78125.
    maxS_ = contentSize.width / static_cast<float>(pixelsWide);
    maxT_ = contentSize.height / static_cast<float>(pixelsHigh);
    // The fields are set even when createTexture returns 0; the caller then sees false.
    return name_ != 0;
}

bool CCTexture2D::initWithImage(CCImage* image) {
    if (!image || !image->getData()) {
        CCLog("cocos2d: CCTexture2D: no image");
        return false;
    }
    // Image data is taken as RGBA8888, and the content covers the whole image.
    return initWithData(image->getData(), kCCTexture2DPixelFormat_RGBA8888, image->getWidth(),
                        image->getHeight(), CCSize(image->getWidth(), image->getHeight()));
}

bool CCTexture2D::initWithString(const char* text, const char* fontName, float fontSize) {
    return initWithString(text, fontName, fontSize, CCSizeZero, kCCTextAlignmentCenter,
                          kCCVerticalTextAlignmentTop);
}

bool CCTexture2D::initWithString(const char* text, const char* fontName, float fontSize,
                                 const CCSize& dimensions, CCTextAlignment hAlignment,
                                 CCVerticalTextAlignment vAlignment) {
    if (!text) return false;
    static const int horizontal[] = {1, 3, 2};  // left, centre, right
    static const int vertical[] = {1, 3, 2};    // top, centre, bottom
    // The vertical code goes in the high nibble and the horizontal code in the low one: centre and
    // centre give (3 << 4) | 3 = 0x33.
    const int align = (vertical[vAlignment] << 4) | horizontal[hAlignment];
    CCImage* image = new CCImage();
    // The font size is rounded, so 12.6 becomes 13; initWithImage runs only when the image was
    // built.
    const bool ok = image->initWithString(text, static_cast<int>(dimensions.width),
                                          static_cast<int>(dimensions.height),
                                          static_cast<CCImage::ETextAlign>(align), fontName,
                                          static_cast<int>(fontSize + 0.5f)) &&
                    initWithImage(image);
    // Released on both paths.
    image->release();
    return ok;
}

void CCTexture2D::updateWithData(const void* data, int offsetX, int offsetY, int width,
                                 int height) {
    // The region must lie inside the texture: on a texture 128 pixels wide, offsetX 100 with width
    // 40 reaches 140, and the call is ignored.
    if (!name_ || !data || offsetX < 0 || offsetY < 0 || width <= 0 || height <= 0 ||
        static_cast<unsigned int>(offsetX + width) > pixelsWide_ ||
        static_cast<unsigned int>(offsetY + height) > pixelsHigh_)
        return;
    if (!liveRenderer()) return;
    renderer_->updateTexture(name_, offsetX, offsetY, width, height, pixelFormat_, data);
}

CCSize CCTexture2D::getContentSize() const {
    const float scale = CCDirector::sharedDirector()->getContentScaleFactor();
    // Content size in points.
    return CCSize(contentSizeInPixels_.width / scale, contentSizeInPixels_.height / scale);
}

void CCTexture2D::setAntiAliasTexParameters() {
    // Stored so the next createTexture uses it, and applied now when the texture is live.
    antiAlias_ = true;
    if (CCRenderer* renderer = liveRenderer()) renderer->setTextureFilter(name_, true);
}

void CCTexture2D::setAliasTexParameters() {
    antiAlias_ = false;
    if (CCRenderer* renderer = liveRenderer()) renderer->setTextureFilter(name_, false);
}

// CCTextureCache

CCTextureCache* CCTextureCache::sharedTextureCache() {
    // Created on first use.
    if (!sharedCache) sharedCache = new CCTextureCache();
    return sharedCache;
}

void CCTextureCache::purgeSharedTextureCache() {
    CCTextureCache* cache = sharedCache;
    // Cleared before release, so a later call builds a new cache rather than returning the one
    // being destroyed.
    sharedCache = nullptr;
    CC_SAFE_RELEASE(cache);
}

CCTextureCache::~CCTextureCache() {
    removeAllTextures();
}

CCTexture2D* CCTextureCache::addImage(const char* path) {
    if (!path || !*path) return nullptr;
    const std::string fullPath = CCFileUtils::sharedFileUtils()->fullPathForFilename(path);
    // A cached texture is returned without an extra reference for the caller.
    if (auto it = textures_.find(fullPath); it != textures_.end()) return it->second;
    CCImage* image = new CCImage();
    CCTexture2D* texture = nullptr;
    if (image->initWithImageFile(fullPath.c_str())) {
        texture = new CCTexture2D();
        if (texture->initWithImage(image)) {
            // The cache keeps the reference from new.
            textures_[fullPath] = texture;
        } else {
            texture->release();
            texture = nullptr;
        }
    }
    image->release();
    // Logs the path as given, not the resolved one.
    if (!texture) CCLog("cocos2d: CCTextureCache: couldn't add image %s", path);
    return texture;
}

CCTexture2D* CCTextureCache::textureForKey(const char* key) {
    if (!key) return nullptr;
    auto it = textures_.find(CCFileUtils::sharedFileUtils()->fullPathForFilename(key));
    // Falls back to the key exactly as given.
    if (it == textures_.end()) it = textures_.find(key);
    return it == textures_.end() ? nullptr : it->second;
}

void CCTextureCache::removeTexture(CCTexture2D* texture) {
    for (auto it = textures_.begin(); it != textures_.end();) {
        // Every entry pointing at the texture is dropped, each releasing one reference.
        if (it->second == texture) {
            it->second->release();
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

void CCTextureCache::removeTextureForKey(const char* key) {
    if (CCTexture2D* texture = textureForKey(key)) removeTexture(texture);
}

void CCTextureCache::removeUnusedTextures() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        // A count of 1 means only the cache still holds the texture.
        if (it->second->retainCount() == 1) {
            it->second->release();
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

void CCTextureCache::removeAllTextures() {
    for (auto& entry : textures_) entry.second->release();
    textures_.clear();
}

}  // namespace cocos2d
