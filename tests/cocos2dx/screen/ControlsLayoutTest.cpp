// On-screen control layouts: file grammar, fitting to the screen, the shared
// texture cache; and the screen presentation's layouts and sizes.
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/shell/ControlsLayout.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "tests/support/HeadlessEngine.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/runtime/TestOnline.h"

namespace shell::test {
namespace {

constexpr const char* kLayout = R"(<layout>
  <element>
    <item name="dpad" locked="yes">
      <dstRect x="10" y="600" w="100" h="60"/>
      <maxRect x="1" y="2" w="3" h="4"/>
      <texture>
        <state name="idle"><srcFile>pad.png</srcFile><srcRect x="0" y="0" w="64" h="64"/></state>
      </texture>
      <texture>
        <state name="pressed"><srcFile>pad.png</srcFile><srcRect x="64" y="0" w="64" h="64"/></state>
      </texture>
    </item>
  </element>
  <element>
    <item name="fire"><dstRect x="900" y="300" w="80" h="80"/>
      <texture><state name="idle"><srcFile>fire.png</srcFile></state></texture>
    </item>
  </element>
  <element><item><dstRect x="1" y="1" w="1" h="1"/></item></element>
</layout>
)";

TEST(ControlsLayoutParseTest, ItemsStatesAndRectangles) {
    ControlsLayout layout;
    // parse takes the text and an explicit length, so the literal is passed with strlen rather
    // than relying on a terminator inside the parser.
    ASSERT_TRUE(layout.parse(kLayout, std::strlen(kLayout)));
    ASSERT_EQ(layout.itemCount(), 2) << "an item without a name is ignored";
    const ControlsItem& dpad = layout.items().at("dpad");
    EXPECT_TRUE(dpad.locked);
    // The dstRect is expected to land in layout and the maxRect in fitted, each stored as x, y,
    // width, height.
    EXPECT_EQ(dpad.layout, (ControlsRect{10, 600, 100, 60}));
    EXPECT_EQ(dpad.fitted, (ControlsRect{1, 2, 3, 4}));
    ASSERT_EQ(dpad.states.size(), 2u);
    EXPECT_EQ(dpad.states.at("pressed").imageFile, "pad.png");
    EXPECT_EQ(dpad.states.at("pressed").source, (ControlsRect{64, 0, 64, 64}));
    EXPECT_FALSE(layout.items().at("fire").locked);
    // getDpadPosition is expected to report the dpad item's layout rectangle, the same 10, 600,
    // 100, 60 as its dstRect.
    EXPECT_EQ(layout.getDpadPosition(), (ControlsRect{10, 600, 100, 60}));
    // The length 19 covers the whole truncated string, so the failure comes from the missing
    // attribute value and closing tags, not from a short read.
    EXPECT_FALSE(layout.parse("<layout><item name=", 19)) << "malformed";
}

TEST(ControlsLayoutFitTest, SquareItemsEdgesAndMargins) {
    const char* text = R"(<l>
      <element><item name="a"><dstRect x="100" y="100" w="100" h="60"/></item></element>
      <element><item name="right"><dstRect x="900" y="100" w="64" h="64"/></item></element>
      <element><item name="off"><dstRect x="1000" y="740" w="64" h="64"/></item></element>
      <element><item name="load"><dstRect x="10" y="10" w="40" h="40"/></item></element>
    </l>)";
    ControlsLayout layout;
    ASSERT_TRUE(layout.parse(text, std::strlen(text)));
    // Reference and screen are both 1024 x 768 with scale 1, so only the squaring, edge and
    // centring rules act here; "right" matters only in the wide case below.
    layout.fitToScreen(1024, 768, 1024, 768, 1.0f);
    const auto& items = layout.items();
    // The square side is the mean of width and height, (100 + 60) / 2 = 80, while x and y stay at
    // 100.
    EXPECT_EQ(items.at("a").layout, (ControlsRect{100, 100, 80, 80})) << "items stay square";
    EXPECT_EQ(items.at("a").fitted, items.at("a").layout);
    // "off" would end at 1064 across and 804 down, so it is pulled back to 1024 - 64 - 4 = 956 and
    // 768 - 64 - 4 = 700.
    EXPECT_EQ(items.at("off").layout, (ControlsRect{956, 700, 64, 64})) << "4 inside the edge";
    // "load" is 40 wide, so the expected x of 492 puts its centre at 512, the middle of the 1024
    // window.
    EXPECT_EQ(items.at("load").layout.x, 1024 / 2 - 20) << "centred on the window";

