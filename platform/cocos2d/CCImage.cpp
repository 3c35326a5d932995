/*
 * Loads 8-bit RGBA pixels from an image file, from PNG or JPEG bytes, from raw RGBA or from
 * rendered text, and writes them back out as PNG. initWithImageFile reads the file through
 * CCFileUtils and passes the bytes to initWithImageData. That method picks the PNG or JPEG decoder
 * from the leading bytes, not from the format argument. initWithImageData and initWithString clear
 * the previous pixels first, and fill data_, width_ and height_ only on success. Text is drawn by
 * the director's renderer, and every request reads the bold flag set through enableBold.
 * saveToFile encodes data_ in memory and writes the file in one step through atomicfile.
 */
#include "platform/cocos2d/CCImage.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>

#include "platform/cocos2d/CCDirector.h"
#include "platform/cocos2d/CCFileUtils.h"
#include "platform/cocos2d/CCRenderer.h"
#include "platform/files/AtomicFile.h"

namespace cocos2d {

namespace {
// Shared by every CCImage and read at each initWithString call, so a change affects only text
// rendered after it.
bool boldEnabled = false;

// base must be the first member: libjpeg keeps a pointer to base, and jpegErrorExit casts that
// pointer back to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Takes the place of libjpeg's default fatal-error handler, which exits the process. Any decode
// error instead jumps back to the setjmp in decodeJpeg, which then returns false.
void jpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

// Discards libjpeg's warning and trace messages, so decoding prints nothing.
void jpegQuiet(j_common_ptr, int) {}
}  // namespace

void CCImage::enableBold(bool enable) {
    boldEnabled = enable;
}
bool CCImage::isBoldEnabled() {
    return boldEnabled;
}

bool CCImage::initWithImageFile(const char* path, EImageFormat imageType) {
    (void)imageType;  // the signature decides
    // A null or empty path fails before any file lookup.
    if (!path || !*path) return false;
    CCFileUtils* files = CCFileUtils::sharedFileUtils();
    const std::string fullPath = files->fullPathForFilename(path);
    unsigned long size = 0;
    // The buffer is owned here and released with delete[] once decoding has finished, on success
    // and on failure.
    unsigned char* bytes = files->getFileData(fullPath.c_str(), "rb", &size);
    if (!bytes) {
        CCLog("cocos2d: CCImage: cannot read image file %s", path);
        return false;
    }
    // kFmtUnKnown makes initWithImageData pick the decoder from the bytes. The raw-data branch
    // needs a width and height, and none are known here.
    const bool ok = initWithImageData(bytes, static_cast<int>(size), kFmtUnKnown);
    delete[] bytes;
    if (!ok) CCLog("cocos2d: CCImage: cannot decode image file %s", path);
    return ok;
}

bool CCImage::initWithImageData(const void* data, int dataLen, EImageFormat format, int width,
                                int height, int bitsPerComponent) {
    // Clearing happens before validation, so any failed call leaves an empty image, and getData
    // then returns nullptr.
    data_.clear();
    width_ = height_ = 0;
    if (!data || dataLen <= 0) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto size = static_cast<std::size_t>(dataLen);
    if (format == kFmtRawData) {
        // Raw input must be 8 bits per component, within kMaxSide on each side, and hold at least
        // width*height*4 bytes. For example, 100x50 needs 20000 bytes; bytes beyond that are
        // ignored.
        if (bitsPerComponent != 8 || width <= 0 || height <= 0 || width > kMaxSide ||
            height > kMaxSide || size < static_cast<std::size_t>(width) * height * 4)
            return false;
        data_.assign(bytes, bytes + static_cast<std::size_t>(width) * height * 4);
        width_ = static_cast<unsigned short>(width);
        height_ = static_cast<unsigned short>(height);
        // Raw input always counts as having alpha, so saveToFile keeps all four channels.
        hasAlpha_ = true;
        return true;
    }
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The PNG signature is checked first, then three leading JPEG bytes. Anything else fails,
    // including data for the TIFF and WebP format values.
    if (size >= 8 && std::memcmp(bytes, pngSignature, 8) == 0) return decodePng(bytes, size);
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return decodeJpeg(bytes, size);
    return false;
}

bool CCImage::decodePng(const unsigned char* data, std::size_t size) {
    png_image image;
    // libpng's simplified API needs a zeroed png_image with its version set before begin_read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    // The size is checked from the header before any pixel buffer is allocated. kMaxSide also
    // keeps both sides within the unsigned short fields.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
        image.height > kMaxSide) {
        png_image_free(&image);
        return false;
    }
    // Asking for RGBA makes libpng convert palette, grey and 16-bit input to 4 bytes per pixel.
    // PNG_IMAGE_SIZE is then width*height*4, for example 400 bytes for 10x10.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    // Rows top first, as the engine's images are stored.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    data_ = std::move(pixels);
    width_ = static_cast<unsigned short>(image.width);
    height_ = static_cast<unsigned short>(image.height);
    // Always true here, even when the source PNG had no alpha channel.
    hasAlpha_ = true;
    return true;
}

