// The generated shaders on Mesa through a surfaceless EGL context (no
// display needed): they compile and link as GL ES 2.0 programs with the
// attribute locations the emulator host binds, compile on desktop GL once
// the GL ES lines are commented out as the host's loader does, and draw what
// they are for: the plain program the frame texture at the window-pixel
// rectangle, the scanline program the pattern's dark rows every third line.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "tools/reskit/Shaders.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Mesa and EGL keep allocations past exit, some from driver modules that are
// unloaded by then and cannot be suppressed by name: the leak checker ignores
// what is allocated while a context exists.
void ignoreLeaks(bool ignore) {
#if defined(__SANITIZE_ADDRESS__)
    if (ignore)
        __lsan_disable();
    else
        __lsan_enable();
#else
    (void)ignore;
#endif
}

// An EGL context of one client API, current while the object lives.
class SurfacelessContext {
public:
    explicit SurfacelessContext(EGLenum api) {
        ignoreLeaks(true);
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) return;
        display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) return;
        if (!eglBindAPI(api)) return;
        const EGLint es2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                    api == EGL_OPENGL_ES_API ? es2 : nullptr);
        ready_ = context_ != EGL_NO_CONTEXT &&
                 eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    }
    ~SurfacelessContext() {
        if (display_ != EGL_NO_DISPLAY) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
            eglTerminate(display_);
        }
        ignoreLeaks(false);
    }
    bool ready() const { return ready_; }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    bool ready_ = false;
};

// The loader's desktop-GL retry: the first two characters of the first
// "#if GL_ES", "precision highp float;" and "#endif" become "//".
std::string stripGlesLines(std::string source) {
    for (const char* line : {"#if GL_ES", "precision highp float;", "#endif"}) {
        size_t at = source.find(line);
        if (at != std::string::npos) source.replace(at, 2, "//");
    }
    return source;
}

GLuint compile(GLenum type, const std::string& source, std::string* log) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    char buffer[1024] = {};
    glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
    *log = buffer;
    glDeleteShader(shader);
    return 0;
}

// Builds a program as the host does (attribute 0 "position", 2 "texcoord");
// 0 with the reason in `log` when a step fails.
GLuint buildProgram(std::string_view vertex, std::string_view fragment, bool strip,
                    std::string* log) {
    std::string vs(vertex), fs(fragment);
    if (strip) {
        vs = stripGlesLines(vs);
        fs = stripGlesLines(fs);
    }
    GLuint v = compile(GL_VERTEX_SHADER, vs, log);
    if (v == 0) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs, log);
    if (f == 0) {
        glDeleteShader(v);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 2, "texcoord");
    glLinkProgram(program);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return program;
    char buffer[1024] = {};
    glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
    *log = buffer;
    glDeleteProgram(program);
    return 0;
}

struct ProgramCase {
    const char* name;
    std::string_view fragment;
};
constexpr std::array<ProgramCase, 3> kPrograms = {{
    {"default", reskit::kDefaultFragmentShader},
    {"scanline", reskit::kScanlineFragmentShader},
    {"hud", reskit::kHudFragmentShader},
}};

TEST(ReskitShaders, LinkAsGlesProgramsAndOnDesktopGlOnceStripped) {
    struct ApiCase {
        const char* label;
        EGLenum api;
        bool strip;
    };
    for (const ApiCase& api : {ApiCase{"GL ES 2.0", EGL_OPENGL_ES_API, false},
                               ApiCase{"desktop GL, stripped", EGL_OPENGL_API, true}}) {
        SurfacelessContext context(api.api);
        if (!context.ready()) GTEST_SKIP() << "no surfaceless EGL context for " << api.label;
        for (const ProgramCase& program : kPrograms) {
            std::string log;
            GLuint id = buildProgram(reskit::kQuadVertexShader, program.fragment, api.strip, &log);
            EXPECT_NE(id, 0u) << program.name << " on " << api.label << ": " << log;
            if (id != 0) {
                EXPECT_GE(glGetUniformLocation(id, "sampler"), 0) << program.name;
                EXPECT_GE(glGetUniformLocation(id, "screenSize"), 0) << program.name;
                glDeleteProgram(id);
            }
        }
    }
}

// Draws with one program into a `size` x `size` framebuffer and reads it
// back as RGBA rows from the bottom.
class ReskitShaderRender : public ::testing::Test {
protected:
    static constexpr int kSize = 12;

