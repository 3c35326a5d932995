/*
 * Provides the text and matrix helpers that both renderers share, the registry of live renderers,
 * and the headless renderer. Each renderer registers an (address, serial) pair under a mutex, so
 * isLive can tell a destroyed renderer from a new one at the same address. Text is decoded from
 * UTF-8 and broken into lines with an advance function the caller supplies; the headless renderer
 * passes a fixed width per character and sizes a pixel-less bitmap from the lines. The matrix
 * stack is one process-wide vector.
 */
#include "platform/cocos2d/CCRenderer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>

#include "platform/cocos2d/CCFileUtils.h"

namespace cocos2d {

std::string ccResolveFontPath(const std::string& fontName) {
    // Only a name containing a dot is looked up: Arial gives "" at once, while font.ttf goes
    // through the file utilities.
    if (fontName.rfind('.') == std::string::npos) return "";
    CCFileUtils* files = CCFileUtils::sharedFileUtils();
    const std::string path = files->fullPathForFilename(fontName.c_str());
    return files->isFileExist(path) ? path : "";
}

namespace {
std::mutex liveMutex;
std::set<std::pair<const CCRenderer*, unsigned long>>& liveRenderers() {
    static std::set<std::pair<const CCRenderer*, unsigned long>> live;
    return live;
}
unsigned long nextSerial = 1;
}  // namespace

CCRenderer::CCRenderer() {
    std::lock_guard<std::mutex> lock(liveMutex);
    serial_ = nextSerial++;
    liveRenderers().insert({this, serial_});
}

CCRenderer::~CCRenderer() {
    std::lock_guard<std::mutex> lock(liveMutex);
    liveRenderers().erase({this, serial_});
}

bool CCRenderer::isLive(const CCRenderer* renderer, unsigned long serial) {
    std::lock_guard<std::mutex> lock(liveMutex);
    return liveRenderers().count({renderer, serial}) != 0;
}

std::u32string ccUtf8ToUtf32(const std::string& text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            // A continuation byte (10xxxxxx) or a lead byte from F8 up gives one U+FFFD and skips
            // that byte only.
            out.push_back(U'\uFFFD');  // stray continuation or invalid lead byte
            ++i;
            continue;
        }
        // The last continuation byte would sit at i + extra; if that is past the end, one U+FFFD
        // ends the decode, so 'a' followed by E2 82 yields 'a', U+FFFD.
        if (i + static_cast<std::size_t>(extra) >= text.size()) {
            out.push_back(U'\uFFFD');  // sequence cut short by the end of the text
            break;
        }
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!valid) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += 1 + static_cast<std::size_t>(extra);
    }
    return out;
}

std::vector<std::u32string> ccLayoutTextLines(const std::u32string& text, float maxWidth,
                                              float (*advance)(char32_t, void*), void* context) {
    std::vector<std::u32string> lines;
    std::u32string paragraph;
    auto width = [&](const std::u32string& s) {
        float w = 0;
        for (char32_t c : s) w += advance(c, context);
        return w;
    };
    auto flushParagraph = [&](const std::u32string& para) {
        // A width of zero or less turns wrapping off: each paragraph becomes one line.
        if (maxWidth <= 0) {
            lines.push_back(para);
            return;
        }
        std::u32string line;
        std::size_t pos = 0;
        // The <= lets an empty paragraph run once: the empty word is accepted by the second test
        // below, so a blank line in the text stays a blank line.
        while (pos <= para.size()) {
            std::size_t space = para.find(U' ', pos);
            std::u32string word = para.substr(
                pos, space == std::u32string::npos ? std::u32string::npos : space - pos);
            std::u32string candidate = line.empty() ? word : line + U' ' + word;
            if (width(candidate) <= maxWidth || (line.empty() && word.empty())) {
                line = candidate;
            } else {
                if (!line.empty()) lines.push_back(line);
                line.clear();
                // A word wider than the box is broken between characters.
                std::u32string piece;
                for (char32_t c : word) {
                    // Trace with advance 10 and maxWidth 25: abc gives ab (width 20) and then c,
                    // since 30 > 25. A lone character wider than the box still gets a line,
                    // because an empty piece always accepts it. The last piece becomes the current
                    // line, so following words may join it.
                    if (!piece.empty() && width(piece + c) > maxWidth) {
                        lines.push_back(piece);
                        piece.clear();
                    }
                    piece.push_back(c);
                }
                line = piece;
            }
            if (space == std::u32string::npos) break;
            pos = space + 1;
        }
        lines.push_back(line);
    };
    for (char32_t c : text) {
        if (c == U'\n') {
            flushParagraph(paragraph);
            paragraph.clear();
        } else if (c != U'\r') {
            paragraph.push_back(c);
        }
    }
    // Text that ends in a line break therefore yields a trailing empty line, and empty text yields
    // one empty line.
    flushParagraph(paragraph);
    return lines;
}

