// The complete list of placeholder resources that td-reskit writes: every
// file the game opens from its resource folder (shaders, HUD and on-screen
// control layouts, images, string tables, controller mappings, sounds and
// fonts), each with the parameters its generator uses, and the string-table
// keys with their English texts.
//
// Paths are relative to the folder the game runs in (the executable's
// folder): sounds and the emulator's files carry their "resources/" prefix
// as the game names them, and names the game resolves through the file
// utilities' "resources" search path are listed under "resources/".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reskit {

enum class ResourceKind {
    kImage,              // PNG: a plain shape in a colour of its own
    kShader,             // GLSL ES 1.00 source
    kHudLayout,          // the HUD layout XML
    kControlsLayout,     // an on-screen control layout XML
    kStringTable,        // a string table XML of one language
    kControllerMapping,  // a controller mapping XML (no key codes)
    kOggTone,            // Ogg Vorbis tone
    kMp3Tone,            // MPEG-1 layer III tone
    kFont,               // a copy of the TrueType font given to the tool
};

enum class Shape {
    kBackground,     // opaque, flat to its edges (full-window backgrounds, splash)
    kPanel,          // opaque rectangle with an outline (popups)
    kGamePicture,    // a panel in its game's own colour with the game's title in large letters
    kButton,         // rounded button on a transparent background
    kDot,            // filled circle on a transparent background
    kArrowLeft,      // triangle pointing left on a transparent background
    kArrowRight,     // triangle pointing right on a transparent background
    kFrame,          // opaque ring of kFrameWidth pixels around a transparent middle
    kHudSheet,       // the HUD's portraits and health bars at the layout's cut-outs
    kControlsSheet,  // the touch controls' states at the control layout's cut-outs
    kPad,            // the on-screen pad: a disc with a cross
};

// Width of the window frame's ring: the game insets the picture by 12 pixels.
inline constexpr int kFrameWidth = 12;

// How light a picture is, chosen for the captions the screens draw on it so
// that each reads at a contrast of at least 3:1 (WCAG relative luminance):
// kMiddle carries white, the gold of highlighted entries and the titles;
// kDeep also the red of a current choice and the dim grey of waiting texts;
// kPale also the dark red of a chosen entry (but not gold). A "_roll"
// picture (shown under the cursor, with a gold caption) is never lighter
// than kMiddle, a "_valid" one (pressed, dark red caption) always pale.
enum class Tone { kMiddle, kDeep, kPale };

struct ResourceEntry {
    std::string_view path;
    ResourceKind kind;
    // Images: size in pixels and what is drawn.
    int width = 0;
    int height = 0;
    Shape shape = Shape::kPanel;
    Tone tone = Tone::kMiddle;
    // Game pictures: the game (1 to 3), whose hue and title they carry.
    int game = 0;
    // Sounds: length, first pitch and the number of notes (1: one steady tone;
    // more: a rising arpeggio of equal notes, for music).
    double seconds = 0.0;
    double frequency = 0.0;
    int notes = 1;
    // Shaders: the source text. String tables: the language's code.
    std::string_view text = {};
    // A numbered series when last > 0: the path holds one "%d" and a file is
    // written for each number from first to last, each tone a little higher.
    int first = 0;
    int last = 0;
};

// Every row, in the order written.
std::span<const ResourceEntry> resourceTable();

// One file to write: its path and its row's parameters (the pitch set for
// its number when the row is a series).
struct ResourceFile {
    std::string path;
    ResourceEntry params;
};

// The rows with their series expanded, in the order written.
std::vector<ResourceFile> resourceFiles();

struct StringEntry {
    std::string_view key;
    std::string_view english;
};

// Every key the shell and the menus look up, with its English text. Texts
// that the code fills in hold "%s" or "%d" where the value goes; the
// game-over score text holds the "X" that the screen replaces.
std::span<const StringEntry> stringTable();

// Sample rate and channel count of the generated sounds.
inline constexpr int kSoundRate = 44100;
inline constexpr int kSoundChannels = 2;

// The HUD layout: positions in the reference window and cut-outs of
// "images/hud_high_res.png", shared by the layout file and the drawing of
// the sheet so that the two always agree. Sized so that at 800 x 600 both
// players' blocks (portrait, health bar, score, lives) and the timer and
// high score between them sit side by side inside the window.
struct Point {
    int x;
    int y;
};
struct HudGeometry {
    Point portraitOffset, healthOffset;
    Point timerOffset, scoreOffset, hiScoreOffset, lifeOffset, continueOffset;
    float timerFontSize, scoreFontSize, hiScoreFontSize, lifeFontSize, continueFontSize;
    std::string_view fontName;  // under "fonts/"
    Point player[2];
    int portraitWidth, portraitHeight;
    Point portrait[2];
    int healthWidth, healthHeight;
    Point emptyHealth;
    Point health[2][5];  // steps 1 to 5 of players 1 and 2
};
const HudGeometry& hudGeometry();

// The default on-screen control layout (reference size 1024 x 768): each
// item with its rectangle and one state cut from the controls sheet.
struct ControlItem {
    std::string_view name;
    int x, y, width, height;  // on the screen
    int srcX, srcY;           // cut-out of the sheet, same size as on the screen
};
std::span<const ControlItem> controlItems();
inline constexpr std::string_view kControlsSheetPath = "images/touch_controls.png";

}  // namespace reskit
