// The game's log: one file in the writable folder, "TarvekDoravev.log",
// replaced at every start, holding every line the game logs (the engine's
// log, the emulator runtime's and the menus' lines, the start-up notices).
// The terminal gets only what a player may need to act on: warnings and
// errors go to both; notices (the configuration line, what is off and why)
// go to the log only. Without a log file (the writable folder takes no
// files) every line goes to the terminal.
//
// Lines may come from any thread. The file is bounded: past kMaxLogBytes
// one last line says so and the rest goes nowhere.
#pragma once

#include <cstddef>
#include <string>

namespace shell {

inline constexpr const char* kGameLogName = "TarvekDoravev.log";
inline constexpr std::size_t kMaxLogBytes = 8u << 20;

// Opens (replacing) the log file; false, with the log left on the terminal,
// when it cannot be made.
bool openGameLog(const std::string& path);
// Closes the file; later lines go to the terminal.
void closeGameLog();

// A notice: the log only (the terminal without a log file).
void logNotice(const std::string& line);
// A warning or an error: the log and the terminal (standard error).
void logWarning(const std::string& line);

}  // namespace shell