    // A wider screen keeps the right-hand item's distance to the right edge, scaled.
    ControlsLayout wide;
    ASSERT_TRUE(wide.parse(text, std::strlen(text)));
    // Worked numbers: x = 1280 * 900 / 1024 = 1125, the gap of 155 to the right edge times 1.5
    // gives 232, so r.x is 1048; the width is the mean of 1280 * 64 / 1024 = 80 and 64, which is
    // 72, times 1.5 giving 108.
    wide.fitToScreen(1024, 768, 1280, 768, 1.5f);
    const ControlsRect r = wide.items().at("right").layout;
    const int x = 1280 * 900 / 1024;
    EXPECT_EQ(r.x, 1280 - static_cast<int>((1280 - x) * 1.5f));
    EXPECT_EQ(r.width, static_cast<int>((1280 * 64 / 1024 + 64) / 2 * 1.5f));
    // A second fit starts from the first one's values.
    const ControlsRect before = wide.items().at("a").layout;
    // Had this fit started again from the file's rectangle, "a" would come back as 100, 100, 80,
    // 80 rather than the wide result it keeps here.
    wide.fitToScreen(1024, 768, 1024, 768, 1.0f);
    EXPECT_EQ(wide.items().at("a").layout, before);
}

class ControlsTextureTest : public cocos2d::test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Writes each image as a 16 x 16 raw RGBA buffer with every byte 200; saveToFile with
        // false keeps the alpha channel.
        for (const char* name : {"pad.png", "fire.png"}) {
            const std::vector<uint8_t> rgba(16 * 16 * 4, 200);
            cocos2d::CCImage image;
            ASSERT_TRUE(image.initWithImageData(rgba.data(), static_cast<int>(rgba.size()),
                                                cocos2d::CCImage::kFmtRawData, 16, 16));
            ASSERT_TRUE(image.saveToFile(path(name).c_str(), false));
        }
        // Adding the temporary folder as a search path lets the bare srcFile names in kLayout
        // resolve to the images just written.
        cocos2d::CCFileUtils::sharedFileUtils()->addSearchPath(temp_.c_str());
        // Both files hold the same text, so both layouts refer to the same two image names.
        std::ofstream(path("layout_a.xml")) << kLayout;
        std::ofstream(path("layout_b.xml")) << kLayout;
    }
};

TEST_F(ControlsTextureTest, LayoutsShareTexturesAndReleaseDropsThemForBoth) {
    ControlsLayout a;
    ControlsLayout b;
    ASSERT_TRUE(a.load(path("layout_a.xml"), false));
    ASSERT_TRUE(b.load(path("layout_b.xml"), false));
    EXPECT_TRUE(a.texturesLoaded());
    cocos2d::CCTexture2D* pad = a.items().at("dpad").states.at("idle").texture;
    ASSERT_NE(pad, nullptr);
    // b's "pressed" state and a's "idle" state both come from pad.png, so one cached texture
    // pointer is expected to serve both layouts.
    EXPECT_EQ(b.items().at("dpad").states.at("pressed").texture, pad);
    EXPECT_TRUE(ControlsLayout::isCached("pad.png"));
    // Releasing through a alone is expected to drop both images from the shared cache, although b
    // still holds items that named them.
    a.releaseTextures();
    EXPECT_FALSE(ControlsLayout::isCached("pad.png"));
    EXPECT_FALSE(ControlsLayout::isCached("fire.png"));
    b.releaseTextures();  // nothing left to release
    // The failed load must leave a's two items in place.
    EXPECT_FALSE(a.load(path("missing.xml"), false));
    EXPECT_EQ(a.itemCount(), 2) << "a missing file keeps what the layout had";
}

class PresentationTest : public cocos2d::test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        installSettingsStore(&settings_);
        emu::setWritableDirectoryOverride(path("writable"));
        cocos2d::CCFileUtils::sharedFileUtils()->addSearchPath(temp_.c_str());
        // Metrics and the landscape flag are global, so each case resets them before any
        // presentation reads them.
        screenMetrics() = ScreenMetrics();
        gameConfig().landscape.store(1);
        online_.netplay = &netplay_;
        emu::EmulatorHost::Options options;
        options.commands = &commands_;
        options.events = &events_;
        options.online = &online_;
        options.startThread = false;
        host_ = std::make_unique<emu::EmulatorHost>(options);
        host_->setDriver(&driver_);
    }
    void TearDown() override {
        // The driver is detached before the host is destroyed, and resetScanlineType is static, so
        // its state would otherwise carry into the next case.
        host_->setDriver(nullptr);
        host_.reset();
        ScreenPresentation::resetScanlineType();
        emu::setWritableDirectoryOverride("");
        installSettingsStore(nullptr);
        EngineTest::TearDown();
    }
    MemorySettingsStore settings_;
    emu::EmuCommandQueue commands_;
    emu::EmuEventQueue events_;
    emu::test::FakeNetplay netplay_;
    emu::OnlineServices online_;
    emu::test::FakeDriver driver_;
    std::unique_ptr<emu::EmulatorHost> host_;
};

