/*
 * Draws placeholder resource pictures into an RGBA canvas and saves them as PNG files. drawImage
 * takes a resource entry, gets its fill colour from colourForName and its outline colour from the
 * "_roll" or "_valid" suffix, then paints the entry's shape with Canvas primitives. colourForName
 * keeps a hue fixed, from the entry's game or a hash of its name, and searches for the brightness
 * at which the fill has its tone's luminance. Every primitive draws through blend, which clips to
 * the canvas, and text uses the built-in 5x7 font. writePng hands the finished rows to libpng.
 */
#include "tools/reskit/ImageWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <png.h>

namespace reskit {
namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// The advance adds one blank column, and text has no trailing gap. A string of n characters is n *
// 6 * scale - scale pixels wide, so "P1" at scale 2 is 22.
constexpr int kAdvance = kGlyphWidth + 1;

struct Glyph {
    char c;
    std::array<uint8_t, kGlyphHeight> rows;  // bit 4 is the leftmost column
};

constexpr auto kFont = std::to_array<Glyph>({
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'/', {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
});

// Lower case is folded to capitals because the table holds only capitals. Any character the table
// lacks draws as its last entry, so '?' must stay last.
const Glyph& glyphFor(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& glyph : kFont) {
        if (glyph.c == c) return glyph;
    }
    return kFont.back();
}

constexpr Rgba kWhite = {255, 255, 255, 255};
constexpr Rgba kBlack = {0, 0, 0, 255};
// Alpha 0, so a fill with it leaves a pixel untouched.
constexpr Rgba kClear = {0, 0, 0, 0};
// Outlines of buttons and panels: light grey, gold while highlighted, dark
// red while pressed.
constexpr Rgba kBorder = {225, 225, 225, 255};
constexpr Rgba kRollBorder = {255, 215, 90, 255};
constexpr Rgba kValidBorder = {110, 20, 20, 255};
// The relative luminance of each tone's fill, and the contrast that the
// screens' caption colours get on it:
// - middle 0.13: white 5.8:1, gold (241, 203, 55) 3.7:1, the titles' gold 3.6:1;
// - deep 0.002: white 20:1, gold 13:1, red (255, 0, 0) 5:1, red (222, 0, 0)
//   3.9:1, the dim grey (96, 96, 96) 3.2:1;
// - pale 0.23: white 3.75:1, dark red (97, 0, 0) 3.7:1.
// A highlighted ("_roll") picture is a little darker than the middle tone
// (gold 4.4:1) unless its plain one is deep; a pressed ("_valid") one is
// light (dark red 5.4:1).
constexpr double kMiddleLuminance = 0.13;
constexpr double kDeepLuminance = 0.002;
constexpr double kPaleLuminance = 0.23;
// Applied with min, so a highlighted picture whose plain tone is deep stays at the deep luminance.
constexpr double kRollLuminance = 0.10;
// Replaces the tone's target outright, so every pressed picture is light whatever its plain tone.
constexpr double kValidLuminance = 0.36;
// Shared by all fills, so pictures differ only in hue and brightness.
constexpr double kSaturation = 0.45;
// The hues (0 to 6) of the three games' pictures: red, green and blue, far
// apart so that no game's picture can be taken for another's.
constexpr double kGameHues[] = {0.0, 2.0, 4.0};
// The picture's name, small and faint, so that a reader can tell which file
// a screen shows without it competing with the captions drawn on top.
constexpr Rgba kNameInk = {255, 255, 255, 60};
constexpr int kNameMargin = 6;
// Buttons shorter than this get no corner name.
constexpr int kNamedButtonHeight = 100;

// Only '/' separates folders, and only the last dot is cut. "ui/btn_play_roll.png" gives
// "btn_play_roll", "a.b.png" gives "a.b", and a name with no dot stays whole.
std::string_view stem(std::string_view path) {
    size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    size_t dot = path.find_last_of('.');
    if (dot != std::string_view::npos) path = path.substr(0, dot);
    return path;
}

// The name in the bottom-right corner at the given scale, when it fits in
// half the picture's width and a quarter of its height; nothing otherwise.
void drawCornerName(Canvas& canvas, std::string_view name, int scale) {
    // The same width formula drawText uses, so the fit test matches what is drawn.
    const int width = static_cast<int>(name.size()) * kAdvance * scale - scale;
    const int height = kGlyphHeight * scale;
    if (width > canvas.width() / 2 || height > canvas.height() / 4) return;
    const int right = canvas.width() - kNameMargin - scale;
    const int bottom = canvas.height() - kNameMargin - scale;
    // drawText takes the centre, so the centre is placed half the size in from right and bottom.
    // On a 200x100 canvas "bg" at scale 2 is 22x14: the centre is (181, 85), the text spans x 170
    // to 192 and y 78 to 92, and it sits 8 pixels from the corner.
    canvas.drawText(name, right - width / 2, bottom - height / 2, scale, kNameInk, false);
}

// Colour from hue (0 to 6), saturation and value (0 to 1).
Rgba hsv(double hue, double s, double v) {
    // Hue is in sextants, not degrees, and its integer part picks the sector. Hue 2, s 0.45, v 0.5
    // gives c 0.225, x 0 and m 0.275, hence (70, 128, 70). Hues of 6 or more fall into the last
    // sector's formula.
    const double c = v * s;
    const double x = c * (1.0 - std::abs(std::fmod(hue, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
        case 0:
            r = c, g = x;
            break;
        case 1:
            r = x, g = c;
            break;
        case 2:
            g = c, b = x;
            break;
        case 3:
            g = x, b = c;
            break;
        case 4:
            r = x, b = c;
            break;
        default:
            r = c, b = x;
            break;
    }
    const double m = v - c;
    auto byte = [m](double value) { return static_cast<uint8_t>(std::lround((value + m) * 255)); };
    return {byte(r), byte(g), byte(b), 255};
}

// Relative luminance (sRGB), 0 for black to 1 for white.
double luminance(Rgba colour) {
    auto linear = [](uint8_t value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Luminance rises with each channel, which is what the bisection in colourForName relies on.
    return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

void labelBox(Canvas& canvas, std::string_view text, int x, int y, int w, int h) {
    // Leaves 2 pixels of padding on each side of the box and centres the text in it.
    int scale = Canvas::textScaleFor(text, w - 4, h - 4);
    canvas.drawText(text, x + w / 2, y + h / 2, scale, kWhite);
}

void drawHudSheet(Canvas& canvas) {
    const HudGeometry& hud = hudGeometry();
    const Rgba players[2] = {{200, 60, 60, 255}, {60, 90, 200, 255}};
    for (int p = 0; p < 2; ++p) {
        canvas.fillRoundRect(hud.portrait[p].x, hud.portrait[p].y, hud.portraitWidth,
                             hud.portraitHeight, 8, players[p]);
        labelBox(canvas, p == 0 ? "P1" : "P2", hud.portrait[p].x, hud.portrait[p].y,
                 hud.portraitWidth, hud.portraitHeight);
    }
    // The fill is (healthWidth - 4) * steps / 5 wide. With healthWidth 104, step 3 fills 60 pixels
    // and step 5 fills 100. Step 0 fills nothing, so the empty bar shows only its dark back and
    // white outline.
    auto bar = [&](Point at, int steps, Rgba colour) {
        canvas.fillRect(at.x, at.y, hud.healthWidth, hud.healthHeight, {40, 40, 40, 255});
        canvas.fillRect(at.x + 2, at.y + 2, (hud.healthWidth - 4) * steps / 5, hud.healthHeight - 4,
                        colour);
        canvas.strokeRect(at.x, at.y, hud.healthWidth, hud.healthHeight, 1, kWhite);
    };
    bar(hud.emptyHealth, 0, kClear);
    for (int p = 0; p < 2; ++p) {
        // Five bars per player, one per health step, at the positions the HUD geometry lists.
        for (int step = 1; step <= 5; ++step) bar(hud.health[p][step - 1], step, players[p]);
    }
}

void drawControlsSheet(Canvas& canvas) {
    for (const ControlItem& item : controlItems()) {
        Rgba colour = colourForName(item.name);
        // The d-pad is a cross of two bars, each a third of the item's size. Other items are
        // circles inset by 1 pixel.
        if (item.name == "dpad") {
            int third = item.width / 3;
            canvas.fillRect(item.srcX + third, item.srcY, third, item.height, colour);
            canvas.fillRect(item.srcX, item.srcY + third, item.width, third, colour);
        } else {
            canvas.fillCircle(item.srcX + item.width / 2.0, item.srcY + item.height / 2.0,
                              item.width / 2.0 - 1.0, colour);
        }
        labelBox(canvas, item.name, item.srcX, item.srcY, item.width, item.height);
    }
}

}  // namespace

// Both sides are at least 1, so the buffer is never empty and writePng always has a row to write.
// Pixels start at zero, fully transparent.
Canvas::Canvas(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(static_cast<size_t>(width_) * height_ * 4, 0) {}

void Canvas::blend(int x, int y, Rgba colour) {
    // All clipping happens here; callers may pass pixels off the canvas.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    // An opaque ink, or any ink on an empty pixel, replaces the pixel outright, alpha included.
    // This also keeps oa above zero for the division below, since da > 0 from here on.
    if (colour.a == 255 || p[3] == 0) {
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
        p[3] = colour.a;
        return;
    }
    // Source over destination.
    double sa = colour.a / 255.0;
    double da = p[3] / 255.0;
    double oa = sa + da * (1.0 - sa);
    auto mix = [&](uint8_t s, uint8_t d) {
        // Non-premultiplied source-over. The name ink (alpha 60) on an opaque channel of 100 gives
        // 60 + 100 * 195 / 255, about 136.
        return static_cast<uint8_t>(std::lround((s * sa + d * da * (1.0 - sa)) / oa));
    };
    p[0] = mix(colour.r, p[0]);
    p[1] = mix(colour.g, p[1]);
    p[2] = mix(colour.b, p[2]);
    p[3] = static_cast<uint8_t>(std::lround(oa * 255.0));
}

// Overwrites without blending, alpha included.
void Canvas::fill(Rgba colour) {
    for (size_t i = 0; i < pixels_.size(); i += 4) {
        pixels_[i] = colour.r;
        pixels_[i + 1] = colour.g;
        pixels_[i + 2] = colour.b;
        pixels_[i + 3] = colour.a;
    }
}

void Canvas::fillRect(int x, int y, int w, int h, Rgba colour) {
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // Clamping first means the loops visit only visible pixels. A zero or negative w or h gives an
    // empty loop.
    int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) blend(px, py, colour);
    }
}

void Canvas::strokeRect(int x, int y, int w, int h, int thickness, Rgba colour) {
    fillRect(x, y, w, thickness, colour);
    fillRect(x, y + h - thickness, w, thickness, colour);
    // The side bars run between the top and bottom bars, so no corner pixel is blended twice; this
    // matters for translucent ink. If h < 2 * thickness, the sides draw nothing.
    fillRect(x, y + thickness, thickness, h - 2 * thickness, colour);
    fillRect(x + w - thickness, y + thickness, thickness, h - 2 * thickness, colour);
}

void Canvas::fillRoundRect(int x, int y, int w, int h, int radius, Rgba colour) {
    // A negative radius becomes 0, which fills the plain rectangle. This can happen for the inner
    // face of a button whose radius is smaller than its outline.
    radius = std::clamp(radius, 0, std::min(w, h) / 2);
    for (int py = y; py < y + h; ++py) {
        for (int px = x; px < x + w; ++px) {
            // Distance into the nearest corner's square, if the pixel is in one.
            double dx = std::max({x + radius - (px + 0.5), (px + 0.5) - (x + w - radius), 0.0});
            double dy = std::max({y + radius - (py + 0.5), (py + 0.5) - (y + h - radius), 0.0});
            // Pixels outside the corner squares have dx = dy = 0 and are always filled; corner
            // pixels are tested at their centres.
            if (dx * dx + dy * dy <= static_cast<double>(radius) * radius) blend(px, py, colour);
        }
    }
}

void Canvas::fillCircle(double cx, double cy, double radius, Rgba colour) {
    // The loops cover every pixel the circle can touch. Pixels are kept by testing their centres,
    // and blend drops the ones off the canvas.
    int y0 = static_cast<int>(std::floor(cy - radius));
    int y1 = static_cast<int>(std::ceil(cy + radius));
    int x0 = static_cast<int>(std::floor(cx - radius));
    int x1 = static_cast<int>(std::ceil(cx + radius));
    for (int py = y0; py <= y1; ++py) {
        for (int px = x0; px <= x1; ++px) {
            double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
            if (dx * dx + dy * dy <= radius * radius) blend(px, py, colour);
        }
    }
}

void Canvas::fillArrow(int x, int y, int w, int h, bool left, Rgba colour) {
    for (int py = y; py < y + h; ++py) {
        // Half-height of the triangle at this row, growing from the tip.
        double fromMiddle = std::abs(py + 0.5 - (y + h / 2.0)) / (h / 2.0);
        // fromMiddle is 0 at the middle row and near 1 at the edges, so rows are longest in the
        // middle. With h 40 and w 30 the middle row is 29 long and the top row 1. A left arrow
        // anchors its rows at the right edge, so its point is on the left.
        int length = static_cast<int>(std::lround(w * (1.0 - fromMiddle)));
        if (left) {
            fillRect(x + w - length, py, length, 1, colour);
        } else {
            fillRect(x, py, length, 1, colour);
        }
    }
}

int Canvas::textScaleFor(std::string_view text, int w, int h) {
    if (text.empty()) return 1;
    // The width test counts the trailing gap and the height test allows a row above and below.
    // "P1" in a 56x36 area gives min(56/12, 36/9) = 4. The result is never below 1, so long text
    // can overflow the box.
    int byWidth = w / (static_cast<int>(text.size()) * kAdvance);
    int byHeight = h / (kGlyphHeight + 2);
    return std::max(1, std::min(byWidth, byHeight));
}

void Canvas::drawText(std::string_view text, int cx, int cy, int scale, Rgba colour, bool shadow) {
    int textWidth = static_cast<int>(text.size()) * kAdvance * scale - scale;
    int left = cx - textWidth / 2;
    int top = cy - kGlyphHeight * scale / 2;
    // The shadow pass comes first, black and offset by one scale step right and down, so the
    // coloured pass lands on top.
    for (int pass = shadow ? 0 : 1; pass < 2; ++pass) {
        Rgba ink = pass == 0 ? kBlack : colour;
        int offset = pass == 0 ? scale : 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const Glyph& glyph = glyphFor(text[i]);
            int gx = left + static_cast<int>(i) * kAdvance * scale + offset;
            for (int row = 0; row < kGlyphHeight; ++row) {
                for (int col = 0; col < kGlyphWidth; ++col) {
                    // Each set bit becomes a scale-by-scale square, read from the glyph's leftmost
                    // column rightwards.
                    if ((glyph.rows[row] >> (kGlyphWidth - 1 - col)) & 1) {
                        fillRect(gx + col * scale, top + row * scale + offset, scale, scale, ink);
                    }
                }
            }
        }
    }
}

bool Canvas::writePng(const std::string& path, std::string* error) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        if (error != nullptr) *error = "cannot be created";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr;
    // libpng reports its errors by jumping back here.
    if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
    if (ok && info != nullptr) {
        png_init_io(png, file);
        // Flat placeholder pictures compress well at the fastest level, and
        // the folder is written in a fraction of the default level's time.
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_),
                     8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        for (int y = 0; y < height_; ++y) {
            // The rows are stored top to bottom as 8-bit RGBA, which matches the IHDR set above,
            // so each row goes out without conversion.
            png_write_row(png, &pixels_[static_cast<size_t>(y) * width_ * 4]);
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    // A failed close counts as a failed write, because buffered bytes may not have reached the
    // file.
    if (std::fclose(file) != 0) ok = false;
    if (!ok && error != nullptr) *error = "PNG write failed";
    return ok;
}

Rgba colourForName(std::string_view name) {
    bool roll = name.ends_with("_roll");
    bool valid = name.ends_with("_valid");
    // A picture and its "_roll" and "_valid" variants share a hue.
    std::string_view base = name;
    if (roll) base.remove_suffix(5);
    // The two suffixes cannot both end a name, so at most one is removed.
    if (valid) base.remove_suffix(6);
    // The plain picture's row gives the tone and, for a game's picture, the hue.
    Tone tone = Tone::kMiddle;
    int game = 0;
    // The first image entry with the same stem decides. With no match the tone stays middle and
    // the game 0, so the hue comes from the hash.
    for (const ResourceEntry& entry : resourceTable()) {
        if (entry.kind == ResourceKind::kImage && stem(entry.path) == base) {
            tone = entry.tone;
            game = entry.game;
            break;
        }
    }
    // FNV-1a of the name picks a hue; the brightness is then set so that
    // every hue has its tone's luminance.
    uint32_t hash = 2166136261u;
    for (char c : base) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    // Games 1 to 3 take fixed hues. Any other value uses hash % 360 / 60, a hue from 0 to 359/60
    // in steps of 1/60, so it never reaches 6.
    const double hue = game >= 1 && game <= 3 ? kGameHues[game - 1] : (hash % 360) / 60.0;
    double target = tone == Tone::kDeep   ? kDeepLuminance
                    : tone == Tone::kPale ? kPaleLuminance
                                          : kMiddleLuminance;
    if (roll) target = std::min(target, kRollLuminance);
    if (valid) target = kValidLuminance;
    double low = 0.0, high = 1.0;
    // Bisection on value at fixed hue and saturation. Each step halves the range, so 24 steps
    // bring it within 2^-24 of the value whose luminance meets the target. Rounding to bytes in
    // hsv makes the match approximate.
    for (int step = 0; step < 24; ++step) {
        const double v = (low + high) / 2;
        (luminance(hsv(hue, kSaturation, v)) < target ? low : high) = v;
    }
    return hsv(hue, kSaturation, (low + high) / 2);
}

Canvas drawImage(const ResourceEntry& entry) {
    Canvas canvas(entry.width, entry.height);
    const int w = canvas.width(), h = canvas.height();
    std::string_view name = stem(entry.path);
    bool roll = name.ends_with("_roll");
    bool valid = name.ends_with("_valid");
    Rgba colour = colourForName(name);
    Rgba border = roll ? kRollBorder : valid ? kValidBorder : kBorder;
    // One twentieth of the shorter side, held between 2 and 4 pixels: 60x40 gives 2 and 200x100
    // gives 4.
    const int thickness = std::clamp(std::min(w, h) / 20, 2, 4);

    switch (entry.shape) {
        case Shape::kBackground:
            // Flat to the window's edges: whatever a screen places near an
            // edge stays on the same plain colour.
            canvas.fill(colour);
            drawCornerName(canvas, name, 2);
            return canvas;
        case Shape::kPanel:
            canvas.fill(colour);
            canvas.strokeRect(0, 0, w, h, thickness, border);
            drawCornerName(canvas, name, 1);
            return canvas;
        case Shape::kGamePicture: {
            // The title in the bottom left: clear of game select's buttons
            // over the lower right corner, and of its quit popup, which
            // covers the rest of the picture (the picture, faded, is drawn
            // over the popup).
            canvas.fill(colour);
            canvas.strokeRect(0, 0, w, h, thickness, border);
            const std::string title = "GAME " + std::to_string(entry.game);
            // The title is centred at 37% of the width and 90% of the height, scaled to fit 68% by
            // 17%. On 400x300, "GAME 1" gets min(272/36, 51/9) = 5, which is 175 pixels wide.
            canvas.drawText(title, w * 37 / 100, h * 9 / 10,
                            Canvas::textScaleFor(title, w * 68 / 100, h * 17 / 100), kWhite);
            drawCornerName(canvas, name, 1);
            return canvas;
        }
        case Shape::kButton: {
            const int radius = std::min(w, h) / 4;
            // The outer rounded rectangle in the outline colour shows as a ring around the inner
            // face, which is inset by the thickness with a smaller radius so both curves follow
            // each other.
            canvas.fillRoundRect(0, 0, w, h, radius, border);
            canvas.fillRoundRect(thickness, thickness, w - 2 * thickness, h - 2 * thickness,
                                 radius - thickness, colour);
            // Captions cover most of a low button; only tall ones have room.
            if (h >= kNamedButtonHeight) drawCornerName(canvas, name, 1);
            return canvas;
        }
        case Shape::kDot:
            // Dots ignore the name's colour: white when the name starts with "white", near black
            // otherwise.
            canvas.fillCircle(w / 2.0, h / 2.0, std::min(w, h) / 2.0,
                              name.starts_with("white") ? kWhite : Rgba{20, 20, 20, 255});
            return canvas;
        case Shape::kArrowLeft:
        case Shape::kArrowRight:
            canvas.fillArrow(0, 0, w, h, entry.shape == Shape::kArrowLeft, kBorder);
            // The coloured arrow is inset by an eighth on each side of the outline-coloured one,
            // so a rim of kBorder shows around it.
            canvas.fillArrow(w / 8, h / 8, w - w / 4, h - h / 4, entry.shape == Shape::kArrowLeft,
                             colour);
            return canvas;
        case Shape::kFrame:
            canvas.strokeRect(0, 0, w, h, kFrameWidth, colour);
            // The 2-pixel outline is drawn over the outer edge of the coloured band. The inside
            // stays transparent.
            canvas.strokeRect(0, 0, w, h, 2, border);
            return canvas;
        case Shape::kHudSheet:
            drawHudSheet(canvas);
            return canvas;
        case Shape::kControlsSheet:
            drawControlsSheet(canvas);
            return canvas;
        case Shape::kPad:
            canvas.fillCircle(w / 2.0, h / 2.0, std::min(w, h) / 2.0 - 1.0, colour);
            // Two bars, each a sixth of the size and three quarters long, cross at the centre of
            // the circle.
            canvas.fillRect(w / 2 - w / 12, h / 8, w / 6, h - h / 4, border);
            canvas.fillRect(w / 8, h / 2 - h / 12, w - w / 4, h / 6, border);
            return canvas;
    }
    // Reached only for a shape value outside the cases above, which leaves the canvas transparent.
    return canvas;
}

}  // namespace reskit