bool CCImage::decodeJpeg(const unsigned char* data, std::size_t size) {
    // Everything that changes after setjmp lives on the heap behind pointers set before it,
    // so a longjmp from the decoder leaves nothing indeterminate and nothing leaked.
    struct Buffers {
        std::vector<unsigned char> pixels;
        std::vector<unsigned char> row;
    };
    const auto buffers = std::make_unique<Buffers>();
    const auto info = std::make_unique<jpeg_decompress_struct>();
    const auto error = std::make_unique<JpegError>();
    // jpeg_std_error fills in the default handlers; the two that follow replace error exit and
    // message output.
    info->err = jpeg_std_error(&error->base);
    error->base.error_exit = jpegErrorExit;
    error->base.emit_message = jpegQuiet;
    // setjmp returns 0 on the first pass. It returns nonzero when jpegErrorExit jumps back from
    // any libjpeg call below, and the decompressor is then destroyed before returning false.
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(info.get());
        return false;
    }
    jpeg_create_decompress(info.get());
    jpeg_mem_src(info.get(), const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    // TRUE means the stream must contain an image; a bad or short header goes through
    // jpegErrorExit.
    jpeg_read_header(info.get(), TRUE);
    // RGB output is requested, but the loop below still handles single-component rows by copying
    // the grey value into all three channels.
    info->out_color_space = JCS_RGB;
    // Dimensions are checked from the header, before start_decompress allocates anything.
    if (info->image_width == 0 || info->image_height == 0 || info->image_width > kMaxSide ||
        info->image_height > kMaxSide) {
        jpeg_destroy_decompress(info.get());
        return false;
    }
    jpeg_start_decompress(info.get());
    const std::size_t w = info->output_width, h = info->output_height;
    const std::size_t components = static_cast<std::size_t>(info->output_components);
    // For example, a 640x480 RGB image gets a 1920-byte row buffer and a 1228800-byte RGBA buffer.
    buffers->pixels.resize(w * h * 4);
    buffers->row.resize(w * components);
    while (info->output_scanline < info->output_height) {
        // y is taken before reading, because jpeg_read_scanlines advances output_scanline.
        const std::size_t y = info->output_scanline;
        JSAMPROW rows[1] = {buffers->row.data()};
        jpeg_read_scanlines(info.get(), rows, 1);
        for (std::size_t x = 0; x < w; ++x) {
            unsigned char* out = &buffers->pixels[(y * w + x) * 4];
            const unsigned char* in = &buffers->row[x * components];
            out[0] = in[0];
            out[1] = components >= 3 ? in[1] : in[0];
            out[2] = components >= 3 ? in[2] : in[0];
            // JPEG has no alpha, so every pixel is fully opaque.
            out[3] = 255;
        }
    }
    jpeg_finish_decompress(info.get());
    jpeg_destroy_decompress(info.get());
    data_ = std::move(buffers->pixels);
    width_ = static_cast<unsigned short>(w);
    height_ = static_cast<unsigned short>(h);
    // false lets saveToFile write this image as 3-byte RGB.
    hasAlpha_ = false;
    return true;
}

