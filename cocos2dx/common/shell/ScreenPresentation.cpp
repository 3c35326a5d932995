/*
 * Sets up how the emulated screen is shown: screen sizes, controller layouts, the game and HUD
 * shader programs, and an 8x8 scanline texture. A single instance, built on first use, registers
 * itself with the emulator host. initShaders creates the GL objects once a context exists, and
 * releaseShaders drops them so they can be built again. setScanlineType only records the type,
 * pattern and shader index that initShaders reads. rebuildScreenLayout recomputes the view size
 * and raises the stale flags.
 */
#include "cocos2dx/common/shell/ScreenPresentation.h"

#include <cstdio>
#include <cstring>

#include <GLES2/gl2.h>

#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/GameLog.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "platform/cocos2d/cocos2d.h"
#include "platform/files/WholeFile.h"

namespace shell {

namespace {

// 128 bytes: 8x8 texels of two bytes each, which is the size initShaders uploads as
// luminance-alpha.
constexpr unsigned char kPattern1[128] = {
    0,   96, 0,   96, 0,   96, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 0
    255, 0,  255, 0,  230, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 1
    255, 0,  230, 32, 255, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 2
    0,   96, 0,   96, 0,   96, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 3
    230, 32, 255, 0,  255, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 4
    255, 0,  230, 32, 255, 8,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 5
};
constexpr unsigned char kPattern2[128] = {
    0,   255, 0,   255, 0,   255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 0
    255, 0,   255, 0,   230, 32,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 1
    255, 0,   230, 32,  255, 16,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 2
    0,   255, 0,   255, 0,   255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 3
    230, 32,  255, 0,   255, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 4
    255, 0,   230, 32,  255, 8,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 5
};

// Process-wide scanline state: the current type (-1 so that the first
// setScanlineType always applies) and pattern.
int currentScanlineType = -1;
int currentPattern = 1;

// Index 0 names the plain shader; every other index, 2 included, names the scanline shader.
const char* shaderName(int index) {
    return index == 0 ? "default" : "scanline";
}

// GL calls are made only with a view that is not headless and whose OpenGL is ready.
bool haveGlContext() {
    cocos2d::CCEGLView* view = cocos2d::CCEGLView::sharedOpenGLView();
    return view != nullptr && !view->isHeadless() && view->isOpenGLReady();
}

std::string resolved(const std::string& name) {
    return cocos2d::CCFileUtils::sharedFileUtils()->fullPathForFilename(name.c_str());
}

}  // namespace

const unsigned char* scanlinePattern(int pattern) {
    return pattern == 2 ? kPattern2 : kPattern1;
}

int nextPowerOfTwo(int value) {
    // Doubles from 1. For 240 the steps run 1, 2, … 128, 256, giving 256. Zero and negative values
    // give 1.
    int p = 1;
    while (p < value) p <<= 1;
    return p;
}

ScreenPresentation& ScreenPresentation::instance() {
    // Built once and never deleted; the host is given the same pointer.
    static ScreenPresentation* presentation = [] {
        auto* p = new ScreenPresentation(&emu::EmulatorHost::getInstance());
        emu::EmulatorHost::getInstance().setPresentation(p);
        return p;
    }();
    return *presentation;
}

ScreenPresentation::ScreenPresentation(emu::EmulatorHost* host) : host_(host) {
    initScreenMetrics(768, 1024, 1024, 768);
    // The stored scanline setting picks the shader, 0 when it was never saved.
    shaderIndex = settingsStore().getIntegerForKey("scanlinesID", 0);
    const ScreenMetrics& m = screenMetrics();
    const int W = m.landscapeWidth;
    const int H = m.landscapeHeight;

    char name[64];
    // A 1280x800 landscape screen looks for layout_1280x800.xml. When that is absent, the 1024x768
    // layout is loaded and fitted to the screen, scaled by the DPI over 160.
    std::snprintf(name, sizeof name, "layout_%ix%i.xml", W, H);
    if (!controlsLayoutDefault.load(resolved(name), false)) {
        if (controlsLayoutDefault.load(resolved("layout_1024x768.xml"), false)) {
            controlsLayoutDefault.fitToScreen(1024, 768, W, H,
                                              cocos2d::CCDevice::getDPI() / 160.0f);
        }
    }
    if (!controlsLayoutCustom.load("layout_custom.xml", true))
        controlsLayoutCustom = controlsLayoutDefault;

    // The on-screen pad image: loaded, nothing draws it.
    cocos2d::CCImage image;
    if (image.initWithImageFile(resolved("movingPad.png").c_str())) {
        padTexture = new cocos2d::CCTexture2D();
        // A texture that fails to initialise is released and the pointer cleared, so the
        // destructor only releases one that succeeded.
        if (!padTexture->initWithImage(&image)) {
            padTexture->release();
            padTexture = nullptr;
        }
    }
}

ScreenPresentation::~ScreenPresentation() {
    // Unregisters only when the host still points at this object.
    if (host_ != nullptr && host_->presentation() == this) host_->setPresentation(nullptr);
    controlsLayoutDefault.releaseTextures();
    controlsLayoutCustom.releaseTextures();
    // The overlay list is guarded by overlayMutex, which onBeginSession also takes.
    std::lock_guard<std::mutex> lock(overlayMutex);
    for (OverlayEntry& e : overlays) {
        if (e.texture != nullptr) e.texture->release();
    }
    overlays.clear();
    if (padTexture != nullptr) padTexture->release();
}

void ScreenPresentation::onBootDriver(emu::EmulatorHost&) {
    const ScreenMetrics& m = screenMetrics();
    windowWidth = m.landscapeWidth;
    windowHeight = m.landscapeHeight;
    textLayoutWidth = windowWidth;
    textLayoutHeight = windowHeight;
}

void ScreenPresentation::onBeginSession(emu::EmulatorHost&) {
    std::lock_guard<std::mutex> lock(overlayMutex);
    for (OverlayEntry& e : overlays) {
        if (e.texture != nullptr) e.texture->release();
    }
    overlays.clear();
}

void ScreenPresentation::initScreenSize() {
    const ScreenMetrics& m = screenMetrics();
    const int landscape = gameConfig().landscape.load();
    // Any other value of the landscape setting leaves the view size as it was.
    if (landscape == 1) {
        viewWidth = m.landscapeWidth;
        viewHeight = m.landscapeHeight;
    } else if (landscape == 0) {
        viewWidth = m.portraitWidth;
        viewHeight = m.portraitHeight;
    }
}

void ScreenPresentation::initShaders() {
    // Runs once. Without a GL context it returns with shadersReady still false, so a later call
    // tries again after refreshing the view size.
    if (shadersReady) return;
    initScreenSize();
    if (!haveGlContext()) return;
    gameProgram = createShaderProgram(shaderName(shaderIndex));
    hudProgram = createShaderProgram("hud");
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Unit 1 matches the scanline_sampler uniform. Unit 0 is made active again below for the game
    // texture.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Luminance-alpha has two bytes per texel, so 8x8 reads exactly the 128 bytes of the pattern.
    // The alignment of 1 applies to this upload and is put back to the default 4 after it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, 8, 8, 0, GL_LUMINANCE_ALPHA,
                 GL_UNSIGNED_BYTE, scanlinePattern(currentPattern));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glActiveTexture(GL_TEXTURE0);
    scanlineTexture = texture;
    shadersReady = true;
}

