// Images, textures, sprites and label metrics (headless).
#include <cstdio>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "tests/support/HeadlessEngine.h"

namespace cocos2d::test {
namespace {

// Builds w x h RGBA pixels, four bytes each, all set to one colour. w is widened to size_t before
// the multiply, so the byte count is not computed in int.
std::vector<unsigned char> solid(int w, int h, unsigned char r, unsigned char g, unsigned char b,
                                 unsigned char a) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    return pixels;
}

// Writes a w x h JPEG of one RGB colour with libjpeg, reusing a single scanline buffer for every
// row.
void writeJpeg(const std::string& path, int w, int h, unsigned char r, unsigned char g,
               unsigned char b) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // gtest's ASSERT macros return from the enclosing void function, so a failed open ends only
    // this helper, not the test that called it.
    ASSERT_NE(file, nullptr);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    // libjpeg needs input_components and in_color_space set before jpeg_set_defaults, which reads
    // the colour space to choose its defaults.
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE forces baseline-compatible quantisation tables at quality 95. This keeps the colours
    // close enough for the ±4 check in the JPEG test.
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[x * 3] = r;
        row[x * 3 + 1] = g;
        row[x * 3 + 2] = b;
    }
    // jpeg_write_scanlines advances next_scanline by the rows it writes, so the loop ends after
    // image_height identical rows.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

class ImageLabelTest : public EngineTest {};

TEST_F(ImageLabelTest, PngRoundTripAndSpriteSizeInPoints) {
    std::vector<unsigned char> pixels = solid(6, 4, 10, 200, 30, 255);
    // A uniform image would hide flipped or shifted data. Changing one byte lets the round trip
    // catch it.
    pixels[0] = 255;  // top-left pixel differs
    CCImage* image = new CCImage();
    ASSERT_TRUE(image->initWithImageData(pixels.data(), static_cast<int>(pixels.size()),
                                         CCImage::kFmtRawData, 6, 4));
    ASSERT_TRUE(image->saveToFile(path("tile.png").c_str(), false));
    image->release();

    CCImage* loaded = new CCImage();
    ASSERT_TRUE(loaded->initWithImageFile(path("tile.png").c_str()));
    ASSERT_EQ(loaded->getWidth(), 6);
    ASSERT_EQ(loaded->getHeight(), 4);
    // 6 x 4 pixels x 4 bytes = 96, so the whole buffer is compared byte for byte.
    EXPECT_EQ(std::vector<unsigned char>(loaded->getData(), loaded->getData() + 96), pixels);
    loaded->release();

    director_->setContentScaleFactor(2.0f);
    CCSprite* sprite = CCSprite::create(path("tile.png").c_str());
    ASSERT_NE(sprite, nullptr);
    // At content scale 2, the 6 x 4 pixel texture measures 3 x 2 points. The texture itself keeps
    // its 6-pixel width.
    EXPECT_EQ(sprite->getContentSize(), CCSize(3, 2));
    EXPECT_EQ(sprite->getTexture()->getPixelsWide(), 6u);
    // Adding the same path again must return the sprite's texture, so the cache holds one texture
    // per file.
    EXPECT_EQ(CCTextureCache::sharedTextureCache()->addImage(path("tile.png").c_str()),
              sprite->getTexture());
}

TEST_F(ImageLabelTest, JpegDecodesToOpaqueRgba) {
    writeJpeg(path("photo.jpg"), 16, 8, 200, 40, 40);
    CCImage* image = new CCImage();
    // The signature decides, whatever format the caller names.
    ASSERT_TRUE(image->initWithImageFile(path("photo.jpg").c_str(), CCImage::kFmtPng));
    EXPECT_EQ(image->getWidth(), 16);
    EXPECT_EQ(image->getHeight(), 8);
    EXPECT_FALSE(image->hasAlpha());
    // The offset (4 * 16 + 8) * 4 picks row 4, column 8 of the 16-wide image, away from the edges.
    // JPEG is lossy, hence the tolerance of 4. Alpha must be exactly 255 because JPEG carries no
    // alpha channel.
    const unsigned char* p = image->getData() + (4 * 16 + 8) * 4;
    EXPECT_NEAR(p[0], 200, 4);
    EXPECT_NEAR(p[1], 40, 4);
    EXPECT_NEAR(p[2], 40, 4);
    EXPECT_EQ(p[3], 255);
    image->release();
}

