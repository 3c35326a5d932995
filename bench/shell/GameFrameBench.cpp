// Main-thread frame time of the game screen: one engine frame with the game
// layer (a new RGB565 frame uploaded, drawn through the game shader, the HUD
// drawn), finished on the GPU, in a 1280 x 720 window. Reports the median and
// the 99th percentile of the per-frame times.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/shell/CCGameLayer.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/GameHud.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "platform/cocos2d/cocos2d.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/runtime/TestOnline.h"

namespace {

using namespace cocos2d;
namespace fs = std::filesystem;

// Positions arrive in pixels and are mapped to clip space as position / screenSize * 2 - 1; with a
// 1280 wide screen, x = 640 gives 0 and x = 1280 gives 1.
constexpr const char* kVertexShader = R"(#if GL_ES
precision highp float;
#endif
attribute vec2 position;
attribute vec2 texcoord;
uniform vec2 screenSize;
varying vec2 v_texcoord;
void main() {
    gl_Position = vec4(position / screenSize * 2.0 - 1.0, 0.0, 1.0);
    v_texcoord = texcoord;
}
)";

// Only the texture's RGB is sampled; alpha is forced to 1, so every drawn pixel is opaque.
constexpr const char* kFragmentShader = R"(#if GL_ES
precision highp float;
#endif
uniform sampler2D sampler;
varying vec2 v_texcoord;
void main() {
    gl_FragColor = vec4(texture2D(sampler, v_texcoord).rgb, 1.0);
}
)";

// presentFrame: the whole engine frame including the buffer swap to the X
// server; otherwise the game layer's work only (upload, frame draw, HUD),
// finished on the GPU.
void runGameFrame(benchmark::State& state, bool presentFrame) {
    // Without DISPLAY the run is marked as an error and returns before creating any files or GL
    // state.
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    // The process id in the name keeps concurrent runs apart; the same two shader sources are
    // written under both the default and hud names.
    const fs::path temp =
        fs::temp_directory_path() / ("td_shell_bench_" + std::to_string(::getpid()));
    fs::create_directories(temp / "resources/game");
    for (const char* name : {"default", "hud"}) {
        std::ofstream(temp / "resources/game" / (std::string(name) + ".vsh")) << kVertexShader;
        std::ofstream(temp / "resources/game" / (std::string(name) + ".fsh")) << kFragmentShader;
    }
    const fs::path previous = fs::current_path();
    // The working directory is switched before initResourcePath is called, and the previous one is
    // saved so it can be restored before the directory is removed.
    fs::current_path(temp);
    emu::initResourcePath();
    emu::setWritableDirectoryOverride((temp / "writable").string());
    shell::MemorySettingsStore settings;
    shell::installSettingsStore(&settings);
    shell::initScreenMetrics(720, 1280, 1280, 720);
    shell::gameConfig().landscape.store(1);

    CCEGLView::setBackend(CCViewBackend::Window);
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    view->setFrameSize(1280, 720);
    view->setDesignResolutionSize(1280, 720, kResolutionNoBorder);
    CCDirector* director = CCDirector::sharedDirector();
    director->setOpenGLView(view);
    director->setAnimationInterval(0);

    emu::EmuCommandQueue commands;
    emu::EmuEventQueue events;
    emu::test::FakeNetplay netplay;
    emu::OnlineServices online;
    online.netplay = &netplay;
    emu::EmulatorHost::Options options;
    options.commands = &commands;
    options.events = &events;
    options.online = &online;
    options.startThread = false;
    // The driver and presentation are attached before bootDriver, and the HUD is attached after
    // both exist; teardown detaches them in reverse before the host is reset.
    auto host = std::make_unique<emu::EmulatorHost>(options);
    emu::test::FakeDriver driver;
    host->setDriver(&driver);
    auto presentation = std::make_unique<shell::ScreenPresentation>(host.get());
    host->setPresentation(presentation.get());
    host->bootDriver("bench");
    shell::GameHud& hud = shell::GameHud::instance();
    hud.attach(host.get(), presentation.get());
    hud.init();

    CCScene* scene = CCScene::create();
    shell::CCGameLayer* layer = shell::CCGameLayer::create(host.get(), presentation.get());
    scene->addChild(layer, shell::kGameLayerZOrder, shell::kGameLayerTag);
    director->runWithScene(scene);
    // The frame buffer size matches the pattern's 256 x 240 elements, which the write loop relies
    // on.
    host->frameBuffer().allocate(256, 240);
    std::vector<uint16_t> pattern(256 * 240);
    // The product wraps in 16 bits, e.g. i = 2000 gives 74000, stored as 8464.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint16_t>(i * 37);
    for (int i = 0; i < 10; ++i) director->mainLoop();  // shaders, textures, HUD texts

    std::vector<double> times;
    // The 3000 iterations set below fit in this reservation, so push_back never reallocates during
    // the run.
    times.reserve(100000);
    uint16_t shift = 0;
    for (auto _ : state) {
        // The emulator thread's part: a new frame waiting in the buffer.
        ++shift;
        // The new frame is written before the clock starts, so only its upload and drawing are
        // timed; adding shift changes every pixel each iteration.
        host->frameBuffer().write([&](uint16_t* pixels) {
            for (std::size_t i = 0; i < pattern.size(); ++i)
                pixels[i] = static_cast<uint16_t>(pattern[i] + shift);
        });
        const auto start = std::chrono::steady_clock::now();
        if (presentFrame) {
            director->mainLoop();
        } else {
            // This path does the renderer's begin, scene visit and end without the rest of
            // mainLoop, so no buffer swap happens.
            CCRenderer* renderer = director->getRenderer();
            renderer->beginFrame(view->getViewPortRect(), director->getWinSize());
            scene->visit();
            renderer->endFrame();
        }
        // glFinish sits inside the timed span, so each time covers CPU submission plus GPU
        // completion of the frame.
        glFinish();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_ms"] = times[times.size() / 2];
        // With 3000 samples the p99 index is 2970; the min keeps the index at most size - 1.
        state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
        state.counters["max_ms"] = times.back();
    }
    state.counters["draw_calls"] = director->getRenderer()->lastFrameDrawCalls();

    // One more mainLoop follows end before anything is released; the cwd is restored before
    // remove_all deletes the temporary tree.
    director->end();
    director->mainLoop();
    hud.release();
    presentation->releaseShaders();
    host->setPresentation(nullptr);
    presentation.reset();
    host->setDriver(nullptr);
    host.reset();
    CCEGLView::purgeSharedOpenGLView();
    CCTextureCache::purgeSharedTextureCache();
    CCPoolManager::sharedPoolManager()->pop();
    shell::installSettingsStore(nullptr);
    emu::setWritableDirectoryOverride("");
    fs::current_path(previous);
    fs::remove_all(temp);
}
void BM_GameLayerWork(benchmark::State& state) {
    runGameFrame(state, false);
}
void BM_GameFrameWithSwap(benchmark::State& state) {
    runGameFrame(state, true);
}
// Iteration counts are fixed and times come only from SetIterationTime, so the setup and teardown
// are not counted.
BENCHMARK(BM_GameLayerWork)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3000);
BENCHMARK(BM_GameFrameWithSwap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3000);

}  // namespace
