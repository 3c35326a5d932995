// Points, sizes, rectangles, colours and 2D affine transforms, with the engine's helpers.
#pragma once

#include <cstdint>

// The engine's byte type for colour components and opacity, as OpenGL names it.
typedef unsigned char GLubyte;

namespace cocos2d {

// A plain value type. Arithmetic is component-wise.
class CCPoint {
public:
    float x = 0;
    float y = 0;
    CCPoint() = default;
    CCPoint(float px, float py) : x(px), y(py) {}
    // Floats are compared exactly, so values reached by different arithmetic may not be equal.
    bool equals(const CCPoint& other) const { return x == other.x && y == other.y; }
    CCPoint operator+(const CCPoint& o) const { return CCPoint(x + o.x, y + o.y); }
    CCPoint operator-(const CCPoint& o) const { return CCPoint(x - o.x, y - o.y); }
    CCPoint operator*(float f) const { return CCPoint(x * f, y * f); }
    bool operator==(const CCPoint& o) const { return equals(o); }
};

// Nothing stops width or height from being negative.
class CCSize {
public:
    float width = 0;
    float height = 0;
    CCSize() = default;
    CCSize(float w, float h) : width(w), height(h) {}
    bool equals(const CCSize& other) const {
        return width == other.width && height == other.height;
    }
    bool operator==(const CCSize& o) const { return equals(o); }
};

// The getters do not normalise a negative size. With a negative width, getMaxX is less than
// getMinX, and containsPoint then matches nothing.
class CCRect {
public:
    CCPoint origin;
    CCSize size;
    CCRect() = default;
    CCRect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    float getMinX() const { return origin.x; }
    float getMaxX() const { return origin.x + size.width; }
    // E.g. origin x = 10 with width 4 gives 12.
    float getMidX() const { return origin.x + size.width / 2; }
    float getMinY() const { return origin.y; }
    float getMaxY() const { return origin.y + size.height; }
    float getMidY() const { return origin.y + size.height / 2; }
    // Edges are inclusive: rect (0, 0, 10, 10) contains (10, 10).
    bool containsPoint(const CCPoint& p) const {
        return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
    }
    // Touching edges count as intersecting: (0, 0, 10, 10) and (10, 0, 5, 5) give true.
    bool intersectsRect(const CCRect& r) const {
        return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() || getMaxY() < r.getMinY() ||
                 r.getMaxY() < getMinY());
    }
    // Exact float comparison of origin and size.
    bool equals(const CCRect& r) const { return origin.equals(r.origin) && size.equals(r.size); }
};

inline CCPoint ccp(float x, float y) {
    return CCPoint(x, y);
}
inline CCPoint CCPointMake(float x, float y) {
    return CCPoint(x, y);
}
inline CCSize CCSizeMake(float w, float h) {
    return CCSize(w, h);
}
inline CCRect CCRectMake(float x, float y, float w, float h) {
    return CCRect(x, y, w, h);
}
extern const CCPoint CCPointZero;
extern const CCSize CCSizeZero;
extern const CCRect CCRectZero;

// Each component runs 0..255. 255 is full intensity, as in ccWHITE.
struct ccColor3B {
    uint8_t r = 0, g = 0, b = 0;
};
struct ccColor4B {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};
struct ccColor4F {
    float r = 0, g = 0, b = 0, a = 0;
};
inline ccColor3B ccc3(uint8_t r, uint8_t g, uint8_t b) {
    return ccColor3B{r, g, b};
}
inline ccColor4B ccc4(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return ccColor4B{r, g, b, a};
}
// Compares only r, g and b. There is no alpha in this type.
inline bool ccc3BEqual(const ccColor3B& a, const ccColor3B& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}
extern const ccColor3B ccWHITE;
extern const ccColor3B ccBLACK;

// The member defaults form the identity, so a default-constructed transform changes nothing.
struct CCAffineTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
CCAffineTransform CCAffineTransformMake(float a, float b, float c, float d, float tx, float ty);
extern const CCAffineTransform CCAffineTransformIdentity;
CCPoint CCPointApplyAffineTransform(const CCPoint& point, const CCAffineTransform& t);
CCRect CCRectApplyAffineTransform(const CCRect& rect, const CCAffineTransform& t);
// t1 applied first, then t2.
CCAffineTransform CCAffineTransformConcat(const CCAffineTransform& t1, const CCAffineTransform& t2);
// Returns the identity when the determinant is zero.
CCAffineTransform CCAffineTransformInvert(const CCAffineTransform& t);

}  // namespace cocos2d
