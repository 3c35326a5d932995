// The unicorn peer of the 68000 benchmark (built when libunicorn-dev is
// installed; TD_HAVE_UNICORN is then defined).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace benchm68k {

// Debian's unicorn engine (a general-purpose CPU library) in 68000 mode with
// 1 MiB of RAM at 0 holding `image` (big-endian), started in supervisor mode
// at `pc` with the stack at `stack`.
class UnicornPeer {
public:
    UnicornPeer(const uint8_t* image, std::size_t size, uint32_t pc, uint32_t stack);
    ~UnicornPeer();
    UnicornPeer(const UnicornPeer&) = delete;
    UnicornPeer& operator=(const UnicornPeer&) = delete;

    // False (with the engine's message in *error) when the engine could not
    // be set up or stopped on an error.
    bool ok(const char** error) const;
    // Runs `instructions` instructions from where the last call stopped.
    void run(std::size_t instructions);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace benchm68k
