// For a fuzzer's LLVMFuzzerInitialize: adds libFuzzer's -close_fd_mask=3,
// which closes the target's stdout and stderr (libFuzzer keeps its own and
// the sanitizers' output), so that code that reports every refused input on
// stderr does not fill the test log over a run of many inputs.
#pragma once

#include <vector>

namespace td::fuzz {

inline void silenceTarget(int* argc, char*** argv) {
    static std::vector<char*> args;
    static char quiet[] = "-close_fd_mask=3";
    args.assign(*argv, *argv + *argc);
    args.push_back(quiet);
    args.push_back(nullptr);
    *argv = args.data();
    *argc = static_cast<int>(args.size()) - 1;
}

}  // namespace td::fuzz
