// The placeholder resource folder written into a temporary folder: every
// listed file present, pictures at their sizes, string tables read by the
// game's own reader, sounds decoding to their lengths, layouts that parse and
// point at pictures that hold their cut-outs, and the rules for existing
// files and a missing font.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpg123.h>
#include <png.h>
#include <tinyxml2.h>
#include <vorbis/vorbisfile.h>

#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "tests/support/AudioFiles.h"
#include "tools/reskit/ImageWriter.h"
#include "tools/reskit/ResourceKit.h"
#include "tools/reskit/ResourceTable.h"

namespace {

namespace fs = std::filesystem;
using reskit::ResourceEntry;
using reskit::ResourceKind;

// ok stays false until the whole picture is decoded; rgba then holds four bytes per pixel, rows
// top to bottom.
struct PngInfo {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// On a file libpng cannot open or decode, returns ok false with zero size, so callers must check
// ok before indexing rgba.
PngInfo readPng(const std::string& path) {
    PngInfo info;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return info;
    // The format is set after the header is read, so any source format is converted to 8-bit RGBA;
    // a row stride of 0 means rows are packed.
    image.format = PNG_FORMAT_RGBA;
    info.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, info.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return info;
    }
    info.ok = true;
    info.width = static_cast<int>(image.width);
    info.height = static_cast<int>(image.height);
    return info;
}

// Binary mode keeps bytes as written; a missing file gives an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The search resumes one character after each hit, so overlapping matches count: "aaa" holds "aa"
// twice.
size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class ReskitTest : public ::testing::Test {
protected:
    // The folder is generated once for the whole suite, and every TEST_F reads the same files, so
    // no test may change them.
    static void SetUpTestSuite() {
        folder_ = new std::string(testsupport::makeTempFolder("reskit"));
        report_ = new reskit::Report(reskit::generate({.outputFolder = *folder_}));
    }
    static void TearDownTestSuite() {
        // The folder is removed while folder_ still points at its name, then both objects are
        // freed.
        fs::remove_all(*folder_);
        delete report_;
        delete folder_;
    }

    // Joins a path as listed in resourceFiles(), which is relative to the output folder itself.
    static std::string path(std::string_view relative) {
        return *folder_ + "/" + std::string(relative);
    }
    // A game resource name resolved as the game does: under "resources/".
    static std::string resource(std::string_view name) {
        return *folder_ + "/resources/" + std::string(name);
    }

    static std::string* folder_;
    static reskit::Report* report_;
};

std::string* ReskitTest::folder_ = nullptr;
reskit::Report* ReskitTest::report_ = nullptr;

TEST_F(ReskitTest, WritesEveryListedFileAndNothingElse) {
    // gtest builds the message after << only when the check fails, so front() is read only when
    // errors is non-empty.
    EXPECT_TRUE(report_->errors.empty()) << report_->errors.front();
    // written counts created files; with nothing already present it must equal the whole list.
    EXPECT_EQ(report_->written, static_cast<int>(reskit::resourceFiles().size()));
    std::set<std::string> listed;
    for (const reskit::ResourceFile& file : reskit::resourceFiles()) {
        // insert reports false for a path already seen, which catches a file listed twice.
        EXPECT_TRUE(listed.insert(file.path).second) << "listed twice: " << file.path;
        std::error_code ec;
        // The error_code overload reports a missing file through ec instead of throwing, so every
        // listed file is still checked.
        EXPECT_GT(fs::file_size(path(file.path), ec), 0u) << file.path;
        EXPECT_FALSE(ec) << file.path;
    }
    // No temporary file is left behind.
    size_t files = 0;
    // Counts regular files in all subfolders; any extra file, such as a leftover temporary, makes
    // the count exceed the listed set.
    for (const auto& item : fs::recursive_directory_iterator(*folder_)) {
        if (item.is_regular_file()) ++files;
    }
    EXPECT_EQ(files, listed.size());
}

// Names the screens build from their own rules, looked for where the game
// looks: menu pictures and their "_roll" and "_valid" states, per-game
// backgrounds and the missions of each game (four, four and five).
TEST_F(ReskitTest, NamesTheScreensComposeExist) {
    std::vector<std::string> names;
    // Indexed by game - 1: game 3 gets five missions, tarvek3_lvl1 to tarvek3_lvl5, each with its
    // "_valid" picture.
    const int missions[3] = {4, 4, 5};
    for (int game = 1; game <= 3; ++game) {
        std::string g = std::to_string(game);
        names.push_back("menus/tarvek" + g + ".png");
        names.push_back("menus/tarvek" + g + "_roll.png");
        names.push_back("backgrounds/tarvek" + g + "_menu_ppal.png");
        for (int m = 1; m <= missions[game - 1]; ++m) {
            std::string image = "menus/tarvek" + g + "_lvl" + std::to_string(m);
            names.push_back(image + ".png");
            names.push_back(image + "_valid.png");
        }
    }
    for (const char* button : {"tarvek_back", "tarvek_btn_select_game", "tarvek_btn_select_main",
                               "btn_arcademode", "btn_missionmode", "btn_1p", "btn_2p",
                               "stage_locked", "btn_match", "btn_refresh", "btn_select"}) {
        names.push_back(std::string("menus/") + button + ".png");
    }
    for (const char* pressed : {"btn_arcademode_valid.png", "btn_missionmode_valid.png",
                                "btn_1p_valid.png", "btn_2p_valid.png", "btn_select_valid.png"}) {
        names.push_back(std::string("menus/") + pressed);
    }
    names.push_back("splashes/splash_brisko.png");
    // The boards' recorded sound: every command but 0, 254 and 255, through
    // the ".ogg" ending of their sound paths.
    for (int command : {1, 12, 146, 253}) {
        for (const char* stem : {"tarvek/tarvek-", "tarvek2/tarvek2-", "tarvek3/tarvek3-"}) {
            names.push_back(std::string("sounds/HLE/") + stem + std::to_string(command) + ".ogg");
        }
    }
    for (const std::string& name : names) {
        // resource() adds the "resources/" prefix the game resolves names under.
        EXPECT_TRUE(fs::is_regular_file(resource(name))) << name;
    }
}

TEST_F(ReskitTest, PicturesDecodeAtTheirListedSize) {
    for (const reskit::ResourceFile& file : reskit::resourceFiles()) {
        const ResourceEntry& entry = file.params;
        // Only pictures are decoded; other kinds are checked by their own tests.
        if (entry.kind != ResourceKind::kImage) continue;
        PngInfo png = readPng(path(file.path));
        ASSERT_TRUE(png.ok) << file.path;
        EXPECT_EQ(png.width, entry.width) << file.path;
        EXPECT_EQ(png.height, entry.height) << file.path;
        // More than one colour: a shape on its ground, or with its outline.
        std::set<uint32_t> colours;
        // Whole pixels, alpha included, are compared as 32-bit values; the scan stops after three
        // distinct ones, since two are all the check needs.
        for (size_t i = 0; i < png.rgba.size() && colours.size() < 3; i += 4) {
            uint32_t c;
            std::memcpy(&c, &png.rgba[i], 4);
            colours.insert(c);
        }
        EXPECT_GE(colours.size(), 2u) << file.path;
    }
}

// Backgrounds, panels and buttons are plain: one colour (the name's colour
// for the plain pictures, which the screenshots' checks rely on) up to an
// outline of a few pixels (none on a full-window background, so nothing a
// screen places near the window's edge lands on a band of another colour),
// and at most the faint name in the bottom-right corner, close to that
// colour; no large text competes with the captions drawn on top.
TEST_F(ReskitTest, PicturesArePlainShapesWithAtMostAFaintNameInTheCorner) {
    int checked = 0;
    for (const reskit::ResourceFile& file : reskit::resourceFiles()) {
        const ResourceEntry& entry = file.params;
        if (entry.kind != ResourceKind::kImage) continue;
        // Only backgrounds, panels and buttons are held to the plain-shape rule; other shapes are
        // skipped.
        const bool background = entry.shape == reskit::Shape::kBackground;
        if (!background && entry.shape != reskit::Shape::kPanel &&
            entry.shape != reskit::Shape::kButton)
            continue;
        SCOPED_TRACE(file.path);
        PngInfo png = readPng(path(file.path));
        ASSERT_TRUE(png.ok);
        auto at = [&](int x, int y) { return &png.rgba[(y * png.width + x) * 4]; };
        // The plain colour is taken from the centre pixel, which the outline never reaches.
        const uint8_t* fill = at(png.width / 2, png.height / 2);
        const std::string stem = fs::path(file.path).stem().string();
        // Only plain names are compared with colourForName(stem); "_roll" and "_valid" states are
        // checked only for plainness.
        if (!stem.ends_with("_roll") && !stem.ends_with("_valid")) {
            const reskit::Rgba c = reskit::colourForName(stem);
            EXPECT_EQ(fill[0], c.r);
            EXPECT_EQ(fill[1], c.g);
            EXPECT_EQ(fill[2], c.b);
        }
        // The outline (with a button's rounded corners) and the name's corner.
        const int outline = background ? 0 : std::min(png.width, png.height) / 4 + 4;
        int offFill = 0, far = 0;
        for (int y = outline; y < png.height - outline; ++y) {
            for (int x = outline; x < png.width - outline; ++x) {
                const uint8_t* p = at(x, y);
                // The largest single-channel difference from the fill, alpha included.
                const int difference =
                    std::max({std::abs(p[0] - fill[0]), std::abs(p[1] - fill[1]),
                              std::abs(p[2] - fill[2]), std::abs(p[3] - fill[3])});
                if (difference == 0) continue;
                // The name's corner is the right half of the bottom quarter: on a 200 by 100
                // picture, x from 100 and y from 75.
                const bool corner = x >= png.width / 2 && y >= png.height * 3 / 4;
                if (!corner) ++offFill;
                // far counts inside the corner too, so even the name must stay within 64 of the
                // fill on every channel.
                if (difference > 64) ++far;
            }
        }
        EXPECT_EQ(offFill, 0) << "pixels off the plain colour outside the name's corner";
        EXPECT_EQ(far, 0) << "pixels that stand out from the plain colour";
        ++checked;
    }
    // More than 100 checked pictures guard against the shape filter silently matching nothing.
    EXPECT_GT(checked, 100);
}

// Game select opens on the last game played: each game's picture (plain and
// highlighted) is plainly its own, a colour far from the other games' and
// the game's title ("GAME <n>") in large white letters.
TEST_F(ReskitTest, EachGamePictureIsPlainlyItsOwn) {
    struct Shown {
        std::vector<uint8_t> fill;
        // Indexes are y * width + x, so two sets are equal only when the white pixels sit at the
        // same places.
        std::set<int> titlePixels;  // white pixels, by index
    };
    std::map<std::string, Shown> pictures;
    for (int game = 1; game <= 3; ++game) {
        for (const char* variant : {"", "_roll"}) {
            const std::string name = "menus/tarvek" + std::to_string(game) + variant + ".png";
            SCOPED_TRACE(name);
            PngInfo png = readPng(resource(name));
            ASSERT_TRUE(png.ok);
            Shown& shown = pictures[name];
            // The fill is sampled at (20, 20) and keeps only red, green and blue.
            const uint8_t* inside = &png.rgba[(20 * png.width + 20) * 4];
            shown.fill.assign(inside, inside + 3);
            for (int i = 0; i < png.width * png.height; ++i) {
                const uint8_t* p = &png.rgba[static_cast<size_t>(i) * 4];
                // Only pure white counts as title; anti-aliased edge pixels are left out.
                if (p[0] == 255 && p[1] == 255 && p[2] == 255) shown.titlePixels.insert(i);
            }
            // More than 2000 white pixels is what marks the title as large.
            EXPECT_GT(shown.titlePixels.size(), 2000u) << "the title in large letters";
        }
    }
    // Largest channel difference: (200, 0, 0) against (180, 90, 0) gives 90.
    const auto farApart = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int most = 0;
        for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a[c] - b[c]));
        return most;
    };
    // Pairs (1, 2), (1, 3) and (2, 3), each compared within the same variant: six comparisons.
    for (int a = 1; a <= 3; ++a) {
        for (int b = a + 1; b <= 3; ++b) {
            for (const char* variant : {"", "_roll"}) {
                const Shown& one = pictures["menus/tarvek" + std::to_string(a) + variant + ".png"];
                const Shown& other =
                    pictures["menus/tarvek" + std::to_string(b) + variant + ".png"];
                SCOPED_TRACE(std::to_string(a) + " and " + std::to_string(b) + variant);
                EXPECT_GE(farApart(one.fill, other.fill), 64) << "colours far apart";
                EXPECT_NE(one.titlePixels, other.titlePixels) << "titles differ";
            }
        }
    }
}

