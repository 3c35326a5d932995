// Z80 interpreter speed on the ZEXDOC workload: a fixed slice of the
// exerciser's run, reported as instructions per second (items_per_second),
// beside Debian's libz80ex on the same slice under the same CP/M harness
// when that library is installed.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tools/cpurun/CpmMachine.h"

#ifdef TD_HAVE_Z80EX
#include "bench/z80/Z80exPeer.h"
#endif

#ifndef TD_ZEXDOC_PATH
#define TD_ZEXDOC_PATH "../shared/testdata/z80/cpm/zexdoc.com"
#endif

namespace {

std::vector<uint8_t> zexdoc() {
    const char* env = std::getenv("TD_TESTDATA_DIR");
    const std::filesystem::path path = env != nullptr
                                           ? std::filesystem::path(env) / "z80/cpm/zexdoc.com"
                                           : std::filesystem::path(TD_ZEXDOC_PATH);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t sliceCycles(const benchmark::State& state) {
    return static_cast<uint64_t>(state.range(0)) * 1'000'000ull;
}

// The slice's instructions, counted once; the timed runs do not count.
uint64_t sliceInstructions(const std::vector<uint8_t>& program, uint64_t cycles) {
    td::cpm::CpmMachine counter(true);
    counter.load(program, nullptr);
    counter.run(cycles);
    return counter.instructions();
}

// Times `runSlice(program, cycles)` on the ZEXDOC slice of the benchmark's
// argument (millions of cycles); items are the slice's instructions.
template <class RunSlice>
void zexdocSlice(benchmark::State& state, RunSlice runSlice) {
    const std::vector<uint8_t> program = zexdoc();
    if (program.empty()) {
        state.SkipWithError("zexdoc.com not found (set TD_TESTDATA_DIR)");
        return;
    }
    const uint64_t cycles = sliceCycles(state);
    const uint64_t instructions = sliceInstructions(program, cycles);
    for (auto _ : state) benchmark::DoNotOptimize(runSlice(program, cycles));
    state.SetItemsProcessed(static_cast<int64_t>(instructions) * state.iterations());
    state.counters["instructions_per_run"] = static_cast<double>(instructions);
}

void BM_ZexdocSlice(benchmark::State& state) {
    td::cpm::CpmMachine machine;
    zexdocSlice(state, [&machine](const std::vector<uint8_t>& program, uint64_t cycles) {
        machine.load(program, nullptr);
        machine.run(cycles);
        return machine.cycles();
    });
}

// 400 million cycles: the first groups of the exerciser, about 50 million instructions.
BENCHMARK(BM_ZexdocSlice)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same slice on libz80ex: the same instructions (both cores run the same
// program for the same T-states), so items_per_second compares directly.
void BM_ZexdocSliceZ80ex(benchmark::State& state) {
#ifdef TD_HAVE_Z80EX
    zexdocSlice(state, [](const std::vector<uint8_t>& program, uint64_t cycles) {
        return benchz80::runZ80ex(program, cycles, nullptr);
    });
#else
    state.SkipWithError("libz80ex-dev is not installed: no comparison (scripts/install-deps.sh)");
#endif
}
BENCHMARK(BM_ZexdocSliceZ80ex)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