unsigned int CCHeadlessRenderer::createTexture(int, int, CCTexture2DPixelFormat, const void*,
                                               bool) {
    return nextName_++;
}

void CCHeadlessRenderer::beginFrame(const CCRect&, const CCSize&) {
    quads_ = 0;
    drawCalls_ = 0;
    lastTexture_ = ~0u;
}

void CCHeadlessRenderer::drawQuad(unsigned int texture, const ccV2F_C4B_T2F_Quad&) {
    ++quads_;
    // A draw call is counted at each change of texture, as batching would need: textures A, A, B,
    // A give 4 quads and 3 calls.
    if (texture != lastTexture_) {
        ++drawCalls_;
        lastTexture_ = texture;
    }
}

void CCHeadlessRenderer::endFrame() {
    lastQuads_ = quads_;
    lastDrawCalls_ = drawCalls_;
}

CCTextBitmap CCHeadlessRenderer::renderText(const CCTextRequest& request) {
    const float size = std::max(0.0f, request.fontSizeInPixels);
    float advanceWidth = characterAdvance(size);
    auto advance = [](char32_t, void* context) { return *static_cast<float*>(context); };
    std::vector<std::u32string> lines = ccLayoutTextLines(
        ccUtf8ToUtf32(request.text), request.dimensionsInPixels.width, advance, &advanceWidth);
    std::size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line.size());
    CCTextBitmap bitmap;
    bitmap.width = static_cast<int>(std::ceil(static_cast<float>(longest) * advanceWidth));
    bitmap.height =
        static_cast<int>(std::ceil(static_cast<float>(lines.size()) * lineHeight(size)));
    // Set dimensions replace the measured ones axis by axis, truncated to int; the width also
    // served as the wrap limit above.
    if (request.dimensionsInPixels.width > 0)
        bitmap.width = static_cast<int>(request.dimensionsInPixels.width);
    if (request.dimensionsInPixels.height > 0)
        bitmap.height = static_cast<int>(request.dimensionsInPixels.height);
    return bitmap;
}

namespace {
std::vector<CCAffineTransform>& matrixStack() {
    static std::vector<CCAffineTransform> stack{CCAffineTransformIdentity};
    return stack;
}
}  // namespace

void ccGLPushMatrix() {
    matrixStack().push_back(matrixStack().back());
}

void ccGLPopMatrix() {
    // The bottom entry is never popped, so an extra pop leaves the stack at its last matrix
    // instead of emptying it.
    if (matrixStack().size() > 1) matrixStack().pop_back();
}

void ccGLLoadIdentity() {
    matrixStack().back() = CCAffineTransformIdentity;
}

void ccGLMultMatrix(const CCAffineTransform& transform) {
    matrixStack().back() = CCAffineTransformConcat(transform, matrixStack().back());
}

const CCAffineTransform& ccGLTopMatrix() {
    return matrixStack().back();
}

}  // namespace cocos2d