TEST_F(ReskitTest, WindowFrameLeavesThePictureAreaClear) {
    PngInfo frame = readPng(resource("bg_cadre_fenetre.png"));
    ASSERT_TRUE(frame.ok);
    // Alpha of the pixel at (x, y), the fourth byte of its RGBA group.
    auto alpha = [&](int x, int y) { return frame.rgba[(y * frame.width + x) * 4 + 3]; };
    // The game draws the picture 12 pixels inside the frame.
    EXPECT_EQ(alpha(0, 0), 255);
    // Columns 11 and 12 mark the border edge: on a 100-pixel-wide frame, columns 0 to 11 and 88 to
    // 99 are opaque and the rest is clear.
    EXPECT_EQ(alpha(11, frame.height / 2), 255);
    EXPECT_EQ(alpha(12, frame.height / 2), 0);
    EXPECT_EQ(alpha(frame.width / 2, frame.height / 2), 0);
    EXPECT_EQ(alpha(frame.width - 13, frame.height - 13), 0);
    EXPECT_EQ(alpha(frame.width - 12, frame.height - 12), 255);
}

// Each language loads through the game's string-table reader from the
// generated folder without falling back, and every key gives its text.
TEST_F(ReskitTest, EveryLanguageHoldsEveryKeyThroughTheGameReader) {
    // The settings store lives on the stack and is uninstalled at the end; only EXPECT checks are
    // used so that line is always reached.
    shell::MemorySettingsStore settings;
    shell::installSettingsStore(&settings);
    shell::BriskoFileUtilsWin32 files;
    files.init();
    // resource("") ends with a slash, so the reader's names append straight onto the resources
    // folder.
    files.setRootPath(resource(""));
    shell::StringsLoader loader(&files);
    // Each of the 11 languages must give the English text for every key.
    for (int language = 1; language <= 11; ++language) {
        loader.loadLanguage(language);
        // The language reported equals the one asked for, which shows the reader did not fall
        // back.
        EXPECT_EQ(loader.currentLanguage(), language);
        EXPECT_EQ(loader.size(), reskit::stringTable().size()) << "language " << language;
        for (const reskit::StringEntry& entry : reskit::stringTable()) {
            EXPECT_EQ(loader.getString(std::string(entry.key)), entry.english) << entry.key;
        }
    }
    // The texts the screens fill in.
    loader.loadLanguage(1);
    // The first string is a pattern and the looked-up word is placed into it.
    EXPECT_EQ(loader.getFormattedString("aspect_ratio", loader.getString("16/9")),
              "ASPECT RATIO: 16/9");
    EXPECT_EQ(loader.getFormattedString("video_filtering", loader.getString("on")),
              "FILTERING: ON");
    EXPECT_EQ(loader.getFormattedString("scanlines", loader.getString("50%")), "SCANLINES: 50%");
    EXPECT_EQ(countOf(loader.getString("score"), "X"), 1u);
    shell::installSettingsStore(nullptr);
}

