// The libz80ex peer of the Z80 benchmark (built when libz80ex-dev is
// installed; TD_HAVE_Z80EX is then defined).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchz80 {

// Runs a CP/M program (loaded at 0x0100) on libz80ex for `cycles` T-states
// or until it ends; returns the T-states run and, when asked, its output.
uint64_t runZ80ex(const std::vector<uint8_t>& program, uint64_t cycles, std::string* output);

}  // namespace benchz80
