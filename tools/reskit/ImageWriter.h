// Placeholder pictures: an RGBA canvas with the few shapes the resource
// table names, text in a built-in 5 x 7 bitmap font, and PNG output through
// libpng.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/reskit/ResourceTable.h"

namespace reskit {

struct Rgba {
    uint8_t r, g, b, a;
};

class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }

    void fill(Rgba colour);
    // Rectangles are clipped to the canvas.
    void fillRect(int x, int y, int w, int h, Rgba colour);
    void strokeRect(int x, int y, int w, int h, int thickness, Rgba colour);
    void fillRoundRect(int x, int y, int w, int h, int radius, Rgba colour);
    void fillCircle(double cx, double cy, double radius, Rgba colour);
    // A triangle with its tip at the left (or right) edge of the box.
    void fillArrow(int x, int y, int w, int h, bool left, Rgba colour);
    // Upper-cased text in the 5 x 7 font at an integer scale, centred on
    // (cx, cy), with a one-scale-unit shadow unless asked not to; characters
    // outside the canvas are cut off.
    void drawText(std::string_view text, int cx, int cy, int scale, Rgba colour,
                  bool shadow = true);
    // The largest scale (at least 1) at which `text` fits in `w` x `h`.
    static int textScaleFor(std::string_view text, int w, int h);

    // Writes the canvas as an 8-bit RGBA PNG; false (with `error`) on failure.
    bool writePng(const std::string& path, std::string* error) const;

private:
    void blend(int x, int y, Rgba colour);

    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};

// Draws the picture of an image entry: its plain shape in a colour derived
// from its file name and its row's tone, with at most the file's name
// (without folder and extension) small and faint in the bottom-right corner.
// Buttons and panels have a light outline; "_roll" pictures a gold one and a
// fill no lighter than the middle tone, "_valid" ones a dark red one and a
// light fill (pressed captions are dark red). Full-window backgrounds are
// flat to their edges. A game's picture is filled with its game's own hue
// and shows "GAME <n>" in large letters.
Canvas drawImage(const ResourceEntry& entry);

// The colour of a picture, from its file name (with any "_roll" or "_valid"
// ending): the colour that fills its shape (away from the outline, the
// corner name and a game's title).
Rgba colourForName(std::string_view name);

}  // namespace reskit
