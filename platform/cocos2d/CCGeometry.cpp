/*
 * Defines the shared zero, white, black and identity constants and the affine transform helpers. A
 * transform maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
 */
#include "platform/cocos2d/CCGeometry.h"

#include <algorithm>

namespace cocos2d {

const CCPoint CCPointZero;
const CCSize CCSizeZero;
const CCRect CCRectZero;
const ccColor3B ccWHITE{255, 255, 255};
const ccColor3B ccBLACK{0, 0, 0};
const CCAffineTransform CCAffineTransformIdentity;

CCAffineTransform CCAffineTransformMake(float a, float b, float c, float d, float tx, float ty) {
    return CCAffineTransform{a, b, c, d, tx, ty};
}

CCPoint CCPointApplyAffineTransform(const CCPoint& p, const CCAffineTransform& t) {
    return CCPoint(t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty);
}

// Returns the axis-aligned bounds of all four transformed corners. A unit square rotated 45° gives
// width and height of about 1.414.
CCRect CCRectApplyAffineTransform(const CCRect& rect, const CCAffineTransform& t) {
    const float left = rect.getMinX(), right = rect.getMaxX();
    const float bottom = rect.getMinY(), top = rect.getMaxY();
    const CCPoint corners[4] = {CCPointApplyAffineTransform(CCPoint(left, top), t),
                                CCPointApplyAffineTransform(CCPoint(right, top), t),
                                CCPointApplyAffineTransform(CCPoint(left, bottom), t),
                                CCPointApplyAffineTransform(CCPoint(right, bottom), t)};
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const CCPoint& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return CCRect(minX, minY, maxX - minX, maxY - minY);
}

CCAffineTransform CCAffineTransformConcat(const CCAffineTransform& t1,
                                          const CCAffineTransform& t2) {
    // With t1 a translation tx = 5 and t2 a scale a = d = 2, the result has a = 2 and tx = 10, so
    // (1, 0) maps to (12, 0), like (6, 0) then doubled.
    return CCAffineTransform{
        t1.a * t2.a + t1.b * t2.c,           t1.a * t2.b + t1.b * t2.d,
        t1.c * t2.a + t1.d * t2.c,           t1.c * t2.b + t1.d * t2.d,
        t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

CCAffineTransform CCAffineTransformInvert(const CCAffineTransform& t) {
    const float det = t.a * t.d - t.b * t.c;
    // A singular transform, e.g. one with a zero scale, returns the identity instead of dividing
    // by zero.
    if (det == 0) return CCAffineTransformIdentity;
    const float inv = 1.0f / det;
    // For a = d = 2 and tx = 4, det = 4 and the inverse has a = d = 0.5 and tx = 0.25·(0 − 2·4) =
    // −2, sending (4, 0) back to (0, 0).
    return CCAffineTransform{inv * t.d,
                             -inv * t.b,
                             -inv * t.c,
                             inv * t.a,
                             inv * (t.c * t.ty - t.d * t.tx),
                             inv * (t.b * t.tx - t.a * t.ty)};
}

}  // namespace cocos2d
