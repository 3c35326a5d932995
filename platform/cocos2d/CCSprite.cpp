/*
 * Builds textured quads for sprites and text labels. Each factory allocates an object, runs the
 * matching init, and either autoreleases the result or releases it and returns null. A sprite owns
 * one reference to its texture and keeps a rectangle of it in points. setTextureRect also sets the
 * content size, and draw maps that rectangle to texture coordinates in pixels, applies flips,
 * colour and the current transform, and hands one quad to the director's renderer. CCLabelTTF
 * keeps its text and font settings; each setter that changes one re-renders the text to a bitmap,
 * wraps it in a new texture and resizes the sprite to match.
 */
#include "platform/cocos2d/CCSprite.h"

#include <algorithm>

#include "platform/cocos2d/CCDirector.h"
#include "platform/cocos2d/CCFileUtils.h"
#include "platform/cocos2d/CCImage.h"
#include "platform/cocos2d/CCTexture2D.h"
#include "platform/cocos2d/CCTextureCache.h"

namespace cocos2d {

CCSprite::~CCSprite() {
    // Drops the reference taken in setTexture; the macro skips null.
    CC_SAFE_RELEASE(texture_);
}

CCSprite* CCSprite::create() {
    auto* sprite = new CCSprite();
    if (sprite->init()) {
        sprite->autorelease();
        return sprite;
    }
    // new gives the sprite its first reference; releasing it on failure frees the sprite instead
    // of leaking it.
    sprite->release();
    return nullptr;
}

CCSprite* CCSprite::create(const char* fileName) {
    auto* sprite = new CCSprite();
    if (sprite->initWithFile(fileName)) {
        sprite->autorelease();
        return sprite;
    }
    sprite->release();
    return nullptr;
}

CCSprite* CCSprite::create(const char* fileName, const CCRect& rect) {
    auto* sprite = new CCSprite();
    if (sprite->initWithFile(fileName, rect)) {
        sprite->autorelease();
        return sprite;
    }
    sprite->release();
    return nullptr;
}

CCSprite* CCSprite::createWithTexture(CCTexture2D* texture) {
    auto* sprite = new CCSprite();
    if (sprite->initWithTexture(texture)) {
        sprite->autorelease();
        return sprite;
    }
    sprite->release();
    return nullptr;
}

CCSprite* CCSprite::createWithTexture(CCTexture2D* texture, const CCRect& rect) {
    auto* sprite = new CCSprite();
    if (sprite->initWithTexture(texture, rect)) {
        sprite->autorelease();
        return sprite;
    }
    sprite->release();
    return nullptr;
}

bool CCSprite::init() {
    // Always succeeds, giving a sprite with no texture and a zero rectangle, which draw skips.
    return initWithTexture(nullptr, CCRectZero);
}

bool CCSprite::initWithTexture(CCTexture2D* texture) {
    // Unlike the two-argument form, a null texture is a failure here.
    if (!texture) return false;
    const CCSize size = texture->getContentSize();
    // Covers the whole texture in points, since content size is pixels divided by the content
    // scale factor.
    return initWithTexture(texture, CCRect(0, 0, size.width, size.height));
}

bool CCSprite::initWithTexture(CCTexture2D* texture, const CCRect& rect) {
    // Centre anchor, so the position places the middle of the quad.
    setAnchorPoint(CCPoint(0.5f, 0.5f));
    setTexture(texture);
    setTextureRect(rect);
    // Never fails; the texture may be null.
    return true;
}

bool CCSprite::initWithFile(const char* fileName) {
    // The cache keeps the texture; setTexture adds the sprite's own reference.
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(fileName);
    if (!texture) {
        CCLog("cocos2d: CCSprite: cannot create a sprite from %s", fileName ? fileName : "(null)");
        return false;
    }
    return initWithTexture(texture);
}

bool CCSprite::initWithFile(const char* fileName, const CCRect& rect) {
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(fileName);
    if (!texture) {
        CCLog("cocos2d: CCSprite: cannot create a sprite from %s", fileName ? fileName : "(null)");
        return false;
    }
    return initWithTexture(texture, rect);
}

void CCSprite::setTexture(CCTexture2D* texture) {
    // The same pointer returns early; otherwise the new texture is retained before the old one is
    // released, and the SAFE macros skip null on either side.
    if (texture == texture_) return;
    CC_SAFE_RETAIN(texture);
    CC_SAFE_RELEASE(texture_);
    texture_ = texture;
}

void CCSprite::setTextureRect(const CCRect& rect) {
    rect_ = rect;
    // draw builds its quad from the content size, so the quad always matches this rectangle.
    setContentSize(rect.size);
}

void CCSprite::draw() {
    // No texture or an empty rectangle draws nothing.
    if (!texture_ || rect_.size.width <= 0 || rect_.size.height <= 0) return;
    const float scale = CCDirector::sharedDirector()->getContentScaleFactor();
    const float texW = static_cast<float>(texture_->getPixelsWide());
    const float texH = static_cast<float>(texture_->getPixelsHigh());
    // Texture rows are stored top first: v grows downwards in the image.
    float left = rect_.origin.x * scale / texW;
    // Points are scaled to pixels, then divided by the texture size. With origin.x 10 and width 20
    // at scale 2 on a 128-pixel texture, left is 20/128 = 0.15625 and right is 60/128 = 0.46875.
    float right = (rect_.origin.x + rect_.size.width) * scale / texW;
    float top = rect_.origin.y * scale / texH;
    float bottom = (rect_.origin.y + rect_.size.height) * scale / texH;
    // Flipping swaps texture coordinates only; the quad covers the same area.
    if (flipX_) std::swap(left, right);
    if (flipY_) std::swap(top, bottom);
    const ccColor4B color{displayedColor_.r, displayedColor_.g, displayedColor_.b,
                          displayedOpacity_};
    // Corners are mapped through the transform returned by ccGLTopMatrix before they reach the
    // renderer.
    const CCAffineTransform& t = ccGLTopMatrix();
    auto corner = [&](float x, float y, float u, float v) {
        const CCPoint p = CCPointApplyAffineTransform(CCPoint(x, y), t);
        return ccV2F_C4B_T2F{p.x, p.y, color, u, v};
    };
    const float w = contentSize_.width, h = contentSize_.height;
    // Corner order is (0,0), (w,0), (0,h), (w,h). Corners at y = 0 take bottom, which is the
    // larger v unless flipped.
    const ccV2F_C4B_T2F_Quad quad{corner(0, 0, left, bottom), corner(w, 0, right, bottom),
                                  corner(0, h, left, top), corner(w, h, right, top)};
    // getName is the renderer's id for the texture.
    CCDirector::sharedDirector()->getRenderer()->drawQuad(texture_->getName(), quad);
}

// CCLabelTTF

CCLabelTTF* CCLabelTTF::create() {
    auto* label = new CCLabelTTF();
    if (label->init()) {
        label->autorelease();
        return label;
    }
    label->release();
    return nullptr;
}

CCLabelTTF* CCLabelTTF::create(const char* string, const char* fontName, float fontSize) {
    return create(string, fontName, fontSize, CCSizeZero, kCCTextAlignmentCenter,
                  kCCVerticalTextAlignmentTop);
}

CCLabelTTF* CCLabelTTF::create(const char* string, const char* fontName, float fontSize,
                               const CCSize& dimensions, CCTextAlignment hAlignment) {
    return create(string, fontName, fontSize, dimensions, hAlignment, kCCVerticalTextAlignmentTop);
}

CCLabelTTF* CCLabelTTF::create(const char* string, const char* fontName, float fontSize,
                               const CCSize& dimensions, CCTextAlignment hAlignment,
                               CCVerticalTextAlignment vAlignment) {
    auto* label = new CCLabelTTF();
    if (label->initWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment)) {
        label->autorelease();
        return label;
    }
    label->release();
    return nullptr;
}