// Readers that pair the n-th text with the n-th "string" name get the same
// table: no empty element, no text outside the elements.
TEST_F(ReskitTest, StringTablesPairTextsWithNamesByPosition) {
    for (const reskit::ResourceFile& file : reskit::resourceFiles()) {
        const ResourceEntry& entry = file.params;
        if (entry.kind != ResourceKind::kStringTable) continue;
        std::string text = readText(path(file.path));
        // Whitespace is preserved, so a whitespace-only text node would count as a text and break
        // the pairing.
        tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
        ASSERT_EQ(doc.Parse(text.c_str(), text.size()), tinyxml2::XML_SUCCESS) << file.path;
        // names takes only "string" elements that carry a name; texts takes every text node in the
        // document, wherever it sits.
        struct Collector : tinyxml2::XMLVisitor {
            std::vector<std::string> names, texts;
            bool VisitEnter(const tinyxml2::XMLElement& e, const tinyxml2::XMLAttribute*) override {
                if (std::strcmp(e.Name(), "string") == 0 && e.Attribute("name") != nullptr) {
                    names.emplace_back(e.Attribute("name"));
                }
                return true;
            }
            bool Visit(const tinyxml2::XMLText& t) override {
                texts.emplace_back(t.Value());
                return true;
            }
        } collector;
        doc.Accept(&collector);
        ASSERT_EQ(collector.names.size(), reskit::stringTable().size()) << file.path;
        // Equal counts rule out both an empty element, which adds a name but no text, and text
        // outside the elements, which adds a text but no name.
        ASSERT_EQ(collector.texts.size(), collector.names.size()) << file.path;
        // Pairs by position against the order of stringTable().
        for (size_t i = 0; i < collector.names.size(); ++i) {
            EXPECT_EQ(collector.names[i], reskit::stringTable()[i].key);
            EXPECT_EQ(collector.texts[i], reskit::stringTable()[i].english);
        }
    }
}

