// The writable folder's state for this session. The start checks once that
// the folder exists (making it when missing) and takes files, and says so once
// when it does not; the writers of settings, save files and the store then
// stay quiet about each file they cannot write, which would only repeat that
// one reason.
#pragma once

#include <string>

namespace shell {

// Makes `folder` when missing and writes and removes a file in it. False with
// `reason` in words (the system's reason: "Permission denied", "Not a
// directory", ...) when the folder cannot be made or written; the session
// then counts the folder as unusable.
bool prepareWritableFolder(const std::string& folder, std::string& reason);

// False once prepareWritableFolder failed (until it succeeds again).
bool writableFolderUsable();

}  // namespace shell