bool CCLabelTTF::init() {
    // An empty label at size 12 with no font name.
    return initWithString("", "", 12);
}

bool CCLabelTTF::initWithString(const char* string, const char* fontName, float fontSize) {
    return initWithString(string, fontName, fontSize, CCSizeZero, kCCTextAlignmentCenter,
                          kCCVerticalTextAlignmentTop);
}

bool CCLabelTTF::initWithString(const char* string, const char* fontName, float fontSize,
                                const CCSize& dimensions, CCTextAlignment hAlignment,
                                CCVerticalTextAlignment vAlignment) {
    // Starts from a textureless sprite; updateTexture supplies the texture.
    if (!CCSprite::init()) return false;
    fontName_ = fontName ? fontName : "";
    fontSize_ = fontSize;
    dimensions_ = dimensions;
    hAlignment_ = hAlignment;
    vAlignment_ = vAlignment;
    // Null arguments become empty strings, so string_ and fontName_ are never built from null.
    string_ = string ? string : "";
    updateTexture();
    return true;
}

void CCLabelTTF::setString(const char* text) {
    const std::string value = text ? text : "";
    // Re-renders even for the same text when there is no texture yet, or when the global bold
    // setting has changed since the last render.
    if (value == string_ && texture_ && boldUsed_ == CCImage::isBoldEnabled()) return;
    string_ = value;
    updateTexture();
}

