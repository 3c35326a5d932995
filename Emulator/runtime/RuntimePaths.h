// Where the game's files are: the resource prefix of shipped files and the
// writable folder of the files the game writes.
#pragma once

#include <string>

namespace emu {

// Sets the resource prefix to "resources/game/" (a slash is appended unless
// the prefix already ends with one).
void initResourcePath();
// Prefix followed by name.
std::string resourcePath(const char* name);
// The writable folder, ending in "/": $XDG_DATA_HOME/TarvekDoravev/, by
// default ~/.local/share/TarvekDoravev/; created when missing.
std::string writableDirectory();
// The writable folder followed by name.
std::string writablePath(const char* name);
// Points the writable folder elsewhere (tests, tools); an empty path restores
// the default. Returns the override that was set before (empty: none).
std::string setWritableDirectoryOverride(const std::string& directory);

}  // namespace emu
