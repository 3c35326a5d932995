// Sprites (a textured rectangle with colour and opacity) and TrueType labels (a sprite whose
// texture is its rendered text).
#pragma once

#include <string>

#include "platform/cocos2d/CCNode.h"
#include "platform/cocos2d/CCRenderer.h"

namespace cocos2d {

class CCTexture2D;

class CCSprite : public CCNodeRGBA {
public:
    // Releases the texture.
    ~CCSprite() override;
    static CCSprite* create();
    // The image file through the texture cache; null with a log line when it cannot be loaded.
    static CCSprite* create(const char* fileName);
    // rect is in points within the cached image.
    static CCSprite* create(const char* fileName, const CCRect& rect);
    // Shows the whole texture; a null texture gives null.
    static CCSprite* createWithTexture(CCTexture2D* texture);
    static CCSprite* createWithTexture(CCTexture2D* texture, const CCRect& rect);

    // Always succeeds, with no texture.
    bool init() override;
    virtual bool initWithTexture(CCTexture2D* texture);
    // Always returns true, even for a null texture.
    virtual bool initWithTexture(CCTexture2D* texture, const CCRect& rect);
    virtual bool initWithFile(const char* fileName);
    virtual bool initWithFile(const char* fileName, const CCRect& rect);

    virtual void setTexture(CCTexture2D* texture);
    // No reference is added for the caller.
    virtual CCTexture2D* getTexture() { return texture_; }
    // Rectangle of the texture shown, in points.
    virtual void setTextureRect(const CCRect& rect);
    const CCRect& getTextureRect() const { return rect_; }
    // Flips swap texture coordinates in draw; geometry and content size stay the same.
    void setFlipX(bool flip) { flipX_ = flip; }
    bool isFlipX() const { return flipX_; }
    void setFlipY(bool flip) { flipY_ = flip; }
    bool isFlipY() const { return flipY_; }

    void draw() override;

protected:
    // One reference owned by the sprite, taken in setTexture and dropped on replacement or in the
    // destructor.
    CCTexture2D* texture_ = nullptr;
    // Set through setTextureRect, which also sets the content size.
    CCRect rect_;
    bool flipX_ = false;
    bool flipY_ = false;
};

// A sprite whose texture is replaced each time its text or a font setting changes.
class CCLabelTTF : public CCSprite, public CCLabelProtocol {
public:
    static CCLabelTTF* create();
    static CCLabelTTF* create(const char* string, const char* fontName, float fontSize);
    static CCLabelTTF* create(const char* string, const char* fontName, float fontSize,
                              const CCSize& dimensions, CCTextAlignment hAlignment);
    static CCLabelTTF* create(const char* string, const char* fontName, float fontSize,
                              const CCSize& dimensions, CCTextAlignment hAlignment,
                              CCVerticalTextAlignment vAlignment);
    bool init() override;
    bool initWithString(const char* string, const char* fontName, float fontSize);
    bool initWithString(const char* string, const char* fontName, float fontSize,
                        const CCSize& dimensions, CCTextAlignment hAlignment,
                        CCVerticalTextAlignment vAlignment);

    void setString(const char* text) override;
    // Valid until the text next changes.
    const char* getString() override { return string_.c_str(); }
    const char* getFontName() const { return fontName_.c_str(); }
    void setFontName(const char* fontName);
    float getFontSize() const { return fontSize_; }
    void setFontSize(float fontSize);
    const CCSize& getDimensions() const { return dimensions_; }
    void setDimensions(const CCSize& dimensions);
    CCTextAlignment getHorizontalAlignment() const { return hAlignment_; }
    void setHorizontalAlignment(CCTextAlignment alignment);
    CCVerticalTextAlignment getVerticalAlignment() const { return vAlignment_; }
    void setVerticalAlignment(CCVerticalTextAlignment alignment);

protected:
    // Renders the text into a new texture and sizes the label to it.
    bool updateTexture();

    std::string string_;
    std::string fontName_;
    // In points; scaled to pixels when rendered.
    float fontSize_ = 12;
    CCSize dimensions_;
    CCTextAlignment hAlignment_ = kCCTextAlignmentCenter;
    CCVerticalTextAlignment vAlignment_ = kCCVerticalTextAlignmentTop;
    // The bold setting used by the last render; setString compares it with the current one.
    bool boldUsed_ = false;
};

}  // namespace cocos2d