    void SetUp() override {
        if (!context_.ready()) GTEST_SKIP() << "no surfaceless EGL context";
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        if (!context_.ready()) return;
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &target_);
        for (GLuint t : textures_) glDeleteTextures(1, &t);
    }

    // A 4 x 4 texture of one colour on `unit` (nearest filtering).
    void solidTexture(GLenum unit, uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
        makeTexture(unit, GL_RGBA, 4, 4, pixels.data());
    }
    void makeTexture(GLenum unit, GLenum format, int w, int h, const uint8_t* data) {
        GLuint texture = 0;
        glActiveTexture(unit);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, format, GL_UNSIGNED_BYTE, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        textures_.push_back(texture);
        glActiveTexture(GL_TEXTURE0);
    }

    // A quad from (x0, y0) to (x1, y1) in window pixels, texture (0,0)-(1,1).
    void drawQuad(GLuint program, float x0, float y0, float x1, float y1) {
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "sampler"), 0);
        glUniform1i(glGetUniformLocation(program, "scanline_sampler"), 1);
        glUniform2f(glGetUniformLocation(program, "textureSize"), 4, 4);
        glUniform2f(glGetUniformLocation(program, "sourceSize"), 4, 4);
        glUniform2f(glGetUniformLocation(program, "screenSize"), kSize, kSize);
        const float positions[] = {x0, y0, x1, y0, x0, y1, x1, y1};
        const float coords[] = {0, 0, 1, 0, 0, 1, 1, 1};
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, coords);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(2);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(2);
    }

    std::array<uint8_t, 4> pixel(int x, int y) {
        std::array<uint8_t, 4> rgba{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    SurfacelessContext context_{EGL_OPENGL_ES_API};
    GLuint framebuffer_ = 0;
    GLuint target_ = 0;
    std::vector<GLuint> textures_;
};

TEST_F(ReskitShaderRender, PlainProgramDrawsTheFrameAtItsWindowRectangle) {
    std::string log;
    GLuint program =
        buildProgram(reskit::kQuadVertexShader, reskit::kDefaultFragmentShader, false, &log);
    ASSERT_NE(program, 0u) << log;
    solidTexture(GL_TEXTURE0, 200, 100, 50);
    // The left half of the window only.
    drawQuad(program, 0, 0, kSize / 2.0f, kSize);
    EXPECT_EQ(pixel(2, 6), (std::array<uint8_t, 4>{200, 100, 50, 255}));
    EXPECT_EQ(pixel(kSize - 2, 6), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    glDeleteProgram(program);
}

// Pattern 1 (type 1) as the host uploads it: 8 x 8 luminance-alpha texels,
// rows from the top, only the first three texels of the first six rows set.
TEST_F(ReskitShaderRender, ScanlineProgramDarkensEveryThirdLineOfTheWhitePicture) {
    std::string log;
    GLuint program =
        buildProgram(reskit::kQuadVertexShader, reskit::kScanlineFragmentShader, false, &log);
    ASSERT_NE(program, 0u) << log;
    const uint8_t rows[6][6] = {{0, 96, 0, 96, 0, 96},      {255, 0, 255, 0, 230, 32},
                                {255, 0, 230, 32, 255, 16}, {0, 96, 0, 96, 0, 96},
                                {230, 32, 255, 0, 255, 0},  {255, 0, 230, 32, 255, 8}};
    uint8_t pattern[8 * 8 * 2] = {};
    for (int r = 0; r < 6; ++r) std::memcpy(&pattern[r * 16], rows[r], 6);
    solidTexture(GL_TEXTURE0, 255, 255, 255);
    makeTexture(GL_TEXTURE1, GL_LUMINANCE_ALPHA, 8, 8, pattern);
    // 4 x 4 source pixels at 3 window pixels each.
    drawQuad(program, 0, 0, kSize, kSize);
    // Window pixel (x, y) takes pattern texel (x mod 3, y mod 6), which pulls
    // white towards its luminance by its alpha: rows 0 and 3 (0, 96) give
    // 255 x (1 - 96/255) = 159, the darkened lines every third row.
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < 3; ++x) {
            const uint8_t* texel = &rows[y % 6][x * 2];
            double expected = 255.0 + (texel[0] - 255.0) * texel[1] / 255.0;
            EXPECT_NEAR(pixel(x, y)[0], expected, 2) << "pixel " << x << ", " << y;
        }
    }
    EXPECT_NEAR(pixel(0, 0)[0], 159, 2);
    EXPECT_NEAR(pixel(0, 3)[0], 159, 2);
    glDeleteProgram(program);
}

}  // namespace