void CCLabelTTF::setFontName(const char* fontName) {
    const std::string value = fontName ? fontName : "";
    if (value == fontName_) return;
    fontName_ = value;
    updateTexture();
}

void CCLabelTTF::setFontSize(float fontSize) {
    // Exact float comparison, so any change re-renders.
    if (fontSize == fontSize_) return;
    fontSize_ = fontSize;
    updateTexture();
}

void CCLabelTTF::setDimensions(const CCSize& dimensions) {
    if (dimensions.equals(dimensions_)) return;
    dimensions_ = dimensions;
    updateTexture();
}

void CCLabelTTF::setHorizontalAlignment(CCTextAlignment alignment) {
    if (alignment == hAlignment_) return;
    hAlignment_ = alignment;
    updateTexture();
}

void CCLabelTTF::setVerticalAlignment(CCVerticalTextAlignment alignment) {
    if (alignment == vAlignment_) return;
    vAlignment_ = alignment;
    updateTexture();
}

bool CCLabelTTF::updateTexture() {
    CCDirector* director = CCDirector::sharedDirector();
    const float scale = director->getContentScaleFactor();
    CCTextRequest request;
    request.text = string_;
    request.fontPath = ccResolveFontPath(fontName_);
    // Sizes go to the renderer in pixels, clamped at 0; font 12 at scale 2 asks for 24 pixels.
    request.fontSizeInPixels = std::max(0.0f, fontSize_ * scale);
    request.dimensionsInPixels = CCSize(std::max(0.0f, dimensions_.width * scale),
                                        std::max(0.0f, dimensions_.height * scale));
    request.hAlignment = hAlignment_;
    request.vAlignment = vAlignment_;
    // boldUsed_ records the setting this render used, for setString's check.
    request.bold = boldUsed_ = CCImage::isBoldEnabled();
    CCTextBitmap bitmap = director->getRenderer()->renderText(request);
    // An empty bitmap leaves the label with no texture and a zero-size rectangle.
    if (bitmap.width <= 0 || bitmap.height <= 0) {
        setTexture(nullptr);
        setTextureRect(CCRect(0, 0, 0, 0));
        return false;
    }
    auto* texture = new CCTexture2D();
    const bool ok = texture->initWithData(
        bitmap.rgba.empty() ? nullptr : bitmap.rgba.data(), kCCTexture2DPixelFormat_RGBA8888,
        static_cast<unsigned int>(bitmap.width), static_cast<unsigned int>(bitmap.height),
        CCSize(static_cast<float>(bitmap.width), static_cast<float>(bitmap.height)));
    if (ok) setTexture(texture);
    // Drops the creation reference: on success the retain from setTexture now owns the texture,
    // and on failure this frees it.
    texture->release();
    if (!ok) {
        setTexture(nullptr);
        setTextureRect(CCRect(0, 0, 0, 0));
        return false;
    }
    // Converts back to points, so a 200x40 bitmap at scale 2 gives a 100x20 label.
    setTextureRect(CCRect(0, 0, bitmap.width / scale, bitmap.height / scale));
    return true;
}

}  // namespace cocos2d
