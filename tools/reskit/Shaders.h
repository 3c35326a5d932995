// The GLSL ES 1.00 sources of the emulator's three shader programs
// ("default", "scanline", "hud"). Each file keeps the lines "#if GL_ES",
// "precision highp float;" and "#endif" exactly once, as the shader loader
// turns them into comments when it retries a source on desktop GL.
//
// Vertices come as window pixels ("position", attribute 0, origin at the
// bottom left) with texture coordinates ("texcoord", attribute 2); the
// "screenSize" uniform maps them to clip space.
#pragma once

#include <string_view>

namespace reskit {

// Shared by the three programs.
inline constexpr std::string_view kQuadVertexShader = R"(// Textured quad in window pixels.
#if GL_ES
precision highp float;
#endif
attribute vec2 position;
attribute vec2 texcoord;
uniform vec2 screenSize;
varying vec2 v_texcoord;

void main() {
    vec2 clip = position / max(screenSize, vec2(1.0)) * 2.0 - 1.0;
    gl_Position = vec4(clip, 0.0, 1.0);
    v_texcoord = texcoord;
}
)";

// The frame texture as it is.
inline constexpr std::string_view kDefaultFragmentShader = R"(// Plain frame texture.
#if GL_ES
precision highp float;
#endif
uniform sampler2D sampler;
varying vec2 v_texcoord;

void main() {
    gl_FragColor = vec4(texture2D(sampler, v_texcoord).rgb, 1.0);
}
)";

// The frame texture under the scanline pattern (texture unit 1, 8 x 8
// luminance-alpha). The pattern's live cell is 3 texels wide and 6 high:
// one emulated pixel spans the 3 columns and 3 rows, so the cell covers two
// emulated lines, and each texel blends the picture towards its luminance by
// its alpha.
inline constexpr std::string_view kScanlineFragmentShader = R"(// Frame texture with scanlines.
#if GL_ES
precision highp float;
#endif
uniform sampler2D sampler;
uniform sampler2D scanline_sampler;
uniform vec2 textureSize;
uniform vec2 sourceSize;
varying vec2 v_texcoord;

void main() {
    vec3 picture = texture2D(sampler, v_texcoord).rgb;
    vec2 pixel = v_texcoord * textureSize;
    vec2 cell = vec2(fract(pixel.x) * 3.0, mod(pixel.y, 2.0) * 3.0);
    vec4 pattern = texture2D(scanline_sampler, (floor(cell) + 0.5) / 8.0);
    gl_FragColor = vec4(mix(picture, vec3(pattern.r), pattern.a), 1.0);
}
)";

// HUD images and texts keep their own alpha for blending.
inline constexpr std::string_view kHudFragmentShader = R"(// HUD images and texts.
#if GL_ES
precision highp float;
#endif
uniform sampler2D sampler;
varying vec2 v_texcoord;

void main() {
    gl_FragColor = texture2D(sampler, v_texcoord);
}
)";

}  // namespace reskit
