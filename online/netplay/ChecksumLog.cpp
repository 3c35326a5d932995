/*
 * Hashes saved states, turns the stream of saves into settled log lines, and reads two logs back
 * to compare them. The writer keeps the checksum of each unsettled frame in a map keyed by frame,
 * where a resave overwrites, and writes frames from the low end once a save lands far enough past
 * them. lastWritten_ then turns away any later save at or below it. The compare reads each log
 * into its own map and looks only at frames both contain.
 */
#include "ChecksumLog.h"

#include <cinttypes>
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>

namespace online {

std::uint64_t stateChecksum(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

ChecksumLogWriter::ChecksumLogWriter(std::ostream& out, int settleFrames)
    : out_(out), settleFrames_(settleFrames < 1 ? 1 : settleFrames) {}

void ChecksumLogWriter::onStateSaved(std::int32_t frame, const std::uint8_t* data,
                                     std::size_t size) {
    // A save at or before the last written frame is ignored, since that frame's line is already
    // out.
    if (frame <= lastWritten_ || frame < 0) return;
    pending_[frame] = stateChecksum(data, size);
    // A save far behind the newest (a fresh session) starts the log over
    // from there rather than holding frames that can no longer settle.
    while (!pending_.empty() && pending_.begin()->first < frame - settleFrames_) {
        const auto [settled, checksum] = *pending_.begin();
        pending_.erase(pending_.begin());
        char line[48];
        // The frame is written in decimal and the checksum as 16 zero-padded hex digits; 48 bytes
        // hold the widest of both.
        std::snprintf(line, sizeof(line), "%" PRId32 " %016" PRIx64 "\n", settled, checksum);
        out_ << line;
        lastWritten_ = settled;
    }
    // Flushed after each save, so every line written so far has reached the stream.
    out_.flush();
}

namespace {

bool readLog(std::istream& in, std::map<std::int64_t, std::string>* frames, std::string* error,
             const char* which) {
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Blank lines are skipped. Any other line needs a non-negative frame and exactly one
        // checksum token, and the checksum is compared as text.
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::int64_t frame = -1;
        std::string checksum, extra;
        if (!(fields >> frame >> checksum) || (fields >> extra) || frame < 0) {
            *error = std::string(which) + " log line " + std::to_string(number) + " is malformed";
            return false;
        }
        (*frames)[frame] = checksum;
    }
    return true;
}

}  // namespace

ChecksumComparison compareChecksumLogs(std::istream& first, std::istream& second) {
    ChecksumComparison result;
    std::map<std::int64_t, std::string> a, b;
    if (!readLog(first, &a, &result.error, "first") ||
        !readLog(second, &b, &result.error, "second")) {
        result.readable = false;
        return result;
    }
    // Frames found in only one log are skipped. The map is in ascending order, so the first
    // mismatch recorded is the lowest such frame.
    for (const auto& [frame, checksum] : a) {
        const auto other = b.find(frame);
        if (other == b.end()) continue;
        ++result.compared;
        if (other->second != checksum) {
            if (result.mismatches++ == 0) result.firstMismatchFrame = frame;
        }
    }
    return result;
}

}  // namespace online
