// The OpenGL ES 2.0 renderer of the window view: one shader for textured and solid quads,
// alpha blending, and batching of consecutive quads that share a texture into one draw call.
// Labels are rasterised with FreeType (white text, coverage in alpha).
#pragma once

#include <vector>

#include "platform/cocos2d/CCRenderer.h"

namespace cocos2d {

class CCGLES2Renderer : public CCRenderer {
public:
    CCGLES2Renderer();
    ~CCGLES2Renderer() override;
    bool isHeadless() const override { return false; }
    unsigned int createTexture(int width, int height, CCTexture2DPixelFormat format,
                               const void* data, bool linearFilter) override;
    void updateTexture(unsigned int name, int x, int y, int width, int height,
                       CCTexture2DPixelFormat format, const void* data) override;
    void setTextureFilter(unsigned int name, bool linear) override;
    void deleteTexture(unsigned int name) override;
    void beginFrame(const CCRect& viewportInPixels, const CCSize& designSize) override;
    void drawQuad(unsigned int texture, const ccV2F_C4B_T2F_Quad& quad) override;
    void flush() override;
    void endFrame() override;
    CCTextBitmap renderText(const CCTextRequest& request) override;

private:
    unsigned int program_ = 0;
    unsigned int whiteTexture_ = 0;
    unsigned int vertexBuffer_ = 0;
    int positionLocation_ = -1;
    int colorLocation_ = -1;
    int texCoordLocation_ = -1;
    int projectionLocation_ = -1;
    int samplerLocation_ = -1;
    unsigned int batchTexture_ = 0;
    std::vector<ccV2F_C4B_T2F> batch_;
};

// Renders text with FreeType into an RGBA bitmap (white, alpha = coverage).
CCTextBitmap ccRenderTextWithFreeType(const CCTextRequest& request);

}  // namespace cocos2d
