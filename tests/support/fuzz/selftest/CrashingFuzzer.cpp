// A fuzzer that fails on its first input: run_fuzzer.sh must report it as a
// failure, not as a skipped test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) {
    std::abort();
}
