// Text rasterisation with FreeType for the window renderer.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include "platform/cocos2d/CCGLES2Renderer.h"
#include "platform/cocos2d/CCObject.h"

namespace cocos2d {

namespace {
// Fallbacks tried in this order when the requested font is absent or fails to load.
constexpr const char* kDefaultFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
};
// Caps each side, so one bitmap is at most 8192 × 8192 × 4 bytes = 256 MiB.
constexpr int kMaxBitmapSide = 8192;

// Owns the FreeType library and one face per path. The destructor releases the faces before the
// library they came from.
struct FontLibrary {
    FT_Library library = nullptr;
    std::map<std::string, FT_Face> faces;
    FontLibrary() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~FontLibrary() {
        for (auto& [path, face] : faces) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    FT_Face face(const std::string& path) {
        if (!library) return nullptr;
        if (auto it = faces.find(path); it != faces.end()) return it->second;
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0) face = nullptr;
        // A failed load is cached as null, so a missing font file is not reopened on later
        // requests.
        faces[path] = face;
        return face;
    }
};

// Guards the shared library and its faces. ccRenderTextWithFreeType holds it for its whole run.
std::mutex fontMutex;
FontLibrary& fonts() {
    // Built on the first call and destroyed at program exit.
    static FontLibrary library;
    return library;
}

struct MeasureContext {
    FT_Face face;
    bool bold;
};

// Measuring callback for ccLayoutTextLines. It loads and emboldens exactly as the drawing loop
// does, so measured widths match drawn advances. Advances are in 26.6 fixed point: 640 gives 10
// px. A character that fails to load measures 0.
float advanceOf(char32_t c, void* context) {
    auto* ctx = static_cast<MeasureContext*>(context);
    if (FT_Load_Char(ctx->face, c, FT_LOAD_DEFAULT) != 0) return 0;
    if (ctx->bold) FT_GlyphSlot_Embolden(ctx->face->glyph);
    return static_cast<float>(ctx->face->glyph->advance.x) / 64.0f;
}
}  // namespace

CCTextBitmap ccRenderTextWithFreeType(const CCTextRequest& request) {
    std::lock_guard<std::mutex> lock(fontMutex);
    CCTextBitmap bitmap;
    FT_Face face = nullptr;
    // The requested font comes first, then each default, stopping at the first face that loaded.
    if (!request.fontPath.empty()) face = fonts().face(request.fontPath);
    for (const char* path : kDefaultFonts) {
        if (face) break;
        face = fonts().face(path);
    }
    // Rounded, then clamped to 0..2048: 12.6 gives 13, negative sizes give 0, and 5000 gives 2048.
    const unsigned int pixelSize =
        static_cast<unsigned int>(std::clamp(std::lround(request.fontSizeInPixels), 0L, 2048L));
    // No face, or a size that rounds to 0, yields an empty bitmap.
    if (!face || pixelSize == 0) {
        if (!face) CCLog("cocos2d: no font available to draw \"%s\"", request.text.c_str());
        return bitmap;
    }
    FT_Set_Pixel_Sizes(face, 0, pixelSize);
    MeasureContext context{face, request.bold};
    const std::vector<std::u32string> lines = ccLayoutTextLines(
        ccUtf8ToUtf32(request.text), request.dimensionsInPixels.width, advanceOf, &context);
    // Face metrics are in 26.6 fixed point and are rounded up to whole pixels.
    const int lineHeight = static_cast<int>(std::ceil(face->size->metrics.height / 64.0));
    const int ascender = static_cast<int>(std::ceil(face->size->metrics.ascender / 64.0));
    std::vector<float> widths;
    float maxWidth = 0;
    for (const auto& line : lines) {
        float w = 0;
        for (char32_t c : line) w += advanceOf(c, &context);
        widths.push_back(w);
        maxWidth = std::max(maxWidth, w);
    }
    const int textHeight = lineHeight * static_cast<int>(lines.size());
    // A requested dimension fixes that side. Otherwise the side fits the widest line or all lines,
    // and pixels outside the box are clipped in the loop below.
    bitmap.width = request.dimensionsInPixels.width > 0
                       ? static_cast<int>(request.dimensionsInPixels.width)
                       : static_cast<int>(std::ceil(maxWidth));
    bitmap.height = request.dimensionsInPixels.height > 0
                        ? static_cast<int>(request.dimensionsInPixels.height)
                        : textHeight;
    bitmap.width = std::min(bitmap.width, kMaxBitmapSide);
    bitmap.height = std::min(bitmap.height, kMaxBitmapSide);
    if (bitmap.width <= 0 || bitmap.height <= 0) return bitmap;
    bitmap.rgba.assign(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4, 0);
    // RGB is white with alpha 0. The renderer's fragment shader multiplies this by the vertex
    // colour, which tints the glyphs.
    for (std::size_t i = 0; i < bitmap.rgba.size(); i += 4)
        bitmap.rgba[i] = bitmap.rgba[i + 1] = bitmap.rgba[i + 2] = 255;

    int top = 0;
    // With height 100 and textHeight 40, center gives top 30 and bottom gives 60. Text taller than
    // the box gives a negative top, clipping the first lines.
    if (request.vAlignment == kCCVerticalTextAlignmentCenter)
        top = (bitmap.height - textHeight) / 2;
    else if (request.vAlignment == kCCVerticalTextAlignmentBottom)
        top = bitmap.height - textHeight;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        float pen = 0;
        if (request.hAlignment == kCCTextAlignmentCenter)
            pen = (static_cast<float>(bitmap.width) - widths[l]) / 2;
        else if (request.hAlignment == kCCTextAlignmentRight)
            pen = static_cast<float>(bitmap.width) - widths[l];
        // The baseline is the line top plus the ascender. bitmap_top counts upward from the
        // baseline, hence the subtraction for y0.
        const int baseline = top + static_cast<int>(l) * lineHeight + ascender;
        for (char32_t c : lines[l]) {
            if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) continue;
            FT_GlyphSlot slot = face->glyph;
            if (request.bold) FT_GlyphSlot_Embolden(slot);
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
            const FT_Bitmap& glyph = slot->bitmap;
            const int x0 = static_cast<int>(std::lround(pen)) + slot->bitmap_left;
            const int y0 = baseline - slot->bitmap_top;
            for (unsigned int gy = 0; gy < glyph.rows; ++gy) {
                const int y = y0 + static_cast<int>(gy);
                if (y < 0 || y >= bitmap.height) continue;
                for (unsigned int gx = 0; gx < glyph.width; ++gx) {
                    const int x = x0 + static_cast<int>(gx);
                    if (x < 0 || x >= bitmap.width) continue;
                    const uint8_t coverage =
                        glyph.buffer[gy * static_cast<unsigned int>(std::abs(glyph.pitch)) + gx];
                    uint8_t& alpha =
                        bitmap.rgba[(static_cast<std::size_t>(y) * bitmap.width + x) * 4 + 3];
                    // The maximum keeps the stronger coverage where neighbouring glyphs overlap.
                    alpha = std::max(alpha, coverage);
                }
            }
            // A glyph drawn partly or fully outside the bitmap still advances the pen. Characters
            // that fail to load or render are skipped without advancing.
            pen += static_cast<float>(slot->advance.x) / 64.0f;
        }
    }
    return bitmap;
}

}  // namespace cocos2d
