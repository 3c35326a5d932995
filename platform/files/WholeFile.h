// Whole-file reads for every file the game reads from disk (settings, control
// layouts, controller mappings, shaders, resources, store files).
//
// A path can hold something other than a file the game can read: a folder, a
// pipe or device, an entry it may not open, a file the disk fails to give
// back. The standard streams either throw on such a read (an istreambuf
// iterator over a folder) or block (a pipe); this read does neither. It tells
// "nothing there" apart from "something there that cannot be read", and says
// why in words that follow the file's path in a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace files {

enum class ReadStatus {
    kRead,        // the whole file is in `bytes`
    kMissing,     // nothing at the path (a link to nothing included)
    kUnreadable,  // something is there that cannot be read as a file: see `why`
};

inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// Reads the regular file at `path` whole. On kUnreadable, `why` (when given)
// says why in a few words ("it is a folder", "it is not a regular file",
// "Permission denied", "it is larger than 4096 bytes", ...), to be written
// after the path; `bytes` is then empty. Never throws, never blocks on a pipe.
ReadStatus readWholeFile(const std::string& path, std::string& bytes, std::string* why = nullptr,
                         std::size_t maxBytes = kNoSizeLimit);
ReadStatus readWholeFile(const std::string& path, std::vector<uint8_t>& bytes,
                         std::string* why = nullptr, std::size_t maxBytes = kNoSizeLimit);

}  // namespace files
