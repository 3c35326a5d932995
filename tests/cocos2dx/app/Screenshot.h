// A screenshot of the game window (PNG, 1024 x 768, the size the gui tests
// start the game with) read back for pixel checks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/cocos2d/CCImage.h"

namespace app::test {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct Colour {
    int r, g, b;
};

inline bool near(Colour a, Colour b, int tolerance = 6) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

class Shot {
public:
    explicit Shot(const std::filesystem::path& path) : path_(path) {
        cocos2d::CCImage image;
        loaded_ = image.initWithImageFile(path.c_str()) && image.getWidth() == kWidth &&
                  image.getHeight() == kHeight;
        if (!loaded_) return;
        bpp_ = image.getDataLen() / (kWidth * kHeight);
        pixels_.assign(image.getData(), image.getData() + image.getDataLen());
    }
    bool loaded() const { return loaded_ && bpp_ >= 3; }
    Colour at(int x, int y) const {
        const unsigned char* p = pixels_.data() + (static_cast<std::size_t>(y) * kWidth + x) * bpp_;
        return {p[0], p[1], p[2]};
    }
    // Pixels whose channels differ by more than the tolerance.
    int differences(const Shot& other, int tolerance) const {
        int count = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (!near(at(x, y), other.at(x, y), tolerance)) ++count;
            }
        }
        return count;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::vector<unsigned char> pixels_;
    bool loaded_ = false;
    int bpp_ = 0;
};

}  // namespace app::test
