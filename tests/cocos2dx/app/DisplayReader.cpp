/*
 * Reads an X display through a client connection of its own using Xlib. DisplayReader owns the
 * Display* through Connection, whose destructor closes it, and every query returns an empty result
 * when the connection could not be opened. screen() asks for the root window's geometry. window()
 * scans the root's direct children for a viewable one with a matching name. pixels() grabs the
 * root window with XGetImage and turns each pixel into RGB bytes using the image's colour masks.
 */
#include "tests/cocos2dx/app/DisplayReader.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace app::test {
namespace {

// The lowest set bit's position of a colour mask, and the mask's width.
int shiftOf(unsigned long mask) {
    // Counts the mask's trailing zero bits, for example 11 for 0xF800. A zero mask returns 0
    // instead of looping forever.
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    // Scales the masked field to 0 to 255. With a green mask of 0x07E0, the shift is 5 and top is
    // 63, so a field of 32 gives 32*255/63 = 129.
    const unsigned long value = (pixel & mask) >> shiftOf(mask);
    const unsigned long top = mask >> shiftOf(mask);
    return static_cast<uint8_t>(value * 255 / top);
}

// A request that names a region or window that has just gone (the screen's
// size changed meanwhile, a window closed) fails without ending the test.
int keepGoing(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

struct DisplayReader::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

DisplayReader::DisplayReader(const std::string& name) : connection_(new Connection) {
    connection_->display = XOpenDisplay(name.c_str());
    // The error handler is process-wide and is installed even when XOpenDisplay failed, so it
    // covers every Xlib connection in the process.
    XSetErrorHandler(keepGoing);
}

DisplayReader::~DisplayReader() = default;

bool DisplayReader::connected() const {
    return connection_->display != nullptr;
}

ScreenRect DisplayReader::screen() {
    Display* display = connection_->display;
    if (display == nullptr) return {};
    ::Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border,
                     &depth) == 0)
        return {};
    // The root window sits at the origin, so only its width and height are taken.
    return {0, 0, static_cast<int>(width), static_cast<int>(height)};
}

std::optional<ScreenRect> DisplayReader::window(const std::string& title) {
    Display* display = connection_->display;
    if (display == nullptr) return std::nullopt;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return std::nullopt;
    std::optional<ScreenRect> found;
    // Only direct children of the root are searched, in XQueryTree's bottom-to-top stacking order,
    // and the first viewable match ends the loop.
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
        // The comparison is made before XFree releases the name.
        const bool match = title == name;
        XFree(name);
        XWindowAttributes attributes;
        // Attribute x and y are relative to the parent, which here is the root, so they are
        // already screen coordinates.
        if (match && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable)
            found = ScreenRect{attributes.x, attributes.y, attributes.width, attributes.height};
    }
    // The child list is freed whether or not a match was found.
    if (children != nullptr) XFree(children);
    return found;
}

ScreenPixels DisplayReader::pixels(int width, int height) {
    ScreenPixels out;
    Display* display = connection_->display;
    if (display == nullptr || width <= 0 || height <= 0) return out;
    // A region extending past the root window makes the request fail. With keepGoing installed,
    // XGetImage then returns null and an empty result is returned.
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned int>(width),
                  static_cast<unsigned int>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.width = width;
    out.height = height;
    // Three bytes per pixel: 1024 by 768 gives 2,359,296 bytes.
    out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* p = out.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            p[0] = channel(pixel, image->red_mask);
            p[1] = channel(pixel, image->green_mask);
            p[2] = channel(pixel, image->blue_mask);
        }
    }
    // Frees the image together with the pixel data it holds.
    XDestroyImage(image);
    return out;
}

}  // namespace app::test
