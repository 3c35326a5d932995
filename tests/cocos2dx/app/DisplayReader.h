// What an X server shows, read as another client of it (apart from the
// game's own process): the screen's size, where a top-level window is and how
// large, and the screen's pixels. Kept apart from the tests: the X11 headers
// define names (Status, None, Bool) that clash with theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app::test {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// RGB bytes, three a pixel, row after row.
struct ScreenPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

class DisplayReader {
public:
    // Connects to the display ":N"; connected() tells whether it could.
    explicit DisplayReader(const std::string& name);
    ~DisplayReader();
    DisplayReader(const DisplayReader&) = delete;
    DisplayReader& operator=(const DisplayReader&) = delete;

    bool connected() const;
    // The screen's size as it is now (it follows the display's mode).
    ScreenRect screen();
    // The shown top-level window with this title, on the screen's
    // coordinates; none when there is no such window.
    std::optional<ScreenRect> window(const std::string& title);
    // The screen's pixels from (0, 0), `width` by `height`.
    ScreenPixels pixels(int width, int height);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace app::test