TEST_F(ImageLabelTest, MissingOrDamagedImagesGiveNullWithALogLine) {
    testing::internal::CaptureStderr();
    CCSprite* missing = CCSprite::create("images/nowhere.png");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(log.find("images/nowhere.png"), std::string::npos) << log;

    std::vector<unsigned char> pixels = solid(8, 8, 1, 2, 3, 4);
    CCImage* image = new CCImage();
    image->initWithImageData(pixels.data(), static_cast<int>(pixels.size()), CCImage::kFmtRawData,
                             8, 8);
    image->saveToFile(path("cut.png").c_str());
    image->release();
    // Cutting the saved PNG to 40 bytes leaves a file that exists but cannot be decoded. This is a
    // different failure from the missing path above.
    std::filesystem::resize_file(path("cut.png"), 40);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CCSprite::create(path("cut.png").c_str()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cut.png"), std::string::npos);
}

TEST_F(ImageLabelTest, TextureFromRawDataInBothPixelFormats) {
    std::vector<unsigned char> rgba(64 * 32 * 4, 0);
    std::vector<unsigned char> rgb565(64 * 32 * 2, 0);
    CCTexture2D* a = new CCTexture2D();
    ASSERT_TRUE(
        a->initWithData(rgba.data(), kCCTexture2DPixelFormat_RGBA8888, 64, 32, CCSize(60, 30)));
    CCTexture2D* b = new CCTexture2D();
    ASSERT_TRUE(
        b->initWithData(rgb565.data(), kCCTexture2DPixelFormat_RGB565, 64, 32, CCSize(64, 32)));
    EXPECT_EQ(a->getContentSize(), CCSize(60, 30));
    EXPECT_FLOAT_EQ(a->getMaxS(), 60.0f / 64);
    // Declaring the RGBA buffer as A8 is expected to make initWithData return false. The failed
    // object still needs its release below.
    CCTexture2D* bad = new CCTexture2D();
    EXPECT_FALSE(
        bad->initWithData(rgba.data(), kCCTexture2DPixelFormat_A8, 64, 32, CCSize(64, 32)));
    a->release();
    b->release();
    bad->release();
}

TEST_F(ImageLabelTest, LabelSizesFollowTheHeadlessMetric) {
    CCLabelTTF* label = CCLabelTTF::create("Hello", "fonts/none.ttf", 20);
    // The headless metric gives 50 x 25 for five characters at size 20 and 110 for eleven. That is
    // half the font size per character in width and 1.25 times it per line in height.
    EXPECT_EQ(label->getContentSize(), CCSize(50, 25));
    label->setString("Hello world");
    EXPECT_EQ(label->getContentSize(), CCSize(110, 25));
    label->setDimensions(CCSize(60, 0));  // wraps into two lines
    // With the width fixed at 60, "Hello" and "world" (50 each) go on separate lines of 25, so the
    // height becomes 50.
    EXPECT_EQ(label->getContentSize(), CCSize(60, 50));
    // Content scale does not change sizes in points.
    director_->setContentScaleFactor(2.0f);
    CCLabelTTF* scaled = CCLabelTTF::create("Hello", "", 20);
    EXPECT_EQ(scaled->getContentSize(), CCSize(50, 25));
    // Bold is set on CCImage as a whole, not on one label, so it is turned on only around this
    // check and switched off after.
    CCImage::enableBold(true);
    scaled->setString("Hello");
    EXPECT_EQ(scaled->getContentSize(), CCSize(50, 25));
    CCImage::enableBold(false);
}

TEST_F(ImageLabelTest, TextImagesAndTexturesUseTheSameMetric) {
    CCImage* image = new CCImage();
    ASSERT_TRUE(image->initWithString("12345", 0, 0, CCImage::kAlignCenter, nullptr, 20));
    EXPECT_EQ(image->getWidth(), 50);
    EXPECT_EQ(image->getHeight(), 25);
    ASSERT_EQ(image->getDataLen(), 50 * 25 * 4);
    // Byte 3 is the first pixel's alpha. Zero there shows that no glyphs were drawn.
    EXPECT_EQ(image->getData()[3], 0) << "headless text has no coverage";
    image->release();
    CCTexture2D* texture = new CCTexture2D();
    ASSERT_TRUE(texture->initWithString("1234", "fonts/none.ttf", 10, CCSize(64, 32),
                                        kCCTextAlignmentLeft, kCCVerticalTextAlignmentCenter));
    // The requested 64 x 32 dimensions set the pixel size, not the four characters of text.
    EXPECT_EQ(texture->getContentSizeInPixels(), CCSize(64, 32));
    texture->release();
}

TEST_F(ImageLabelTest, ShrinkingAFontToABoxTerminates) {
    CCLabelTTF* label = CCLabelTTF::create("A rather long caption", "", 30);
    int steps = 0;
    // The 21-character caption is 10.5 times the font size wide and 1.25 times it high. Height
    // fits from 16 down, but width only from 9 (94.5), since 10 gives 105. So the loop runs from
    // 30 to 9, which is 21 steps. The size > 1 guard stops it even if nothing fits.
    while ((label->boundingBox().size.width > 100 || label->boundingBox().size.height > 20) &&
           label->getFontSize() > 1) {
        label->setFontSize(label->getFontSize() - 1);
        ++steps;
    }
    EXPECT_LE(label->boundingBox().size.width, 100);
    EXPECT_EQ(label->getFontSize(), 9);
    EXPECT_EQ(steps, 21);
}

TEST_F(ImageLabelTest, HeadlessRendererCountsQuadsAndTextureBatches) {
    CCScene* scene = CCScene::create();
    std::vector<unsigned char> pixels = solid(4, 4, 9, 9, 9, 255);
    CCTexture2D* texture = new CCTexture2D();
    texture->initWithData(pixels.data(), kCCTexture2DPixelFormat_RGBA8888, 4, 4, CCSize(4, 4));
    scene->addChild(CCLayerColor::create(ccc4(255, 0, 0, 255)));
    // The three visible sprites share one texture. The hidden one added below contributes no quad.
    for (int i = 0; i < 3; ++i) scene->addChild(CCSprite::createWithTexture(texture));
    CCSprite* hidden = CCSprite::createWithTexture(texture);
    hidden->setVisible(false);
    scene->addChild(hidden);
    texture->release();
    director_->runWithScene(scene);
    frame();
    // The four quads are the colour layer and the three visible sprites. The two expected draw
    // calls separate the untextured layer from the sprites that share one texture.
    EXPECT_EQ(director_->getRenderer()->lastFrameQuads(), 4u);
    EXPECT_EQ(director_->getRenderer()->lastFrameDrawCalls(), 2u);
}

}  // namespace
}  // namespace cocos2d::test
