#include "VyxUtils/Source/records/Constants.h"

#include <mutex>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/thread/tss.hpp>
#include <unistd.h>

namespace vyx {

const boost::posix_time::ptime UNIX_EPOCH(boost::gregorian::date(1970, 1, 1));

const ServiceDescriptor COMMUNICATION_SERVICE_DESCRIPTOR(
    "ZentraCommunication", "/Library/LaunchAgents/com.zentra.communication.plist",
    "/Users/Shared/Zentra/ZentraCommunication.txt");
const ServiceDescriptor DESKTOP_SERVICE_DESCRIPTOR(
    "ZentraService", "/Library/LaunchDaemons/com.zentra.service.plist", "/tmp/zentraservice.txt");

const TimeInterval RECONNECT_DELAY_MIN = TimeInterval::FromMicroseconds(100000);
const TimeInterval RECONNECT_DELAY_MAX = TimeInterval::FromMicroseconds(800000);

const UserID EMPTY_USER_ID;
const LobbyID EMPTY_LOBBY_ID;
const Json::Value JSON_NULL_VALUE(Json::nullValue);

namespace {

struct RandomState {
    std::mutex mutex;
    boost::random::mt19937 engine;
};

RandomState& Random() {
    static RandomState state;
    return state;
}

boost::thread_specific_ptr<std::string>& ThreadNameSlot() {
    static boost::thread_specific_ptr<std::string> slot;
    return slot;
}

// The load step: the name slot exists and the generator is seeded before any
// of the library's functions runs.
struct LoadStep {
    LoadStep() {
        ThreadNameSlot();
        SharedRandomEngine::Seed(MakeRandomSeed());
    }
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
    return static_cast<std::uint32_t>(state.engine());
}

std::uint32_t SharedRandomEngine::DrawUniform(std::uint32_t low, std::uint32_t high) {
    RandomState& state = Random();
    std::lock_guard<std::mutex> lock(state.mutex);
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
        const std::int32_t value = static_cast<std::int8_t>(hostName[i]);
        sum += static_cast<std::uint32_t>(value) << i;
    }
    return sum;
}

std::uint32_t MakeRandomSeed(TimePoint now, const std::string& hostName) {
    return static_cast<std::uint32_t>(now.ToSeconds()) ^ HostNameHash(hostName);
}

std::uint32_t MakeRandomSeed() {
    return MakeRandomSeed(TimeProvider::GetInstance()->GetTime(), GetHostName());
}

std::string GetHostName() {
    char buffer[256];
    if (::gethostname(buffer, sizeof buffer) != 0) return "U.N.K.N.O.W.N";
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
}

bool IsWindowsVistaOrLater() {
    return true;
}

void SetCurrentThreadName(const std::string& name) {
    ThreadNameSlot().reset(new std::string(name));
}

std::string GetCurrentThreadName() {
    const std::string* name = ThreadNameSlot().get();
    return name ? *name : std::string();
}

}  // namespace vyx
