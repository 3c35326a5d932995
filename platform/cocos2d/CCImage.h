// Decoded images: PNG through libpng and JPEG through libjpeg-turbo, always as 8-bit RGBA.
// The format is told by the file's signature; a missing or undecodable file gives false with a
// log line. Images larger than 8192 pixels on a side are refused.
#pragma once

#include <string>
#include <vector>

#include "platform/cocos2d/CCObject.h"

namespace cocos2d {

class CCImage : public CCObject {
public:
    typedef enum {
        kFmtJpg = 0,
        kFmtPng,
        kFmtTiff,
        kFmtWebp,
        kFmtRawData,
        kFmtUnKnown,
    } EImageFormat;

    // Text alignment: low nibble horizontal (1 left, 2 right, 3 centre), high nibble vertical
    // (1 top, 2 bottom, 3 centre).
    typedef enum {
        kAlignCenter = 0x33,
        kAlignTop = 0x13,
        kAlignTopRight = 0x12,
        kAlignRight = 0x32,
        kAlignBottomRight = 0x22,
        kAlignBottom = 0x23,
        kAlignBottomLeft = 0x21,
        kAlignLeft = 0x31,
        kAlignTopLeft = 0x11,
    } ETextAlign;

    static constexpr int kMaxSide = 8192;

    bool initWithImageFile(const char* path, EImageFormat imageType = kFmtPng);
    // Encoded data (PNG or JPEG), or raw RGBA8888 when the format is kFmtRawData.
    bool initWithImageData(const void* data, int dataLen, EImageFormat format = kFmtUnKnown,
                           int width = 0, int height = 0, int bitsPerComponent = 8);
    // Renders text (white, coverage in alpha) with the font file fontName (or the default font)
    // at size pixels, in a box of width x height pixels (0: as large as the text). The headless
    // renderer gives a transparent image of the text's measured size.
    bool initWithString(const char* text, int width = 0, int height = 0,
                        ETextAlign alignMask = kAlignCenter, const char* fontName = nullptr,
                        int size = 0);
    // Writes the image as PNG. On failure `error` (when given) says why: the
    // system's reason when the file cannot be written.
    bool saveToFile(const char* path, bool isToRGB = true, std::string* error = nullptr);

    unsigned char* getData() { return data_.empty() ? nullptr : data_.data(); }
    int getDataLen() const { return static_cast<int>(data_.size()); }
    bool hasAlpha() const { return hasAlpha_; }
    bool isPremultipliedAlpha() const { return false; }
    unsigned short getWidth() const { return width_; }
    unsigned short getHeight() const { return height_; }
    int getBitsPerComponent() const { return 8; }

    // Bold text rendering for every label drawn afterwards.
    static void enableBold(bool enable);
    static bool isBoldEnabled();

private:
    bool decodePng(const unsigned char* data, std::size_t size);
    bool decodeJpeg(const unsigned char* data, std::size_t size);

    std::vector<unsigned char> data_;
    unsigned short width_ = 0;
    unsigned short height_ = 0;
    bool hasAlpha_ = false;
};

}  // namespace cocos2d