TEST_F(PresentationTest, DefaultsBootSizesAndSessionClearsOverlays) {
    // scanlinesID is set before construction because the constructor is expected to read it
    // straight into shaderIndex.
    settings_.setIntegerForKey("scanlinesID", 1);
    ScreenPresentation p(host_.get());
    host_->setPresentation(&p);
    EXPECT_TRUE(screenMetrics().initialised);
    EXPECT_EQ(screenMetrics().portraitWidth, 768);
    EXPECT_EQ(screenMetrics().landscapeWidth, 1024);
    EXPECT_EQ(p.shaderIndex, 1);
    EXPECT_TRUE(p.hudVisible);
    EXPECT_FALSE(p.hudUniformsStale || p.gameUniformsStale || p.blankFlag);

    // The metrics change before the boot, and the boot is expected to copy 1280 x 720 into the
    // window and text-layout sizes.
    screenMetrics().landscapeWidth = 1280;
    screenMetrics().landscapeHeight = 720;
    host_->bootDriver("fake");
    EXPECT_EQ(p.windowWidth, 1280);
    EXPECT_EQ(p.textLayoutHeight, 720);

    p.overlays.push_back(OverlayEntry{"x.png"});
    // A new session is expected to drop overlays left from before it.
    ASSERT_TRUE(host_->beginSession());
    EXPECT_TRUE(p.overlays.empty());

    // initScreenSize picks by the landscape flag: 1 takes the landscape width 1280 and 0 the
    // portrait width 768.
    p.initScreenSize();
    EXPECT_EQ(p.viewWidth, 1280);
    gameConfig().landscape.store(0);
    p.initScreenSize();
    EXPECT_EQ(p.viewWidth, 768);
    gameConfig().landscape.store(7);
    p.initScreenSize();
    // With 7 neither branch applies, so viewWidth keeps the 768 from the previous call.
    EXPECT_EQ(p.viewWidth, 768) << "other values leave the size";
    gameConfig().landscape.store(1);
    // The host holds a pointer to p, so it is cleared before p goes out of scope.
    host_->setPresentation(nullptr);
}

TEST_F(PresentationTest, ScanlineTypeAppliesOnceAndNeedsNoWindow) {
    ScreenPresentation p(host_.get());
    p.setScanlineType(1);
    // Scanline type 1 is expected to map to shader index 2.
    EXPECT_EQ(p.shaderIndex, 2);
    p.shaderIndex = 0;
    // shaderIndex was reset to 0 by hand, so its staying at 0 shows that repeating type 1 changes
    // nothing.
    p.setScanlineType(1);
    EXPECT_EQ(p.shaderIndex, 0) << "the same type again changes nothing";
    p.setScanlineType(0);
    EXPECT_EQ(p.shaderIndex, 0);
    // Without a GL context initShaders is expected to fail quietly, leaving shadersReady false and
    // the program id 0.
    p.initShaders();
    EXPECT_FALSE(p.shadersReady) << "no GL context on the headless view";
    EXPECT_EQ(p.gameProgram, 0u);
}

TEST_F(PresentationTest, ControlLayoutsFallBackToTheReferenceFileFitted) {
    // Only a 1024 x 768 layout file exists, so the 800 x 600 window must fall back to it and fit
    // it.
    std::ofstream(path("layout_1024x768.xml"))
        << R"(<l><element><item name="a"><dstRect x="100" y="100" w="100" h="60"/></item></element></l>)";
    screenMetrics() = ScreenMetrics();
    initScreenMetrics(600, 800, 800, 600);
    ScreenPresentation p(host_.get());
    ASSERT_EQ(p.controlsLayoutDefault.itemCount(), 1);
    const float s = cocos2d::CCDevice::getDPI() / 160.0f;
    const ControlsRect r = p.controlsLayoutDefault.items().at("a").layout;
    // Worked numbers in integer division: 800 * 100 / 1024 = 78 and 600 * 60 / 768 = 46, whose
    // mean is 62, times the density scale s.
    EXPECT_EQ(r.width, static_cast<int>((800 * 100 / 1024 + 600 * 60 / 768) / 2 * s));
    EXPECT_EQ(p.controlsLayoutCustom.itemCount(), 1) << "a copy of the default";
    // The presentation is expected to use the custom copy, not the default, as its current layout.
    EXPECT_EQ(p.currentControlsLayout, &p.controlsLayoutCustom);
}

}  // namespace
}  // namespace shell::test
