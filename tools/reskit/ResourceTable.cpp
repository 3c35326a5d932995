/*
 * Holds the constant tables the resource kit works from: the resource rows, the string texts, the
 * HUD geometry and the on-screen control rows, each handed out by an accessor. Rows are built by
 * small constexpr helpers that fill only the fields a kind needs and leave the rest at their
 * declared defaults. A row is either one file or, when its last number is positive, a numbered
 * series whose path holds a %d. resourceFiles expands each series into one file per number and
 * gives each file a pitch derived from that number, while resourceTable hands out the rows
 * unexpanded.
 */
#include "tools/reskit/ResourceTable.h"

#include <array>
#include <cmath>

#include "tools/reskit/Shaders.h"

namespace reskit {
namespace {

// Designated initializers must follow the declaration order of ResourceEntry's fields, and each
// field not named keeps its default, so new helpers and new fields have to respect that order.
// Images default to a button in the middle tone; drawImage takes the picture's colour from the
// file name and this tone, and the _roll or _valid styling comes from the file name alone.
constexpr ResourceEntry image(std::string_view path, int width, int height,
                              Shape shape = Shape::kButton, Tone tone = Tone::kMiddle) {
    return {.path = path,
            .kind = ResourceKind::kImage,
            .width = width,
            .height = height,
            .shape = shape,
            .tone = tone};
}
// A full-window picture of the 1024 x 768 design space.
constexpr ResourceEntry background(std::string_view path, Tone tone = Tone::kMiddle) {
    // Every full-window picture is 1024 x 768 with the background shape, which drawImage keeps
    // flat to its edges; only the tone varies, as with the deep tone of the select-mode and
    // party-room backgrounds.
    return image(path, 1024, 768, Shape::kBackground, tone);
}
// Game select's picture of a game (plain or "_roll"), 560 x 420.
constexpr ResourceEntry gamePicture(std::string_view path, int game) {
    // The game number is set after image() returns because image() takes no parameter for it;
    // drawImage fills a game picture with that game's hue and writes GAME <n>. The plain and _roll
    // pictures of one game share the number, and only their file names set them apart.
    ResourceEntry entry = image(path, 560, 420, Shape::kGamePicture);
    entry.game = game;
    return entry;
}
constexpr ResourceEntry shader(std::string_view path, std::string_view source) {
    // text holds the shader source itself, which writeEntry copies into a string and writes
    // unchanged. The three vertex rows use the same source, so their three files are identical.
    return {.path = path, .kind = ResourceKind::kShader, .text = source};
}
constexpr ResourceEntry strings(std::string_view path, std::string_view language) {
    // Here text carries a language code, not file content; writeEntry hands it to stringTableXml,
    // which builds the file, so the code spelled here is exactly what that function receives.
    return {.path = path, .kind = ResourceKind::kStringTable, .text = language};
}
constexpr ResourceEntry mapping(std::string_view path) {
    // A mapping row names only its file; writeEntry writes the same controllerMappingXml() text
    // for each of them, whatever controller the name mentions.
    return {.path = path, .kind = ResourceKind::kControllerMapping};
}
constexpr ResourceEntry ogg(std::string_view path, double seconds, double frequency,
                            int notes = 1) {
    // seconds, frequency and notes are handed to toneSamples, and together with the kind the same
    // values form the tone key in generate. Rows with equal values therefore produce identical
    // files: tarvek_lvl1.ogg and tarvek2_lvl1.ogg both have 1.0, 330.0 and 4, and so do
    // tarvek_opening.ogg and tarvek2-12.ogg with 262.0. When both files of such a pair are written
    // in one run, the later row is copied from the earlier one. Changing any of the values gives a
    // row its own encoding.
    return {.path = path,
            .kind = ResourceKind::kOggTone,
            .seconds = seconds,
            .frequency = frequency,
            .notes = notes};
}
constexpr ResourceEntry mp3(std::string_view path, double seconds, double frequency,
                            int notes = 1) {
    // Takes the same parameters as ogg, but the kind differs and is part of the tone key, so an
    // mp3 row never reuses an ogg file even when all its numbers match.
    return {.path = path,
            .kind = ResourceKind::kMp3Tone,
            .seconds = seconds,
            .frequency = frequency,
            .notes = notes};
}
// The boards' recorded sound: one file per sound command (1 to 253), music
// or effect alike.
constexpr ResourceEntry oggSeries(std::string_view pattern, double frequency) {
    // A positive last marks the row as a series: resourceFiles replaces the %d in the pattern with
    // each number from first to last, giving 253 files per series and 759 for the three series
    // rows in the table. frequency here is only the base; each file's pitch is raised by n mod 24
    // semitones, so the series differ by their base and each one repeats its pitches every 24
    // commands. All files of a series share 0.2 seconds and 2 notes.
    return {.path = pattern,
            .kind = ResourceKind::kOggTone,
            .seconds = 0.2,
            .frequency = frequency,
            .notes = 2,
            .first = 1,
            .last = 253};
}
constexpr ResourceEntry font(std::string_view path) {
    // A font row has no parameters: copyFont copies the one configured source to every font path,
    // so both font names receive the same font file.
    return {.path = path, .kind = ResourceKind::kFont};
}

// Button sizes follow the caption boxes and spacing the screens use.
constexpr int kListW = 300, kListH = 40;  // labelled list items (label box 250 wide)

// Rows are written in this order, and std::to_array takes its size from the list, so rows can be
// added or removed without keeping a count. Paths are relative to the output folder; if two rows
// named the same path, the later one would count as kept unless overwriting. The frame is 536 x
// 504 because the doubled 256 x 240 picture is 512 x 480 and the 12-pixel inset on each side adds
// 24 to both.
constexpr auto kResources = std::to_array<ResourceEntry>({
    // Emulator screen presentation: shaders under the emulator's resource prefix.
    shader("resources/game/default.vsh", kQuadVertexShader),
    shader("resources/game/default.fsh", kDefaultFragmentShader),
    shader("resources/game/scanline.vsh", kQuadVertexShader),
    shader("resources/game/scanline.fsh", kScanlineFragmentShader),
    shader("resources/game/hud.vsh", kQuadVertexShader),
    shader("resources/game/hud.fsh", kHudFragmentShader),

    // HUD: layout (emulator prefix) and its image sheet.
    {.path = "resources/game/tarvektrilogy_hud.xml", .kind = ResourceKind::kHudLayout},
    image("resources/images/hud_high_res.png", 512, 256, Shape::kHudSheet),

    // On-screen controls: the default layout (fitted to other window sizes by
    // the game), its sheet, and the pad image the emulator host loads.
    {.path = "resources/layout_1024x768.xml", .kind = ResourceKind::kControlsLayout},
    image("resources/images/touch_controls.png", 512, 256, Shape::kControlsSheet),
    image("resources/movingPad.png", 128, 128, Shape::kPad),

    // Game layer: window background and the frame around the picture
    // (a 256 x 240 picture at twice its size, plus the 12-pixel inset).
    background("resources/bg_modefenetre.png"),
    image("resources/bg_cadre_fenetre.png", 536, 504, Shape::kFrame),

    // Fonts: the product's default font and the one for Japanese, Chinese,
    // Russian and Korean; the HUD names the default one too.
    font("resources/fonts/Montserrat-Regular.ttf"),
    font("resources/fonts/SourceHanSans-Regular.ttf"),

    // String tables, one per language.
    strings("resources/translations/tarvek_strings_en.xml", "en"),
    strings("resources/translations/tarvek_strings_fr.xml", "fr"),
    strings("resources/translations/tarvek_strings_jp.xml", "jp"),
    strings("resources/translations/tarvek_strings_zh.xml", "zh"),
    strings("resources/translations/tarvek_strings_de.xml", "de"),
    strings("resources/translations/tarvek_strings_it.xml", "it"),
    strings("resources/translations/tarvek_strings_sp.xml", "sp"),
    strings("resources/translations/tarvek_strings_bp.xml", "bp"),
    strings("resources/translations/tarvek_strings_pl.xml", "pl"),
    strings("resources/translations/tarvek_strings_ru.xml", "ru"),
    strings("resources/translations/tarvek_strings_ko.xml", "ko"),

    // Controller mappings by controller type (the content is the device's
    // business; these map nothing).
    mapping("resources/translations/controller_xperia_game.xml"),
    mapping("resources/translations/controller_moga_game.xml"),
    mapping("resources/translations/controller_samsung_game.xml"),
    mapping("resources/translations/controller_mojo_game.xml"),
    mapping("resources/translations/controller_ios_game.xml"),
    mapping("resources/translations/controller_gamestick_game.xml"),
    mapping("resources/translations/controller_ouya_game.xml"),
    mapping("resources/translations/controller_ASB_game.xml"),
    mapping("resources/translations/controller_ANDROID_TV_game.xml"),
    mapping("resources/translations/controller_google_game.xml"),
    mapping("resources/translations/controller_custom_game.xml"),

    // Menu sounds: interface effects and the title and game-over music.
    mp3("resources/sounds/tarvek_select.mp3", 0.15, 880.0),
    mp3("resources/sounds/tarvek_preselect.mp3", 0.08, 660.0),
    mp3("resources/sounds/tarvek_pemrik.mp3", 4.0, 330.0, 16),
    mp3("resources/sounds/tarvek_gameover.mp3", 2.0, 220.0, 4),

    // Splash and tap-to-start.
    background("resources/splashes/splash_brisko.png"),
    background("resources/backgrounds/tarvek_bg_taptostart.png"),

    // Game select.
    background("resources/backgrounds/bg_select_game.png"),
    gamePicture("resources/menus/tarvek1.png", 1),
    gamePicture("resources/menus/tarvek2.png", 2),
    gamePicture("resources/menus/tarvek3.png", 3),
    gamePicture("resources/menus/tarvek1_roll.png", 1),
    gamePicture("resources/menus/tarvek2_roll.png", 2),
    gamePicture("resources/menus/tarvek3_roll.png", 3),
    image("resources/menus/black_point.png", 16, 16, Shape::kDot),
    image("resources/menus/white_point.png", 16, 16, Shape::kDot),
    image("resources/menus/tarvek_btn_select_game.png", kListW, kListH),
    image("resources/menus/tarvek_btn_select_game_roll.png", kListW, kListH),
    image("resources/menus/left_arrow.png", 64, 64, Shape::kArrowLeft),
    image("resources/menus/right_arrow.png", 64, 64, Shape::kArrowRight),
    // Confirmation popups and message boxes. Unscaled (video options, the
    // leaderboard's boxes) it spans the texts the video options put at x 30
    // and 994 and the buttons 60 below its centre, and covers the
    // leaderboard's column headers whole; scaled 1.2 x 1.5 (game
    // select, main menu, pause, the online screens' message boxes) it runs
    // past the window's sides as a band behind their texts and buttons.
    image("resources/images/tarvek_popup_bkg.png", 1000, 240, Shape::kPanel),
    image("resources/menus/tarvek_popup_btn_left.png", 220, 60),
    image("resources/menus/tarvek_popup_btn_right.png", 220, 60),
    background("resources/backgrounds/bg_empty.png"),

    // Main menu: one background per game, the list items and back.
    background("resources/backgrounds/tarvek1_menu_ppal.png"),
    background("resources/backgrounds/tarvek2_menu_ppal.png"),
    background("resources/backgrounds/tarvek3_menu_ppal.png"),
    image("resources/menus/tarvek_btn_select_main.png", kListW, kListH),
    image("resources/menus/tarvek_btn_select_main_roll.png", kListW, kListH),
    image("resources/menus/tarvek_back.png", 180, 50),
    image("resources/menus/tarvek_back_roll.png", 180, 50),

    // Text-entry item.
    image("resources/menus/btn_name.png", 400, 60),

    // In-game pause menu (also the settings buttons).
    background("resources/backgrounds/bg_pause.png"),
    image("resources/menus/btn_pause.png", 400, 70),

    // Game over.
    background("resources/backgrounds/bg_gameover.png"),

    // Select mode: the two mode buttons (caption at (133, 68), 232 wide),
    // their pressed pictures, and the difficulty roller (246 apart).
    // The "difficulty" caption is red (222, 0, 0); the chosen difficulty's
    // caption dark red.
    background("resources/backgrounds/bg_selectmode.png", Tone::kDeep),
    image("resources/menus/btn_arcademode.png", 266, 160),
    image("resources/menus/btn_arcademode_roll.png", 266, 160),
    image("resources/menus/btn_arcademode_valid.png", 266, 160),
    image("resources/menus/btn_missionmode.png", 266, 160),
    image("resources/menus/btn_missionmode_roll.png", 266, 160),
    image("resources/menus/btn_missionmode_valid.png", 266, 160),
    image("resources/menus/btn_difficulty.png", 230, 44, Shape::kButton, Tone::kPale),
    image("resources/menus/btn_difficulty_roll.png", 230, 44),

    // Mission select: four missions in games 1 and 2, five in game 3 (180
    // apart), the locked picture, and each mission's pressed picture.
    background("resources/backgrounds/bg_selectlevel.png"),
    image("resources/menus/stage_locked.png", 162, 140),
    image("resources/menus/stage_locked_roll.png", 162, 140),
    image("resources/menus/tarvek1_lvl1.png", 162, 140),
    image("resources/menus/tarvek1_lvl1_roll.png", 162, 140),
    image("resources/menus/tarvek1_lvl1_valid.png", 162, 140),
    image("resources/menus/tarvek1_lvl2.png", 162, 140),
    image("resources/menus/tarvek1_lvl2_roll.png", 162, 140),
    image("resources/menus/tarvek1_lvl2_valid.png", 162, 140),
    image("resources/menus/tarvek1_lvl3.png", 162, 140),
    image("resources/menus/tarvek1_lvl3_roll.png", 162, 140),
    image("resources/menus/tarvek1_lvl3_valid.png", 162, 140),
    image("resources/menus/tarvek1_lvl4.png", 162, 140),
    image("resources/menus/tarvek1_lvl4_roll.png", 162, 140),
    image("resources/menus/tarvek1_lvl4_valid.png", 162, 140),
    image("resources/menus/tarvek2_lvl1.png", 162, 140),
    image("resources/menus/tarvek2_lvl1_roll.png", 162, 140),
    image("resources/menus/tarvek2_lvl1_valid.png", 162, 140),
    image("resources/menus/tarvek2_lvl2.png", 162, 140),
    image("resources/menus/tarvek2_lvl2_roll.png", 162, 140),
    image("resources/menus/tarvek2_lvl2_valid.png", 162, 140),
    image("resources/menus/tarvek2_lvl3.png", 162, 140),
    image("resources/menus/tarvek2_lvl3_roll.png", 162, 140),
    image("resources/menus/tarvek2_lvl3_valid.png", 162, 140),
    image("resources/menus/tarvek2_lvl4.png", 162, 140),
    image("resources/menus/tarvek2_lvl4_roll.png", 162, 140),
    image("resources/menus/tarvek2_lvl4_valid.png", 162, 140),
    image("resources/menus/tarvek3_lvl1.png", 162, 140),
    image("resources/menus/tarvek3_lvl1_roll.png", 162, 140),
    image("resources/menus/tarvek3_lvl1_valid.png", 162, 140),
    image("resources/menus/tarvek3_lvl2.png", 162, 140),
    image("resources/menus/tarvek3_lvl2_roll.png", 162, 140),
    image("resources/menus/tarvek3_lvl2_valid.png", 162, 140),
    image("resources/menus/tarvek3_lvl3.png", 162, 140),
    image("resources/menus/tarvek3_lvl3_roll.png", 162, 140),
    image("resources/menus/tarvek3_lvl3_valid.png", 162, 140),
    image("resources/menus/tarvek3_lvl4.png", 162, 140),
    image("resources/menus/tarvek3_lvl4_roll.png", 162, 140),
    image("resources/menus/tarvek3_lvl4_valid.png", 162, 140),
    image("resources/menus/tarvek3_lvl5.png", 162, 140),
    image("resources/menus/tarvek3_lvl5_roll.png", 162, 140),
    image("resources/menus/tarvek3_lvl5_valid.png", 162, 140),

    // Number of players (caption at (134, 61), 228 wide).
    background("resources/backgrounds/bg_selectplayer.png"),
    image("resources/menus/btn_1p.png", 268, 160),
    image("resources/menus/btn_1p_roll.png", 268, 160),
    image("resources/menus/btn_1p_valid.png", 268, 160),
    image("resources/menus/btn_2p.png", 268, 160),
    image("resources/menus/btn_2p_roll.png", 268, 160),
    image("resources/menus/btn_2p_valid.png", 268, 160),

    // Key configuration (caption at x 80, key name at x 240).
    background("resources/backgrounds/bg_controls.png"),
    // A row waiting for its key shows its captions dark red.
    image("resources/menus/btn_controls.png", 320, 40, Shape::kButton, Tone::kPale),
    image("resources/menus/btn_controls_roll.png", 320, 40),
    image("resources/menus/btn_controls_reset.png", 300, 50),

    // Settings and language (language buttons 56 apart).
    background("resources/backgrounds/bg_settings.png"),
    background("resources/backgrounds/bg_languages.png"),
    image("resources/menus/btn_lang.png", 300, 48),
    image("resources/menus/btn_lang_roll.png", 300, 48),

    // Video options (resolution buttons 48 apart).
    background("resources/backgrounds/bg_videosettings.png"),
    // The current resolution's caption is red (255, 0, 0).
    image("resources/menus/btn_video.png", 400, 44, Shape::kButton, Tone::kDeep),
    image("resources/menus/btn_video_roll.png", 400, 44),
    image("resources/menus/left_arrow_video.png", 64, 64, Shape::kArrowLeft),
    image("resources/menus/right_arrow_video.png", 64, 64, Shape::kArrowRight),

    // Online screens: party room, lobby browser, private lobby, online mode
    // choice and leaderboard.
    // The waiting texts of the party room are dim grey (96, 96, 96).
    background("resources/backgrounds/bg_multi.png", Tone::kDeep),
    // Under the party room's "Waiting for the game to start..." (438 wide).
    image("resources/menus/slide_waiting.png", 480, 60),
    image("resources/menus/btn_start.png", 300, 60),
    background("resources/backgrounds/bg_matchmaking.png"),
    image("resources/menus/btn_match.png", 800, 40),
    image("resources/menus/btn_match_roll.png", 800, 40),
    image("resources/menus/left_arrow_lb.png", 64, 64, Shape::kArrowLeft),
    image("resources/menus/right_arrow_lb.png", 64, 64, Shape::kArrowRight),
    image("resources/menus/box_page.png", 120, 40),
    image("resources/menus/btn_refresh.png", 300, 50),
    image("resources/menus/btn_refresh_roll.png", 300, 50),
    image("resources/menus/btn_join.png", 300, 60),
    image("resources/menus/btn_create.png", 300, 60),
    background("resources/backgrounds/bg_multi_select.png"),
    image("resources/menus/btn_create_private.png", 300, 60),
    image("resources/menus/btn_join_private.png", 300, 60),
    image("resources/menus/btn_copypaste.png", 150, 50),
    image("resources/menus/btn_select.png", 400, 120),
    image("resources/menus/btn_select_roll.png", 400, 120),
    image("resources/menus/btn_select_valid.png", 400, 120),
    background("resources/backgrounds/bg_leaderboard.png"),
    image("resources/menus/btn_friends.png", 400, 50),

    // Recorded music of games 1 and 2 (arranged tracks).
    ogg("resources/sounds/tarvek1/tarvek_opening.ogg", 1.0, 262.0, 4),
    ogg("resources/sounds/tarvek1/tarvek_boss.ogg", 1.0, 196.0, 4),
    ogg("resources/sounds/tarvek1/tarvek_ending.ogg", 1.0, 294.0, 4),
    ogg("resources/sounds/tarvek1/tarvek_lvl1.ogg", 1.0, 330.0, 4),
    ogg("resources/sounds/tarvek1/tarvek_lvl2.ogg", 1.0, 349.0, 4),
    ogg("resources/sounds/tarvek1/tarvek_lvl3b.ogg", 1.0, 392.0, 4),
    ogg("resources/sounds/tarvek1/tarvek_lvl4.ogg", 1.0, 440.0, 4),
    ogg("resources/sounds/tarvek1/tarvek-14.ogg", 1.0, 247.0, 4),
    ogg("resources/sounds/tarvek2/tarvek2_lvl1.ogg", 1.0, 330.0, 4),
    ogg("resources/sounds/tarvek2/tarvek2_lvl2.ogg", 1.0, 349.0, 4),
    ogg("resources/sounds/tarvek2/tarvek2_lvl3.ogg", 1.0, 392.0, 4),
    ogg("resources/sounds/tarvek2/tarvek2_lvl4.ogg", 1.0, 440.0, 4),
    ogg("resources/sounds/tarvek2/tarvek2_boss.ogg", 1.0, 196.0, 4),
    ogg("resources/sounds/tarvek2/tarvek2_boss4.ogg", 1.0, 185.0, 4),
    ogg("resources/sounds/tarvek2/tarvek2_boss5.ogg", 1.0, 175.0, 4),
    ogg("resources/sounds/tarvek2/tarvek2-12.ogg", 1.0, 262.0, 4),
    ogg("resources/sounds/tarvek2/tarvek2-13.ogg", 1.0, 294.0, 4),

    // Recorded music and effects of the three boards, by sound command.
    oggSeries("resources/sounds/HLE/tarvek/tarvek-%d.ogg", 220.0),
    oggSeries("resources/sounds/HLE/tarvek2/tarvek2-%d.ogg", 247.0),
    oggSeries("resources/sounds/HLE/tarvek3/tarvek3-%d.ogg", 277.0),
});

// Pairs of key and text, grouped by screen and handed out whole by stringTable(); the texts are in
// English. Some keys are the shown text itself, such as "GAME OVER" or "50%", and some texts keep
// a trailing space or a %s marker, which is part of the stored value and must be kept when
// editing.
constexpr auto kStrings = std::to_array<StringEntry>({
    // Key and pad names of the key bindings.
    {"gamepad_up_label", "UP"},
    {"gamepad_down_label", "DOWN"},
    {"gamepad_left_label", "LEFT"},
    {"gamepad_right_label", "RIGHT"},
    {"gamepad_button_label", "BUTTON "},
    {"none_label", "NONE"},
    // Tap-to-start and game select.
    {"tap_to_start", "PRESS START"},
    {"select_game_title", "SELECT GAME"},
    {"start", "START"},
    {"quit_label", "QUIT"},
    {"exit_confirmation", "Do you really want to quit?"},
    {"yes", "YES"},
    {"no", "NO"},
    // Main menu.
    {"main_mission", "PLAY"},
    {"multiplayer", "MULTIPLAYER"},
    {"settings", "SETTINGS"},
    {"leaderboard_button", "LEADERBOARD"},
    {"back_label", "BACK"},
    {"confirm_title", "Are you sure?"},
    {"login_failed", "Sign-in failed."},
    {"login_failed_service", "The online service is not available."},
    {"login_failed_desktop", "The desktop service is not signed in."},
    {"login_failed_connection", "The online service could not be reached."},
    {"login_failed_credentials", "The account or its ticket was refused."},
    {"login_lost", "The sign-in was lost."},
    {"online_no_credentials",
     "Online play is off: no client identifier and secret are set. Set TD_ZENTRA_CLIENT_ID and "
     "TD_ZENTRA_CLIENT_SECRET, or write client_id= and client_secret= lines in the file:"},
    {"online_not_available", "Online play is not available."},
    {"retry", "RETRY"},
    {"cancel", "CANCEL"},
    // In-game scene.
    {"in_game_menu_title", "PAUSE"},
    {"resume_game_button", "RESUME"},
    {"quit_game_button", "QUIT GAME"},
    {"button_disconnect", "DISCONNECT"},
    {"title_other_disconnected", "The other player has disconnected."},
    {"title_wait", "Waiting for the other player..."},
    // Game over.
    {"GAME OVER", "GAME OVER"},
    {"congratulations", "CONGRATULATIONS!"},
    {"high_score_title", "NEW HIGH SCORE"},
    {"score_title", "YOUR SCORE"},
    {"score", "SCORE: X"},
    {"desc_tip_number1", "Tip: each game keeps its own high scores."},
    {"desc_tip_number2", "Tip: clear a mission to unlock the next one."},
    {"desc_tip_number3", "Tip: change the keys in Settings, Key configuration."},
    {"desc_tip_number4", "Tip: the combination filter can be switched off per player."},
    {"desc_tip_number5", "Tip: scanlines and aspect ratio are in Video options."},
    // Achievement names.
    {"tarvektrilogy_001", "ACHIEVEMENT 1"},
    {"tarvektrilogy_002", "ACHIEVEMENT 2"},
    {"tarvektrilogy_003", "ACHIEVEMENT 3"},
    {"tarvektrilogy_004", "ACHIEVEMENT 4"},
    {"tarvektrilogy_005", "ACHIEVEMENT 5"},
    {"tarvektrilogy_006", "ACHIEVEMENT 6"},
    {"tarvektrilogy_007", "ACHIEVEMENT 7"},
    {"tarvektrilogy_008", "ACHIEVEMENT 8"},
    {"tarvektrilogy_009", "ACHIEVEMENT 9"},
    {"tarvektrilogy_010", "ACHIEVEMENT 10"},
    {"tarvektrilogy_011", "ACHIEVEMENT 11"},
    {"tarvektrilogy_012", "ACHIEVEMENT 12"},
    {"tarvektrilogy_013", "ACHIEVEMENT 13"},
    {"tarvektrilogy_014", "ACHIEVEMENT 14"},
    {"tarvektrilogy_015", "ACHIEVEMENT 15"},
    // Select mode, mission select, number of players.
    {"title_select_mode", "SELECT MODE"},
    {"arcade", "ARCADE"},
    {"story", "MISSION"},
    {"easy", "EASY"},
    {"medium", "MEDIUM"},
    {"hard", "HARD"},
    {"difficulty_level", "DIFFICULTY"},
    {"title_select_mission", "SELECT MISSION"},
    {"mission_label", "Mission"},
    {"nb_players_title", "NUMBER OF PLAYERS"},
    {"nb_players_one_player", "1 PLAYER"},
    {"nb_players_two_player", "2 PLAYERS"},
    {"key_configuration", "KEY CONFIGURATION"},
    {"controls_p1_button", "PLAYER 1"},
    {"controls_p2_button", "PLAYER 2"},
    // Key configuration.
    {"forward_label", "FORWARD"},
    {"backward_label", "BACKWARD"},
    {"up_label", "UP"},
    {"down_label", "DOWN"},
    {"pause_label", "PAUSE"},
    {"fist_label", "PUNCH"},
    {"jump_label", "JUMP"},
    {"kick_label", "KICK"},
    {"start_label", "START"},
    {"keyboard_control_label", "KEYBOARD"},
    {"gamepad_control_label", "GAMEPAD"},
    {"control_desc", "COMBINATION FILTER"},
    {"on", "ON"},
    {"off", "OFF"},
    {"reset_default", "RESET TO DEFAULTS"},
    // Settings and language.
    {"settings_title", "SETTINGS"},
    {"video_options", "VIDEO OPTIONS"},
    {"language_setting", "LANGUAGE"},
    {"sound_volume", "VOLUME"},
    {"music_desc", "MUSIC: "},
    {"remix", "REMIX"},
    {"8bits", "8-BIT"},
    {"english_button", "ENGLISH"},
    {"french_button", "FRANCAIS"},
    {"japanese_button", "JAPANESE"},
    {"chinese_button", "CHINESE"},
    {"korean_button", "KOREAN"},
    {"spanish_button", "ESPANOL"},
    {"italian_button", "ITALIANO"},
    {"german_button", "DEUTSCH"},
    {"russian_button", "RUSSIAN"},
    {"portuguese_button", "PORTUGUES"},
    // Video options.
    {"aspect_ratio", "ASPECT RATIO: %s"},
    {"full_screen", "FULL SCREEN"},
    {"16/9", "16/9"},
    {"4/3", "4/3"},
    {"window", "WINDOW"},
    {"video_filtering", "FILTERING: %s"},
    {"scanlines", "SCANLINES: %s"},
    {"50%", "50%"},
    {"100%", "100%"},
    {"video_confirmation", "Keep this video mode?"},
    {"reverting", "Reverting in"},
    {"keep", "KEEP"},
    {"revert", "REVERT"},
    // Online screens.
    {"waiting_lobby", "Waiting for the lobby..."},
    {"creating_lobby", "Creating the lobby..."},
    {"leaderboard_player_label", "PLAYER"},
    {"waiting_player", "Waiting for a player..."},
    {"waiting_launching_party", "Waiting for the game to start..."},
    {"multiplayer_start", "START"},
    {"ok_button", "OK"},
    {"lobby_error_join", "The lobby could not be joined."},
    {"lobby_error_create", "The lobby could not be created."},
    {"lobby_list_failed", "The lobby list could not be loaded."},
    {"lobby_connection_lost", "The connection to the lobby was lost."},
    {"lobby_not_found", "No such lobby."},
    {"lobby_full_party", "The lobby is full."},
    {"lobby_already_exists", "A lobby of that name already exists."},
    {"lobby_title", "LOBBIES"},
    {"lobby_party", "LOBBY"},
    {"lobby_mode", "MODE"},
    {"lobby_stage", "STAGE"},
    {"lobby_difficulty", "DIFFICULTY"},
    {"lobby_game", "GAME"},
    {"lobby_refresh", "REFRESH"},
    {"lobby_join", "JOIN"},
    {"lobby_create", "CREATE"},
    {"copy_label", "COPY"},
    {"paste_label", "PASTE"},
    {"private_game", "PRIVATE GAME"},
    {"public_game", "PUBLIC GAME"},
    {"online_mode_title", "ONLINE GAME"},
    {"loading", "Loading..."},
    {"leaderboard_fail_label", "The leaderboard could not be loaded."},
    {"leaderboard_friends_only", "FRIENDS ONLY"},
    {"leaderboard_no_friends", "No friend has a score on this board."},
    {"leaderboard_rank_label", "RANK"},
    {"leaderboard_score_label", "SCORE"},
});

// The health frames are 140 x 20 and stacked 20 apart from y 64, five per player: the last one
// starts at 144 and ends at 164, and the second player's column at x 192 ends at 332, all inside
// the 512 x 256 HUD sheet. fontName matches the file name of the first font row, so renaming one
// means renaming the other.
constexpr HudGeometry kHud = {
    .portraitOffset = {0, 0},
    .healthOffset = {72, 6},
    .timerOffset = {0, 0},
    .scoreOffset = {72, 30},
    .hiScoreOffset = {0, 8},
    .lifeOffset = {24, 66},
    .continueOffset = {0, 0},
    .timerFontSize = 22.0f,
    .scoreFontSize = 12.0f,
    .hiScoreFontSize = 12.0f,
    .lifeFontSize = 12.0f,
    .continueFontSize = 28.0f,
    .fontName = "Montserrat-Regular.ttf",
    .player = {{24, 16}, {0, 16}},
    .portraitWidth = 64,
    .portraitHeight = 64,
    .portrait = {{0, 0}, {64, 0}},
    .healthWidth = 140,
    .healthHeight = 20,
    .emptyHealth = {160, 0},
    .health = {{{0, 64}, {0, 84}, {0, 104}, {0, 124}, {0, 144}},
               {{192, 64}, {192, 84}, {192, 104}, {192, 124}, {192, 144}}},
};

// One row per on-screen control, handed out in this order by controlItems(); the numbers are
// positional and follow ControlItem's field order.
constexpr auto kControls = std::to_array<ControlItem>({
    {"dpad", 40, 508, 200, 200, 0, 0},
    {"btn_a", 884, 608, 100, 100, 200, 0},
    {"btn_b", 774, 608, 100, 100, 300, 0},
    {"btn_c", 884, 498, 100, 100, 400, 0},
    {"btn_start", 472, 688, 80, 80, 200, 100},
});

}  // namespace

// Returns the rows as written, with each series still a single row whose path holds %d; real file
// names come from resourceFiles. The span views a static constant and stays valid for the whole
// run.
std::span<const ResourceEntry> resourceTable() {
    return kResources;
}
// Builds a fresh vector on each call, in table order, with each series expanded in place. Each
// file carries a full copy of its row as params, so changing a file's pitch leaves the table
// untouched.
std::vector<ResourceFile> resourceFiles() {
    std::vector<ResourceFile> files;
    for (const ResourceEntry& row : kResources) {
        // A last of zero or below means a single file; only oggSeries rows set it.
        if (row.last <= 0) {
            files.push_back({std::string(row.path), row});
            continue;
        }
        const std::string pattern(row.path);
        // Each series pattern in the table has exactly one %d, and only the first is replaced.
        const size_t at = pattern.find("%d");
        // Numbers run from first to last inclusive. For the 220 series: n = 1 gives 220 ×
        // 2^(1/12), about 233.08; n = 24 gives 24 mod 24 = 0 and so exactly 220; n = 25 repeats n
        // = 1 exactly, as the same expression yields the same double, so it has the same tone key
        // in generate and becomes a copy. n = 253 has 253 mod 24 = 13, about 466.16.
        for (int n = row.first; n <= row.last; ++n) {
            // std::to_string adds no padding, so command 7 becomes tarvek-7.ogg, not
            // tarvek-007.ogg; the whole row is copied into the file as its parameters.
            ResourceFile file{pattern.substr(0, at) + std::to_string(n) + pattern.substr(at + 2),
                              row};
            // Semitone steps over two octaves, so that neighbouring commands differ.
            file.params.frequency = row.frequency * std::pow(2.0, (n % 24) / 12.0);
            // Moving hands over the built path string without copying it again.
            files.push_back(std::move(file));
        }
    }
    return files;
}
std::span<const StringEntry> stringTable() {
    return kStrings;
}
// Returns a reference to the constant, valid for the whole run and read-only to callers.
const HudGeometry& hudGeometry() {
    return kHud;
}
std::span<const ControlItem> controlItems() {
    return kControls;
}

}  // namespace reskit