void ScreenPresentation::releaseShaders() {
    if (haveGlContext()) {
        if (gameProgram != 0) glDeleteProgram(gameProgram);
        if (hudProgram != 0) glDeleteProgram(hudProgram);
        if (scanlineTexture != 0) glDeleteTextures(1, &scanlineTexture);
    }
    // The handles are cleared even without a context, so initShaders builds everything anew.
    gameProgram = 0;
    hudProgram = 0;
    scanlineTexture = 0;
    shadersReady = false;
}

unsigned int ScreenPresentation::loadShaderSource(unsigned int type, const char* name) {
    const std::string path = emu::resourcePath(name);
    std::string source;
    std::string why;
    switch (files::readWholeFile(path, source, &why)) {
        case files::ReadStatus::kMissing:
            // A missing file fails without a log entry; only an unreadable one is logged.
            return 0;
        case files::ReadStatus::kUnreadable:
            logWarning("Shader " + path + " cannot be read (" + why + ")");
            return 0;
        case files::ReadStatus::kRead:
            break;
    }
    // Once stripping is on, the first occurrence of each of the three lines has its first two
    // characters replaced by //, which comments it out: "precision highp float;" becomes
    // "//ecision highp float;".
    if (stripGlesLines) {
        for (const char* line : {"#if GL_ES", "precision highp float;", "#endif"}) {
            const std::size_t at = source.find(line);
            if (at != std::string::npos) source.replace(at, 2, "//");
        }
    }
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[512];
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    // Setting the flag makes createShaderProgram retry this file, and compile every later file,
    // with those lines stripped.
    stripGlesLines = true;
    return 0;
}