TEST_F(ReskitTest, OggSoundsDecodeToTheirLength) {
    int checked = 0;
    for (const reskit::ResourceFile& file : reskit::resourceFiles()) {
        const ResourceEntry& entry = file.params;
        if (entry.kind != ResourceKind::kOggTone) continue;
        OggVorbis_File vf;
        ASSERT_EQ(ov_fopen(path(file.path).c_str(), &vf), 0) << file.path;
        // -1 asks for the whole stream rather than one link.
        vorbis_info* info = ov_info(&vf, -1);
        EXPECT_EQ(info->rate, reskit::kSoundRate);
        EXPECT_EQ(info->channels, reskit::kSoundChannels);
        // ov_pcm_total counts samples per channel; lround rounds half away from zero, so 0.25 s at
        // 22050 per second expects 5513.
        EXPECT_EQ(ov_pcm_total(&vf, -1), std::lround(entry.seconds * reskit::kSoundRate))
            << file.path;
        // Audible: the decoded peak is near the written 0.3 of full scale.
        int peak = 0;
        char buffer[8192];
        int section = 0;
        long got;
        // Arguments ask for little-endian, 2-byte, signed samples; the loop stops at 0 (end) or a
        // negative error.
        while ((got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0) {
            // i + 1 < got skips a trailing odd byte that cannot form a whole sample.
            for (long i = 0; i + 1 < got; i += 2) {
                int16_t s;
                std::memcpy(&s, buffer + i, 2);
                peak = std::max(peak, std::abs(static_cast<int>(s)));
            }
        }
        // 0.3 of full scale is about 9830; the window 8000 to 13000 allows for lossy coding.
        EXPECT_GT(peak, 8000) << file.path;
        EXPECT_LT(peak, 13000) << file.path;
        ov_clear(&vf);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(ReskitTest, Mp3SoundsDecodeToTheirLength) {
    int checked = 0;
    for (const reskit::ResourceFile& file : reskit::resourceFiles()) {
        const ResourceEntry& entry = file.params;
        if (entry.kind != ResourceKind::kMp3Tone) continue;
        int err = MPG123_OK;
        // nullptr picks the default decoder; err receives the reason on failure.
        mpg123_handle* handle = mpg123_new(nullptr, &err);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(mpg123_open(handle, path(file.path).c_str()), MPG123_OK) << file.path;
        long rate = 0;
        int channels = 0, encoding = 0;
        ASSERT_EQ(mpg123_getformat(handle, &rate, &channels, &encoding), MPG123_OK);
        EXPECT_EQ(rate, reskit::kSoundRate);
        EXPECT_EQ(channels, reskit::kSoundChannels);
        size_t bytes = 0, done = 0;
        unsigned char buffer[16384];
        // MPG123_NEW_FORMAT only announces the output format, so reading carries on and its bytes
        // still count.
        while ((err = mpg123_read(handle, buffer, sizeof buffer, &done)) == MPG123_OK ||
               err == MPG123_NEW_FORMAT) {
            bytes += done;
        }
        // The call that ends the loop can still report bytes in done, so they are added once more.
        bytes += done;
        // The loop must stop at MPG123_DONE; any other code is a decoding error.
        EXPECT_EQ(err, MPG123_DONE);
        // Bytes are counted as 16-bit samples: 88200 bytes of two-channel sound make 22050 frames.
        long frames = static_cast<long>(bytes / (2 * channels));
        // The Info tag's delay and padding make the decoded length exact.
        EXPECT_EQ(frames, std::lround(entry.seconds * reskit::kSoundRate)) << file.path;
        mpg123_close(handle);
        mpg123_delete(handle);
        ++checked;
    }
    // Exactly four MP3 tones are listed.
    EXPECT_EQ(checked, 4);
}

TEST_F(ReskitTest, HudLayoutParsesAndItsCutOutsLieInTheHudImage) {
    std::string text = readText(resource("game/tarvektrilogy_hud.xml"));
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(text.c_str(), text.size()), tinyxml2::XML_SUCCESS);
    // FirstChildElement on the document finds the root only when it is named "hud".
    const tinyxml2::XMLElement* hud = doc.FirstChildElement("hud");
    ASSERT_NE(hud, nullptr);
    for (const char* section : {"layout", "position", "portraits", "healths"}) {
        EXPECT_NE(hud->FirstChildElement(section), nullptr) << section;
    }
    const tinyxml2::XMLElement* layout = hud->FirstChildElement("layout");
    ASSERT_NE(layout, nullptr);
    for (const char* item : {"textTimer", "textScore", "textHiScore", "textLife", "textContinue"}) {
        const tinyxml2::XMLElement* e = layout->FirstChildElement(item);
        ASSERT_NE(e, nullptr) << item;
        EXPECT_GT(e->FloatAttribute("fontSize"), 0.0f) << item;
        ASSERT_NE(e->Attribute("fontName"), nullptr);
        EXPECT_TRUE(fs::is_regular_file(resource(std::string("fonts/") + e->Attribute("fontName"))))
            << item;
    }
    PngInfo sheet = readPng(resource("images/hud_high_res.png"));
    ASSERT_TRUE(sheet.ok);
    // A missing x or y defaults to -1 and fails; a 32-wide cut-out at x 10 on a 40-wide sheet ends
    // at 42 and fails.
    auto inside = [&](const tinyxml2::XMLElement* e, int w, int h) {
        int x = e->IntAttribute("x", -1), y = e->IntAttribute("y", -1);
        return x >= 0 && y >= 0 && x + w <= sheet.width && y + h <= sheet.height;
    };
    const tinyxml2::XMLElement* portraits = hud->FirstChildElement("portraits");
    ASSERT_NE(portraits, nullptr);
    int pw = portraits->IntAttribute("w"), ph = portraits->IntAttribute("h");
    int characters = 0;
    // NextSiblingElement() without a name walks every following element, so any sibling after the
    // first character is counted and checked too.
    for (auto* c = portraits->FirstChildElement("character"); c; c = c->NextSiblingElement()) {
        EXPECT_TRUE(inside(c, pw, ph)) << "character " << c->IntAttribute("id");
        ++characters;
    }
    EXPECT_EQ(characters, 2);
    const tinyxml2::XMLElement* healths = hud->FirstChildElement("healths");
    ASSERT_NE(healths, nullptr);
    int hw = healths->IntAttribute("w"), hh = healths->IntAttribute("h");
    ASSERT_NE(healths->FirstChildElement("empty"), nullptr);
    EXPECT_TRUE(inside(healths->FirstChildElement("empty"), hw, hh));
    int steps = 0;
    // Only "health" siblings are walked; each must hold h1 to h5, giving 10 steps for two players.
    for (auto* h = healths->FirstChildElement("health"); h; h = h->NextSiblingElement("health")) {
        for (int step = 1; step <= 5; ++step) {
            const tinyxml2::XMLElement* s =
                h->FirstChildElement(("h" + std::to_string(step)).c_str());
            ASSERT_NE(s, nullptr);
            EXPECT_TRUE(inside(s, hw, hh)) << "player " << h->IntAttribute("id") << " h" << step;
            ++steps;
        }
    }
    EXPECT_EQ(steps, 10);
}

TEST_F(ReskitTest, ControlLayoutParsesAndItsStatesPointAtPicturesThatHoldThem) {
    std::string text = readText(resource("layout_1024x768.xml"));
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(text.c_str(), text.size()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    std::set<std::string> names;
    for (auto* element = root->FirstChildElement("element"); element;
         element = element->NextSiblingElement("element")) {
        const tinyxml2::XMLElement* item = element->FirstChildElement("item");
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->Attribute("name"), nullptr);
        names.insert(item->Attribute("name"));
        const tinyxml2::XMLElement* dst = element->FirstChildElement("dstRect");
        ASSERT_NE(dst, nullptr);
        // A missing x defaults to -1 and fails; the right and bottom edges must stay inside the
        // 1024 by 768 window.
        EXPECT_GE(dst->IntAttribute("x", -1), 0);
        EXPECT_LE(dst->IntAttribute("x") + dst->IntAttribute("w"), 1024);
        EXPECT_LE(dst->IntAttribute("y") + dst->IntAttribute("h"), 768);
        const tinyxml2::XMLElement* texture = element->FirstChildElement("texture");
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->FirstChildElement("state"), nullptr);
        const char* file = texture->FirstChildElement("srcFile")->GetText();
        ASSERT_NE(file, nullptr);
        // The picture named by srcFile is decoded again for each element, so each element's
        // cut-out is checked against its own sheet.
        PngInfo sheet = readPng(resource(file));
        ASSERT_TRUE(sheet.ok) << file;
        const tinyxml2::XMLElement* src = texture->FirstChildElement("srcRect");
        ASSERT_NE(src, nullptr);
        EXPECT_LE(src->IntAttribute("x") + src->IntAttribute("w"), sheet.width);
        EXPECT_LE(src->IntAttribute("y") + src->IntAttribute("h"), sheet.height);
    }
    // The host asks the layout for the d-pad's rectangle.
    EXPECT_EQ(names.count("dpad"), 1u);
    // names is a set, so a duplicated name leaves it smaller than controlItems() and fails here.
    EXPECT_EQ(names.size(), reskit::controlItems().size());
}

// The shader loader retries a source on desktop GL by turning the first
// "#if GL_ES", "precision highp float;" and "#endif" into comments, so each
// must appear exactly once; each program takes the attributes the host binds.
TEST_F(ReskitTest, ShadersCarryTheGlesLinesOnceAndTheBoundAttributes) {
    // Three programs by two stages: six files.
    for (const char* program : {"default", "scanline", "hud"}) {
        for (const char* ext : {".vsh", ".fsh"}) {
            std::string name = std::string("game/") + program + ext;
            std::string source = readText(resource(name));
            // countOf counts anywhere in the source, so a second "#endif" gives 2 and fails.
            for (const char* line : {"#if GL_ES", "precision highp float;", "#endif"}) {
                EXPECT_EQ(countOf(source, line), 1u) << name << ": " << line;
            }
            EXPECT_EQ(countOf(source, "void main()"), 1u) << name;
            if (std::string(ext) == ".vsh") {
                EXPECT_EQ(countOf(source, "attribute vec2 position;"), 1u) << name;
                EXPECT_EQ(countOf(source, "attribute vec2 texcoord;"), 1u) << name;
            } else {
                EXPECT_EQ(countOf(source, "uniform sampler2D sampler;"), 1u) << name;
            }
        }
    }
    // The scanline fragment shader also takes the second sampler.
    EXPECT_EQ(
        countOf(readText(resource("game/scanline.fsh")), "uniform sampler2D scanline_sampler;"),
        1u);
}

TEST_F(ReskitTest, FontsAreTheDebianFontUnderTheGameNames) {
    std::string source = readText(reskit::kDefaultFontSource);
    // An empty source means the font file could not be read, so no comparison below would mean
    // anything.
    ASSERT_FALSE(source.empty());
    for (const char* name : {"fonts/Montserrat-Regular.ttf", "fonts/SourceHanSans-Regular.ttf"}) {
        std::string copy = readText(resource(name));
        ASSERT_GE(copy.size(), 4u) << name;
        // The explicit length 4 is needed because the literal holds NUL bytes; without it the
        // string would stop at the first one and be empty.
        EXPECT_EQ(copy.compare(0, 4, std::string("\0\1\0\0", 4)), 0) << name;
        // The copies must equal the source byte for byte.
        EXPECT_TRUE(copy == source) << name;
    }
}

// Real resources already in the folder are kept unless asked to overwrite.
TEST(ReskitExistingFiles, AreKeptUnlessOverwriteIsAsked) {
    std::string folder = testsupport::makeTempFolder("reskit-keep");
    std::string art = folder + "/resources/backgrounds/bg_settings.png";
    fs::create_directories(fs::path(art).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before
    // generate runs.
    std::ofstream(art, std::ios::binary) << "real art";

    reskit::Report first = reskit::generate({.outputFolder = folder});
    EXPECT_TRUE(first.errors.empty());
    // The one existing file is kept and left unchanged.
    EXPECT_EQ(first.kept, 1);
    EXPECT_EQ(readText(art), "real art");

    reskit::Report again = reskit::generate({.outputFolder = folder, .overwrite = true});
    EXPECT_EQ(again.kept, 0);
    // With overwrite every listed file is written, the kept one included, and the art becomes a
    // decodable picture.
    EXPECT_EQ(again.written, static_cast<int>(reskit::resourceFiles().size()));
    EXPECT_TRUE(readPng(art).ok);
    fs::remove_all(folder);
}

// Without the font the font files fail with a clear reason and leave nothing
// behind; every other file is still written.
TEST(ReskitMissingFont, FailsOnlyTheFontsAndSaysWhy) {
    std::string folder = testsupport::makeTempFolder("reskit-font");
    reskit::Report report =
        reskit::generate({.outputFolder = folder, .fontSource = folder + "/no-such-font.ttf"});
    // One error for each of the two font files; each must name the package that provides the font.
    ASSERT_EQ(report.errors.size(), 2u);
    for (const std::string& error : report.errors) {
        EXPECT_NE(error.find("fonts-dejavu-core"), std::string::npos) << error;
    }
    // Every other listed file is still written.
    EXPECT_EQ(report.written, static_cast<int>(reskit::resourceFiles().size()) - 2);
    EXPECT_FALSE(fs::exists(folder + "/resources/fonts/Montserrat-Regular.ttf"));
    // Neither the font nor its ".reskit-tmp" temporary is left behind.
    EXPECT_FALSE(fs::exists(folder + "/resources/fonts/Montserrat-Regular.ttf.reskit-tmp"));
    fs::remove_all(folder);
}

}  // namespace
