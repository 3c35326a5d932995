// The process frame of the game: the entry point with its terminate handler
// and top-level catch, and the main routine that prepares the process and
// runs the engine's application loop.
#pragma once

#include <functional>
#include <string>

namespace app {

struct StartOptions;

// Moves to the resource root, the data folder given (a relative one is taken
// from the current folder) or else the executable's folder, and points the
// engine's and the game's file utilities at it. False, with the reason in
// `error`, when the folder cannot be entered.
bool enterResourceRoot(const std::string& dataDirectory, std::string& error);
// Removes the temporary files that interrupted writes of earlier runs left in
// the folders the game writes: the writable folder (with its subfolders) and
// the screenshot's folder. Returns how many.
int removeStaleTemporaryFiles(const StartOptions& options);

// The main routine; returns the loop's result (non-zero after a fatal
// start-up error).
int mainRoutine(int argc, char** argv);
// Runs body; a standard exception that escapes it is written to stderr with
// its what() text, anything else as "Unknown exception reached."; both give 1.
int runGuarded(const std::function<int()>& body);
// The entry point: terminate handler, then the main routine inside one try
// block. An exception that escapes is written to stderr and gives exit code 1.
int entryPoint(int argc, char** argv);

}  // namespace app
