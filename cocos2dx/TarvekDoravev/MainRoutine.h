// The process frame of the game: the entry point with its terminate handler
// and top-level catch, and the main routine that prepares the process and
// runs the engine's application loop.
#pragma once

namespace app {

// The main routine; returns the loop's result (non-zero after a fatal
// start-up error).
int mainRoutine(int argc, char** argv);
// The entry point: terminate handler, then the main routine inside one try
// block. An exception that escapes is written to stderr and gives exit code 1.
int entryPoint(int argc, char** argv);

}  // namespace app
