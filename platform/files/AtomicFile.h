// Whole-file writes for every file the game writes (settings, scores, save
// states, screenshots), and the clean-up of what an interrupted write leaves.
//
// A write goes to a temporary file in the target's folder, which is flushed to
// the disk (fsync), renamed over the target and then made durable by flushing
// the folder. A process killed at any point leaves the target with either its
// old or its new bytes, never a mix; at worst a temporary file is left beside it.
//
// Temporary files have one recognisable name: the target's name, the marker
// ".tdtmp-", the writing process's id, "-" and six random letters or digits
// ("UserDefault.xml.tdtmp-4242-Xa81Qz"). The writer holds an exclusive lock
// (flock) on it until the rename, so the clean-up can tell a live write from a
// stale one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace atomicfile {

inline constexpr std::string_view kTemporaryMarker = ".tdtmp-";

// Replaces `path` with `bytes` as described above. On failure the old file is
// untouched, the temporary file is removed and `error` (when given) says why.
// An existing target keeps its permission bits; a new one gets 0644.
bool writeFile(const std::string& path, std::span<const uint8_t> bytes,
               std::string* error = nullptr);
bool writeFile(const std::string& path, std::string_view text, std::string* error = nullptr);

// The system's reason at the end of an error these writers give ("...: No
// space left on device"): what comes before it can name the write's temporary
// file, whose name differs at every attempt, so a failure said once for each
// cause is keyed on this. A text without ": " is its own reason.
std::string systemReason(const std::string& error);

// The highest number writeNewFile gives a copy.
inline constexpr int kMaxNumberedName = 9999;

// Writes `bytes` as a new file under the first free name of `path`, `path`.2,
// `path`.3, ... up to `path`.kMaxNumberedName, never replacing a file (copies
// kept aside, such as "UserDefault.xml.bad", one for each damaged file met).
// The bytes reach the disk before the name appears, as for writeFile. Returns
// the name written, or an empty text with `error` (when given) saying why.
std::string writeNewFile(const std::string& path, std::string_view bytes,
                         std::string* error = nullptr);

// Whether `fileName` (a name without folder) is one of our temporary files.
bool isTemporaryName(std::string_view fileName);

// Removes the stale temporary files of our pattern from `folder` and its
// subfolders down to `depth` levels (symbolic links are not followed). A file
// is stale when no writer holds its lock and either the process named in it is
// gone or it was last changed over a minute ago. Returns how many were removed.
int removeStaleTemporaries(const std::string& folder, int depth = 4);

}  // namespace atomicfile
