// Textures: pixels uploaded to the renderer (RGBA8888 or RGB565 data, or a decoded image),
// with their pixel size and their content size in points (pixels divided by the director's
// content scale factor).
#pragma once

#include "platform/cocos2d/CCGeometry.h"
#include "platform/cocos2d/CCObject.h"
#include "platform/cocos2d/CCRenderer.h"

namespace cocos2d {

class CCImage;

class CCTexture2D : public CCObject {
public:
    ~CCTexture2D() override;
    bool initWithImage(CCImage* image);
    // data holds pixelsWide x pixelsHigh pixels (RGBA8888: 4 bytes, RGB565: 2 bytes each);
    // contentSize (pixels) is the used part.
    bool initWithData(const void* data, CCTexture2DPixelFormat pixelFormat, unsigned int pixelsWide,
                      unsigned int pixelsHigh, const CCSize& contentSize);
    // The text rendered as a label renders it (fontSize and dimensions in pixels).
    bool initWithString(const char* text, const char* fontName, float fontSize,
                        const CCSize& dimensions, CCTextAlignment hAlignment,
                        CCVerticalTextAlignment vAlignment);
    bool initWithString(const char* text, const char* fontName, float fontSize);
    // Replaces a rectangle of the pixels (same pixel format).
    void updateWithData(const void* data, int offsetX, int offsetY, int width, int height);

    CCSize getContentSize() const;
    const CCSize& getContentSizeInPixels() const { return contentSizeInPixels_; }
    unsigned int getPixelsWide() const { return pixelsWide_; }
    unsigned int getPixelsHigh() const { return pixelsHigh_; }
    unsigned int getName() const { return name_; }
    CCTexture2DPixelFormat getPixelFormat() const { return pixelFormat_; }
    bool hasPremultipliedAlpha() const { return false; }
    float getMaxS() const { return maxS_; }
    float getMaxT() const { return maxT_; }
    void setAntiAliasTexParameters();
    void setAliasTexParameters();
    bool isAntiAlias() const { return antiAlias_; }

private:
    CCRenderer* liveRenderer() const;

    unsigned int name_ = 0;
    unsigned int pixelsWide_ = 0;
    unsigned int pixelsHigh_ = 0;
    CCSize contentSizeInPixels_;
    CCTexture2DPixelFormat pixelFormat_ = kCCTexture2DPixelFormat_RGBA8888;
    float maxS_ = 0;
    float maxT_ = 0;
    bool antiAlias_ = true;
    CCRenderer* renderer_ = nullptr;
    unsigned long rendererSerial_ = 0;
};

}  // namespace cocos2d
