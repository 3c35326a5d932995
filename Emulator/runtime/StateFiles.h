// Stage snapshot files: a whole-machine state stored on disk, exactly the
// bytes of one save, no header.
#pragma once

#include "Emulator/runtime/EmulatorBase.h"

namespace emu {

// Loads the file into the driver. A relative path is looked up in the
// writable folder first (snapshots written by the game), then relative to
// the working folder (the shipped ones). False when the file is missing,
// empty, larger than the driver's maximum, short, or rejected by the driver.
bool loadStateFileInto(EmulatorBase& driver, const char* path);
// Writes the driver's machine to the writable folder under the given relative
// path (or to an absolute path), through a temporary file renamed over the
// target.
bool saveStateFileFrom(EmulatorBase& driver, const char* path);
// Whether loadStateFileInto would find a file for this path.
bool stateFileExists(const char* path);

}  // namespace emu