unsigned int ScreenPresentation::createShaderProgram(const char* name) {
    if (!haveGlContext()) return 0;
    const GLuint program = glCreateProgram();
    GLuint shaders[2] = {0, 0};
    const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const char* formats[2] = {"%s.vsh", "%s.fsh"};
    for (int i = 0; i < 2; ++i) {
        char file[96];
        std::snprintf(file, sizeof file, formats[i], name);
        // The retry happens only when this very load turned stripping on. If it was already on, a
        // second attempt would compile the same text.
        const bool stripped = stripGlesLines;
        shaders[i] = loadShaderSource(types[i], file);
        if (shaders[i] == 0 && stripGlesLines && !stripped)
            shaders[i] = loadShaderSource(types[i], file);
        if (shaders[i] == 0) {
            // On a fragment failure the compiled vertex shader is deleted too; on a vertex failure
            // nothing was compiled.
            if (i == 1 && shaders[0] != 0) glDeleteShader(shaders[0]);
            glDeleteProgram(program);
            return 0;
        }
    }
    glAttachShader(program, shaders[0]);
    glAttachShader(program, shaders[1]);
    // Attribute locations take effect only when bound before glLinkProgram.
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 2, "texcoord");
    glLinkProgram(program);
    char log[512];
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // GL keeps attached shaders alive until the program itself is deleted, so they can be released
    // now.
    glDeleteShader(shaders[0]);
    glDeleteShader(shaders[1]);
    if (!linked) {
        glDeleteProgram(program);
        return 0;
    }
    // Leaves the program in use, with its sampler units and sizes set.
    setShaderUniforms(program);
    return program;
}

void ScreenPresentation::setShaderUniforms(unsigned int program) {
    if (program == 0 || !haveGlContext()) return;
    glUseProgram(program);
    int width = 0;
    int height = 0;
    if (host_ != nullptr) {
        if (emu::EmulatorBase* d = host_->driver()) {
            // Without a host or a driver the sizes stay 0, and nextPowerOfTwo(0) gives 1.
            width = d->screenWidth(0);
            height = d->screenHeight(0);
        }
    }
    // A 256x240 screen gives a texture size of 256x256.
    const int texW = nextPowerOfTwo(width);
    const int texH = nextPowerOfTwo(height);
    glUniform1i(glGetUniformLocation(program, "sampler"), 0);
    glUniform1i(glGetUniformLocation(program, "scanline_sampler"), 1);
    glUniform2f(glGetUniformLocation(program, "textureSize"), static_cast<float>(texW),
                static_cast<float>(texH));
    glUniform2f(glGetUniformLocation(program, "sourceSize"), static_cast<float>(width),
                static_cast<float>(height));
    glUniform2f(glGetUniformLocation(program, "screenSize"), static_cast<float>(viewWidth),
                static_cast<float>(viewHeight));
}

void ScreenPresentation::setScanlineType(int type) {
    // Repeating the current type does nothing. A type other than 0, 1 or 2 is only recorded.
    if (type == currentScanlineType) return;
    if (type == 0) {
        shaderIndex = 0;
    } else if (type == 1 || type == 2) {
        // Only fields change here. The pattern reaches the texture, and the shader index reaches
        // the program, when initShaders next builds them.
        currentPattern = type;
        shaderIndex = 2;
    }
    currentScanlineType = type;
}

void ScreenPresentation::resetScanlineType() {
    // -1 makes the next setScanlineType apply even when it repeats the last type.
    currentScanlineType = -1;
    currentPattern = 1;
}

void ScreenPresentation::drawOverlays() {
    // Skipped in the host's game phase 4, once the host reports a pad, and without a GL context.
    if (host_ != nullptr && (host_->gamePhase() == 4 || host_->padSeen())) return;
    if (!haveGlContext()) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // This product adds no overlay entries; the list is only cleared.
    glDisable(GL_BLEND);
}

void ScreenPresentation::rebuildScreenLayout() {
    initScreenSize();
    // Flags for the drawing code: the layout and both programs' uniforms need refreshing.
    layoutChanged = true;
    hudUniformsStale = true;
    gameUniformsStale = true;
}

}  // namespace shell
