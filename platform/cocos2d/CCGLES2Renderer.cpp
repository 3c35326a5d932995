/*
 * Draws textured quads with OpenGL ES 2.0 through one shader program, built in the constructor,
 * that multiplies vertex colour by the sampled texel. beginFrame clears the target and sets the
 * projection. drawQuad appends two triangles to a CPU-side batch, and flush uploads that batch as
 * a streamed buffer in one draw call. endFrame flushes and records the frame's quad and draw-call
 * counts. Every texture operation flushes first, so queued quads are drawn before texture state
 * changes. A current GL context is needed for construction and every call.
 */
#include "platform/cocos2d/CCGLES2Renderer.h"

#include <cstddef>

#include <GLES2/gl2.h>

#include "platform/cocos2d/CCObject.h"

namespace cocos2d {

namespace {
const char* kVertexShader = R"(
attribute vec2 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_projection;
varying vec4 v_color;
varying vec2 v_texCoord;
void main() {
    v_color = a_color;
    v_texCoord = a_texCoord;
    gl_Position = u_projection * vec4(a_position, 0.0, 1.0);
}
)";

const char* kFragmentShader = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

// A failed compile is only logged, and the shader handle is returned either way.
GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        CCLog("cocos2d: shader compile failed: %s", log);
    }
    return shader;
}

// RGB565 uploads as packed 16-bit RGB. Data for every other format is read as 4 bytes per pixel
// RGBA.
void formatOf(CCTexture2DPixelFormat format, GLenum* glFormat, GLenum* type) {
    if (format == kCCTexture2DPixelFormat_RGB565) {
        *glFormat = GL_RGB;
        *type = GL_UNSIGNED_SHORT_5_6_5;
    } else {
        *glFormat = GL_RGBA;
        *type = GL_UNSIGNED_BYTE;
    }
}
}  // namespace

CCGLES2Renderer::CCGLES2Renderer() {
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    // After linking, the shaders can be flagged for deletion. They stay alive while attached to
    // the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    positionLocation_ = glGetAttribLocation(program_, "a_position");
    colorLocation_ = glGetAttribLocation(program_, "a_color");
    texCoordLocation_ = glGetAttribLocation(program_, "a_texCoord");
    projectionLocation_ = glGetUniformLocation(program_, "u_projection");
    samplerLocation_ = glGetUniformLocation(program_, "u_texture");
    glGenBuffers(1, &vertexBuffer_);
    const uint8_t white[4] = {255, 255, 255, 255};
    // drawQuad substitutes this for texture 0. White times vertex colour leaves solid quads at
    // exactly their vertex colour.
    whiteTexture_ = createTexture(1, 1, kCCTexture2DPixelFormat_RGBA8888, white, false);
}

CCGLES2Renderer::~CCGLES2Renderer() {
    glDeleteTextures(1, &whiteTexture_);
    glDeleteBuffers(1, &vertexBuffer_);
    glDeleteProgram(program_);
}

unsigned int CCGLES2Renderer::createTexture(int width, int height, CCTexture2DPixelFormat format,
                                            const void* data, bool linearFilter) {
    flush();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Rows are read tightly packed. An RGB565 row of width 3 is 6 bytes, which the default 4-byte
    // alignment would pad.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum glFormat, type;
    formatOf(format, &glFormat, &type);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(glFormat), width, height, 0, glFormat, type,
                 data);
    const GLint filter = linearFilter ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Clamp-to-edge wrapping with no mipmaps lets ES 2.0 sample non-power-of-two textures.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return name;
}

void CCGLES2Renderer::updateTexture(unsigned int name, int x, int y, int width, int height,
                                    CCTexture2DPixelFormat format, const void* data) {
    // Queued quads using this texture are drawn with its old contents before the upload.
    flush();
    GLenum glFormat, type;
    formatOf(format, &glFormat, &type);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, glFormat, type, data);
}

void CCGLES2Renderer::setTextureFilter(unsigned int name, bool linear) {
    flush();
    glBindTexture(GL_TEXTURE_2D, name);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

void CCGLES2Renderer::deleteTexture(unsigned int name) {
    flush();
    // Queued quads are drawn while this texture still exists.
    glDeleteTextures(1, &name);
}

void CCGLES2Renderer::beginFrame(const CCRect& viewport, const CCSize& designSize) {
    quads_ = 0;
    drawCalls_ = 0;
    // Quads queued before beginFrame are dropped without being drawn.
    batch_.clear();
    glViewport(static_cast<GLint>(viewport.origin.x), static_cast<GLint>(viewport.origin.y),
               static_cast<GLsizei>(viewport.size.width),
               static_cast<GLsizei>(viewport.size.height));
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    const float w = designSize.width > 0 ? designSize.width : 1;
    const float h = designSize.height > 0 ? designSize.height : 1;
    // A column-major orthographic matrix maps 0..w and 0..h in design units to clip space -1..1,
    // origin bottom-left. With w = 480, x = 480 gives 2/480·480 − 1 = 1. A non-positive design
    // size falls back to 1, avoiding a division by zero.
    const GLfloat projection[16] = {2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    glUniformMatrix4fv(projectionLocation_, 1, GL_FALSE, projection);
    // The sampler reads unit 0, where flush binds the batch texture.
    glUniform1i(samplerLocation_, 0);
}

void CCGLES2Renderer::drawQuad(unsigned int texture, const ccV2F_C4B_T2F_Quad& quad) {
    const unsigned int effective = texture ? texture : whiteTexture_;
    // A texture change ends the batch: quads textured A, A, B, A take three draw calls.
    if (effective != batchTexture_ && !batch_.empty()) flush();
    batchTexture_ = effective;
    // Two triangles bl-br-tl and br-tr-tl, sharing the br-tl diagonal.
    batch_.insert(batch_.end(), {quad.bl, quad.br, quad.tl, quad.br, quad.tr, quad.tl});
    ++quads_;
}

void CCGLES2Renderer::flush() {
    if (batch_.empty()) return;
    // Blending and the program are set again on each flush, so a flush after other GL work still
    // draws with this state.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, batchTexture_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    // The whole buffer is re-specified on each flush, with the streaming hint for single-use data.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch_.size() * sizeof(ccV2F_C4B_T2F)),
                 batch_.data(), GL_STREAM_DRAW);
    const GLsizei stride = sizeof(ccV2F_C4B_T2F);
    glEnableVertexAttribArray(static_cast<GLuint>(positionLocation_));
    glVertexAttribPointer(static_cast<GLuint>(positionLocation_), 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ccV2F_C4B_T2F, x)));
    glEnableVertexAttribArray(static_cast<GLuint>(colorLocation_));
    // Colour bytes are normalised to 0..1. Offsets follow the vertex struct's layout.
    glVertexAttribPointer(static_cast<GLuint>(colorLocation_), 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(ccV2F_C4B_T2F, color)));
    glEnableVertexAttribArray(static_cast<GLuint>(texCoordLocation_));
    glVertexAttribPointer(static_cast<GLuint>(texCoordLocation_), 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ccV2F_C4B_T2F, u)));
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch_.size()));
    // Only the array buffer is unbound. The attribute arrays stay enabled.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ++drawCalls_;
    batch_.clear();
}

void CCGLES2Renderer::endFrame() {
    flush();
    // Kept for reading after the frame, since beginFrame resets the running counts.
    lastQuads_ = quads_;
    lastDrawCalls_ = drawCalls_;
}

CCTextBitmap CCGLES2Renderer::renderText(const CCTextRequest& request) {
    return ccRenderTextWithFreeType(request);
}

}  // namespace cocos2d
