// The renderer behind the engine's drawing: textured, coloured quads in design coordinates,
// text rasterisation for labels, and the model-view matrix stack that node visits use.
//
// Two implementations: the headless one (no pixels; text measured with a fixed metric so that
// layouts are deterministic in tests) and the OpenGL ES 2.0 one of the window view, which
// batches consecutive quads that share a texture into one draw call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cocos2d/CCGeometry.h"

namespace cocos2d {

typedef enum {
    kCCTexture2DPixelFormat_RGBA8888,
    kCCTexture2DPixelFormat_RGB888,
    kCCTexture2DPixelFormat_RGB565,
    kCCTexture2DPixelFormat_A8,
    kCCTexture2DPixelFormat_I8,
    kCCTexture2DPixelFormat_AI88,
    kCCTexture2DPixelFormat_RGBA4444,
    kCCTexture2DPixelFormat_RGB5A1,
    kCCTexture2DPixelFormat_Default = kCCTexture2DPixelFormat_RGBA8888,
} CCTexture2DPixelFormat;

typedef enum {
    kCCTextAlignmentLeft,
    kCCTextAlignmentCenter,
    kCCTextAlignmentRight,
} CCTextAlignment;

typedef enum {
    kCCVerticalTextAlignmentTop,
    kCCVerticalTextAlignmentCenter,
    kCCVerticalTextAlignmentBottom,
} CCVerticalTextAlignment;

struct ccV2F_C4B_T2F {
    float x, y;
    ccColor4B color;
    float u, v;
};

// Corners in the engine's order: bottom left, bottom right, top left, top right.
struct ccV2F_C4B_T2F_Quad {
    ccV2F_C4B_T2F bl, br, tl, tr;
};

struct CCTextRequest {
    std::string text;      // UTF-8
    std::string fontPath;  // resolved font file, or empty for the default font
    float fontSizeInPixels = 12;
    CCSize dimensionsInPixels;  // (0, 0): as large as the text
    CCTextAlignment hAlignment = kCCTextAlignmentCenter;
    CCVerticalTextAlignment vAlignment = kCCVerticalTextAlignmentTop;
    bool bold = false;
};

struct CCTextBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // empty when the renderer draws no pixels
};

// Splits text into lines at line breaks and, when maxWidth > 0, at spaces (or inside a word
// that alone is too wide) so that no line is wider than maxWidth.
std::vector<std::u32string> ccLayoutTextLines(const std::u32string& text, float maxWidth,
                                              float (*advance)(char32_t, void*), void* context);
std::u32string ccUtf8ToUtf32(const std::string& text);
// The font file for a label's font name: a name with an extension is looked up through the
// file utilities; anything else (or a missing file) gives "" (the default font).
std::string ccResolveFontPath(const std::string& fontName);

class CCRenderer {
public:
    CCRenderer();
    virtual ~CCRenderer();
    // Textures may outlive the renderer that made them (a view closed before the last
    // sprite went): they check that it still exists before touching it.
    static bool isLive(const CCRenderer* renderer, unsigned long serial);
    unsigned long serial() const { return serial_; }
    virtual bool isHeadless() const = 0;

    // Texture names are never 0; 0 in drawQuad means an untextured (solid colour) quad.
    virtual unsigned int createTexture(int width, int height, CCTexture2DPixelFormat format,
                                       const void* data, bool linearFilter) = 0;
    virtual void updateTexture(unsigned int name, int x, int y, int width, int height,
                               CCTexture2DPixelFormat format, const void* data) = 0;
    virtual void setTextureFilter(unsigned int name, bool linear) = 0;
    virtual void deleteTexture(unsigned int name) = 0;

    virtual void beginFrame(const CCRect& viewportInPixels, const CCSize& designSize) = 0;
    // Vertices in design coordinates, already transformed.
    virtual void drawQuad(unsigned int texture, const ccV2F_C4B_T2F_Quad& quad) = 0;
    // Draws the quads queued so far. Node draw code that issues its own GL calls calls this
    // first; the renderer sets its own GL state again for the quads that follow.
    virtual void flush() {}
    virtual void endFrame() = 0;

    virtual CCTextBitmap renderText(const CCTextRequest& request) = 0;

    // Counters of the last finished frame.
    unsigned int lastFrameQuads() const { return lastQuads_; }
    unsigned int lastFrameDrawCalls() const { return lastDrawCalls_; }

protected:
    unsigned long serial_;
    unsigned int quads_ = 0;
    unsigned int drawCalls_ = 0;
    unsigned int lastQuads_ = 0;
    unsigned int lastDrawCalls_ = 0;
};

// No pixels: textures are names with sizes, quads are counted, text is measured with a fixed
// metric (every character half the font size wide, lines 1.25 times the font size high).
class CCHeadlessRenderer : public CCRenderer {
public:
    bool isHeadless() const override { return true; }
    unsigned int createTexture(int width, int height, CCTexture2DPixelFormat format,
                               const void* data, bool linearFilter) override;
    void updateTexture(unsigned int, int, int, int, int, CCTexture2DPixelFormat,
                       const void*) override {}
    void setTextureFilter(unsigned int, bool) override {}
    void deleteTexture(unsigned int) override {}
    void beginFrame(const CCRect& viewportInPixels, const CCSize& designSize) override;
    void drawQuad(unsigned int texture, const ccV2F_C4B_T2F_Quad& quad) override;
    void endFrame() override;
    CCTextBitmap renderText(const CCTextRequest& request) override;

    static float characterAdvance(float fontSize) { return fontSize * 0.5f; }
    static float lineHeight(float fontSize) { return fontSize * 1.25f; }

private:
    unsigned int nextName_ = 1;
    unsigned int lastTexture_ = ~0u;
};

// Model-view matrix stack used while visiting the scene graph.
void ccGLPushMatrix();
void ccGLPopMatrix();
void ccGLLoadIdentity();
// The node transform applies before the current one.
void ccGLMultMatrix(const CCAffineTransform& transform);
const CCAffineTransform& ccGLTopMatrix();

}  // namespace cocos2d
