/*
 * Keeps one process-wide MT19937 engine behind a mutex, seeds it while the library loads from the
 * current time and the host name, and holds a per-thread name slot. Every SharedRandomEngine call
 * goes through Random() and locks its mutex before touching the engine, so seeding and draws from
 * different threads are serialized. The load-time seed reads whatever provider
 * TimeProvider::GetInstance returns at that moment.
 */
#include "VyxUtils/Source/base/System.h"

#include <memory>
#include <mutex>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <unistd.h>

namespace vyx {

namespace {

struct RandomState {
    std::mutex mutex;
    boost::random::mt19937 engine;
};

// A function-local static is built on first use, so a caller running during the static
// initialization of any unit finds the mutex and engine ready.
RandomState& Random() {
    static RandomState state;
    return state;
}

// The calling thread's name slot: every thread has its own from its start,
// and the name it holds is freed when the thread ends.
thread_local std::unique_ptr<std::string> threadName;

// The load step: the generator is seeded before any of the library's
// functions runs.
struct LoadStep {
    // Runs during static initialization of this unit, so MakeRandomSeed calls gethostname and
    // reads the time provider at that point.
    LoadStep() { SharedRandomEngine::Seed(MakeRandomSeed()); }
};
const LoadStep loadStep;

}  // namespace

void SharedRandomEngine::Seed(std::uint32_t seed) {
    RandomState& state = Random();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.engine.seed(seed);
}

std::uint32_t SharedRandomEngine::Next() {
    RandomState& state = Random();
    std::lock_guard<std::mutex> lock(state.mutex);
    // mt19937 yields 32-bit words, so the cast loses nothing.
    return static_cast<std::uint32_t>(state.engine());
}

std::uint32_t SharedRandomEngine::DrawUniform(std::uint32_t low, std::uint32_t high) {
    RandomState& state = Random();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The distribution is rebuilt on every draw, inside the lock, so the engine outputs one draw
    // consumes are never split with another thread; Boost requires low not to exceed high.
    boost::random::uniform_int_distribution<std::uint32_t> distribution(low, high);
    return distribution(state.engine);
}

std::uint64_t SharedRandomEngine::DrawUniform64(std::uint64_t low, std::uint64_t high) {
    RandomState& state = Random();
    std::lock_guard<std::mutex> lock(state.mutex);
    boost::random::uniform_int_distribution<std::uint64_t> distribution(low, high);
    return distribution(state.engine);
}

std::uint32_t HostNameHash(const std::string& hostName) {
    std::uint32_t sum = 0;
    const std::size_t count = hostName.size() < 4 ? hostName.size() : 4;
    for (std::size_t i = 0; i < count; ++i) {
        // Each character is sign-extended: 'a' stays 97, while byte 0xE9 becomes -23, which is
        // 0xFFFFFFE9 before the shift. Example "ab": 97 << 0 plus 98 << 1 gives 97 + 196 = 293.
        const std::int32_t value = static_cast<std::int8_t>(hostName[i]);
        sum += static_cast<std::uint32_t>(value) << i;
    }
    return sum;
}

std::uint32_t MakeRandomSeed(TimePoint now, const std::string& hostName) {
    // Only the low 32 bits of the seconds count survive the cast; 0x100000005 seconds contributes
    // 5.
    return static_cast<std::uint32_t>(now.ToSeconds()) ^ HostNameHash(hostName);
}

std::uint32_t MakeRandomSeed() {
    return MakeRandomSeed(TimeProvider::GetInstance()->GetTime(), GetHostName());
}

std::string GetHostName() {
    char buffer[256];
    if (::gethostname(buffer, sizeof buffer) != 0) return "U.N.K.N.O.W.N";
    // gethostname need not terminate a name that fills the buffer, so the last byte is forced to
    // NUL and longer names are cut to 255 characters.
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
}

bool IsWindowsVistaOrLater() {
    return true;
}

void SetCurrentThreadName(const std::string& name) {
    // Replaces any earlier name; unique_ptr frees the previous string.
    threadName = std::make_unique<std::string>(name);
}

std::string GetCurrentThreadName() {
    return threadName ? *threadName : std::string();
}

}  // namespace vyx
