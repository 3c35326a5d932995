// The test-only checksum log of a match: one line "frame checksum" for each
// confirmed frame, the checksum taken over the state saved for that frame.
// Two machines playing the same match write the same lines; the compare
// finds where they first part.
//
// A frame is taken as confirmed once a frame more than the settle distance
// later has been saved: the session never runs further ahead of its last
// confirmed frame than its prediction window, so no rollback reaches back
// that far and the frame's state is final.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace online {

// 64-bit FNV-1a over the bytes.
std::uint64_t stateChecksum(const std::uint8_t* data, std::size_t size);

class ChecksumLogWriter {
public:
    // settleFrames: how far behind the newest saved frame a frame is final.
    explicit ChecksumLogWriter(std::ostream& out, int settleFrames = 10);

    // Called for every state saved by the session, resaves after a
    // rollback included (the later save of a frame replaces the earlier).
    void onStateSaved(std::int32_t frame, const std::uint8_t* data, std::size_t size);
    std::int32_t lastWrittenFrame() const { return lastWritten_; }

private:
    std::ostream& out_;
    int settleFrames_;
    std::int32_t lastWritten_ = -1;
    std::map<std::int32_t, std::uint64_t> pending_;
};

struct ChecksumComparison {
    bool readable = true;  // false when a line of either log is malformed
    std::string error;
    std::size_t compared = 0;    // frames present in both logs
    std::size_t mismatches = 0;  // of those, frames whose checksums differ
    std::int64_t firstMismatchFrame = -1;
};

ChecksumComparison compareChecksumLogs(std::istream& first, std::istream& second);

}  // namespace online
