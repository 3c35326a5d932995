// Command-line options of the game executable. The normal start takes none
// and opens the splash screen; the others are meant for testing and
// development.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace app {

struct StartOptions {
    // Prints the options and ends the start (exit status 0).
    bool help = false;
    // Boots straight into game 1, without the menus (testing).
    bool startGame1 = false;
    // Folder used instead of the executable's own folder (testing).
    std::string dataDirectory;
    // Ends the loop after this many frames (0: run until the window closes).
    int frames = 0;
    // Writes the last frame's window contents as PNG before ending (testing).
    std::string screenshot;
    // Runs the steps of this script file frame by frame (testing; see
    // TestScript.h).
    std::string script;
    // Test-only: the online match writes "frame checksum" for each
    // confirmed frame to this file, for comparing two machines' runs.
    std::string checksumLog;
    // Test-only: how long an online match waits for a silent other player
    // before it ends (0: the normal 300,000 ms), so that a test of a cut
    // link need not wait five minutes.
    int netplayDisconnectTimeoutMs = 0;
    // Raises a test-only signal after launch to exercise the crash report.
    bool testCrash = false;
    // Window size instead of the stored resolution (0: stored).
    int width = 0;
    int height = 0;
};

// The screenshot's and the checksum log's paths made absolute against `startFolder`, the folder the
// game was started in: the main routine moves to the resource folder before
// the screenshot is written. (The data folder is resolved where that move
// happens, enterResourceRoot in MainRoutine.h.)
void resolveStartPaths(StartOptions& options, const std::filesystem::path& startFolder);

// Parses argv; on a bad option returns nothing and writes why to `error`.
std::optional<StartOptions> parseStartOptions(int argc, char** argv, std::string& error);
const char* startOptionsUsage();

}  // namespace app