bool CCImage::initWithString(const char* text, int width, int height, ETextAlign alignMask,
                             const char* fontName, int size) {
    data_.clear();
    width_ = height_ = 0;
    if (!text) return false;
    CCTextRequest request;
    request.text = text;
    request.fontPath = ccResolveFontPath(fontName ? fontName : "");
    // A size of zero or below falls back to 12 pixels.
    request.fontSizeInPixels = static_cast<float>(size > 0 ? size : 12);
    // Negative box sides are clamped to 0, which the header describes as sizing the box to the
    // text.
    request.dimensionsInPixels =
        CCSize(static_cast<float>(std::max(0, width)), static_cast<float>(std::max(0, height)));
    // For example, kAlignTopRight (0x12) gives horizontal 2, which is right, and vertical 1, which
    // is top. Any other nibble value, 3 included, gives centre.
    const int horizontal = alignMask & 0x0F;
    const int vertical = (alignMask >> 4) & 0x0F;
    request.hAlignment = horizontal == 1   ? kCCTextAlignmentLeft
                         : horizontal == 2 ? kCCTextAlignmentRight
                                           : kCCTextAlignmentCenter;
    request.vAlignment = vertical == 1   ? kCCVerticalTextAlignmentTop
                         : vertical == 2 ? kCCVerticalTextAlignmentBottom
                                         : kCCVerticalTextAlignmentCenter;
    request.bold = boldEnabled;
    CCTextBitmap bitmap = CCDirector::sharedDirector()->getRenderer()->renderText(request);
    // Renderer output that is empty or larger than kMaxSide on a side is refused, leaving the
    // image empty.
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > kMaxSide ||
        bitmap.height > kMaxSide)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(bitmap.width) * bitmap.height * 4;
    // A buffer whose size does not match width*height*4 is replaced by white, fully transparent
    // pixels of that size. For example, 20x10 gives 800 bytes with RGB 255 and alpha 0.
    if (bitmap.rgba.size() != bytes) {
        bitmap.rgba.assign(bytes, 0);
        for (std::size_t i = 0; i < bytes; i += 4)
            bitmap.rgba[i] = bitmap.rgba[i + 1] = bitmap.rgba[i + 2] = 255;
    }
    data_ = std::move(bitmap.rgba);
    width_ = static_cast<unsigned short>(bitmap.width);
    height_ = static_cast<unsigned short>(bitmap.height);
    hasAlpha_ = true;
    return true;
}

bool CCImage::saveToFile(const char* path, bool isToRGB, std::string* error) {
    // Records the reason only when the caller passed error, and always yields false.
    auto fail = [error](const char* why) {
        if (error != nullptr) *error = why;
        return false;
    };
    if (!path) return fail("no file name");
    if (data_.empty()) return fail("the image is empty");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width_;
    image.height = height_;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgb;
    const void* pixels = data_.data();
    // 3-byte RGB is written only when asked for and the image has no alpha, which is the JPEG
    // case. The first three bytes of each pixel are kept, so a 2x2 image goes from 16 bytes to 12.
    if (isToRGB && !hasAlpha_) {
        image.format = PNG_FORMAT_RGB;
        rgb.resize(static_cast<std::size_t>(width_) * height_ * 3);
        for (std::size_t i = 0, n = static_cast<std::size_t>(width_) * height_; i < n; ++i)
            std::memcpy(&rgb[i * 3], &data_[i * 4], 3);
        pixels = rgb.data();
    }
    // Encoded in memory first (asking for the size), then written whole, so an
    // interrupted or failed write never leaves a cut image behind.
    png_alloc_size_t size = 0;
    // The first call only measures the encoded size. A row stride of 0 lets libpng work out packed
    // rows from the width and format.
    if (!png_image_write_get_memory_size(image, size, 0, pixels, 0, nullptr) || size == 0)
        return fail("the image could not be encoded as PNG");
    std::vector<uint8_t> encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels, 0, nullptr))
        return fail("the image could not be encoded as PNG");
    // The buffer is shrunk to the bytes actually written, which can be fewer than the size
    // measured first.
    encoded.resize(size);
    std::string written;
    if (!atomicfile::writeFile(path, encoded, &written)) {
        // The write keeps the system's reason in errno.
        const std::string reason = std::strerror(errno);
        CCLog("cocos2d: CCImage: %s", written.c_str());
        return fail(reason.c_str());
    }
    return true;
}

}  // namespace cocos2d
