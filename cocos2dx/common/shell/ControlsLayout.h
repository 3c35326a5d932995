// A layout of on-screen controls: named items, each with a rectangle on the
// screen and named states, each state a cut-out of an image file. Read from
// an XML file; fitted to a screen from its reference size. Textures come from
// one process-wide cache keyed by image file name, shared by every layout.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace cocos2d {
class CCTexture2D;
}

namespace shell {

struct ControlsRect {
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    bool operator==(const ControlsRect&) const = default;
};

struct ControlsState {
    int id = 0;
    std::string imageFile;
    ControlsRect source;
    cocos2d::CCTexture2D* texture = nullptr;
};

struct ControlsItem {
    std::map<std::string, ControlsState> states;
    ControlsRect layout;
    ControlsRect fitted;
    bool locked = false;
    std::string name;
};

class ControlsLayout {
public:
    // Reads the file (from the writable folder when fromWritable is set) and
    // loads the textures. False when the file cannot be read or parse fails;
    // a missing file leaves the layout as it was.
    bool load(const std::string& fileName, bool fromWritable);
    // Parses layout XML held in memory (no textures).
    bool parse(const char* text, size_t length);
    void loadTextures();
    // Releases every state's texture from the shared cache.
    void releaseTextures();
    ControlsRect getDpadPosition() const;
    // Fits from the reference size A x B to the screen C x D with edge scale s.
    void fitToScreen(int A, int B, int C, int D, float s);

    const std::map<std::string, ControlsItem>& items() const { return items_; }
    int itemCount() const { return itemCount_; }
    bool texturesLoaded() const { return texturesLoaded_; }

    // The shared texture cache: the texture of an image file, created on
    // first use (null when the image cannot be read).
    static cocos2d::CCTexture2D* cachedTexture(const std::string& imageFile);
    static bool isCached(const std::string& imageFile);

private:
    std::map<std::string, ControlsItem> items_;
    int itemCount_ = 0;
    ControlsItem* currentItem_ = nullptr;
    ControlsState* currentState_ = nullptr;
    bool texturesLoaded_ = false;
};

}  // namespace shell
