// Round trip of a 64-byte packet between two processes through the peer
// library's C interface, each calling ZentraProcessData every millisecond:
// this program (the lobby's owner, signed in with the loopback services'
// host account) and zentra_api_echo_peer (the guest, which sends every packet
// back), against td-loopback-services; beside the reliable-UDP layer alone
// (two peers, an echo thread) polled at the same 1 ms cadence. While packets
// flow, a lobby operation is always in flight: the lobby list is asked for
// again as soon as it has come.
//
// Counters: p50_us and p99_us one way (half the round trip), and for the
// library cpu_us_per_packet: this process's CPU time while packets flow,
// less what its idle 1 ms ProcessData loop costs in the same wall time,
// divided by the packets it sent and received. BM_IdleProcess: the CPU of
// this process (every thread of the library included) while it calls
// ZentraProcessData every millisecond with nothing to send, in percent of
// one core; BM_WakeupFloor: the same for one and for two threads that only
// wake every millisecond, what the machine's context switches alone cost
// (the library's own share of the idle figure is BM_IdleProcess less the
// one-thread floor); BM_IdleProcessDataCall: one idle ZentraProcessData call
// back to back, the library's work per poll without the wake-up.
// Targets: p99 one way <= 1.5 ms; library CPU per packet <= 20 us; an idle
// polling process <= 2% of a core.
//
// compare.sh runs this program on two builds of the library in alternating
// rounds (the same program and echo peer, each build's libZentra.so).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Zentra/ZentraC.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakPeerInterface.h"
#include "tests/support/zentra/LobbyListKeeper.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kPayload = 64;
constexpr uint32_t kReliable = 1;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

double ProcessCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void ReportLatency(benchmark::State& state, std::vector<double> oneWayUs) {
    if (oneWayUs.empty()) return;
    std::sort(oneWayUs.begin(), oneWayUs.end());
    state.counters["p50_us"] = oneWayUs[oneWayUs.size() / 2];
    state.counters["p99_us"] = oneWayUs[std::min(oneWayUs.size() - 1, oneWayUs.size() * 99 / 100)];
}

// A child process, ended (TERM, then KILL) when this goes.
class Child {
public:
    // Its standard output goes to `output`.
    Child(const std::vector<std::string>& argv, const std::string& output) {
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int status = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (status != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~Child() {
        if (pid_ <= 0) return;
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        ::kill(pid_, SIGTERM);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool Running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// Calls ZentraProcessData on the next 1 ms tick.
class Ticker {
public:
    void Tick() {
        next_ += std::chrono::milliseconds(1);
        const auto now = Clock::now();
        if (next_ < now) next_ = now;
        std::this_thread::sleep_until(next_);
        ZentraProcessData();
    }

private:
    Clock::time_point next_ = Clock::now();
};

bool PumpUntil(Ticker& ticker, int timeoutMs, const auto& done) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        ticker.Tick();
        if (done()) return true;
    }
    return false;
}

// The services, this process's signed-in library with its lobby, and the
// echo peer in it. Set up once for the whole run.
class Session {
public:
    static Session& Get() {
        static Session session;
        return session;
    }
    const std::string& Error() const { return error_; }
    uint64_t Peer() const { return peer_; }

private:
    Session() {
        try {
            Start();
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }
    ~Session() {
        const unsigned char quit[2] = {'Q', kReliable};
        if (peer_ != 0) {
            ZentraNetworkingSendP2PPacket(false, peer_, quit, sizeof quit, kReliable, 0);
            Ticker ticker;
            for (int i = 0; i < 100; ++i) ticker.Tick();
        }
        ZentraShutdown();
        echo_.reset();
        services_.reset();
        std::filesystem::remove_all(directory_);
    }

    void Start() {
        char pattern[] = "/tmp/zentra_api_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
        directory_ = pattern;
        const std::string envFile = directory_ + "/services.env";
        // The services stand in for servers on other machines: with
        // TD_BENCH_SERVICES_CPUS (a taskset list) they run on those cores,
        // away from the measured processes' (their polling loops would
        // otherwise share the cores whose CPU and wake-ups are measured).
        std::vector<std::string> servicesArgs{TD_LOOPBACK_SERVICES_PATH, "--env-file", envFile,
                                              "--seconds", "3600"};
        if (const char* cpus = std::getenv("TD_BENCH_SERVICES_CPUS"); cpus != nullptr && *cpus)
            servicesArgs.insert(servicesArgs.begin(), {"/usr/bin/taskset", "-c", cpus});
        services_ = std::make_unique<Child>(servicesArgs, directory_ + "/services.log");
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(envFile)) {
            if (Clock::now() > deadline || !services_->Running())
                throw std::runtime_error("the loopback services did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(envFile);
        for (std::string line; std::getline(in, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos)
                setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
        }

        if (!ZentraInit(std::getenv("TD_LOOPBACK_CLIENT_ID"),
                        std::getenv("TD_LOOPBACK_CLIENT_SECRET"))) {
            throw std::runtime_error("ZentraInit failed");
        }
        Ticker ticker;
        ZentraUserSignInWithCredentials(std::getenv("TD_LOOPBACK_HOST_LOGIN"),
                                        std::getenv("TD_LOOPBACK_HOST_PASSWORD"));
        if (!PumpUntil(ticker, 20000, [] { return ZentraUserSignedIn(); }))
            throw std::runtime_error("the sign-in did not succeed");
        const uint64_t self = ZentraUserGetZentraID();

        if (!td_keep_lobby_lists()) throw std::runtime_error("the lobby-list listener was refused");
        ZentraMatchmakingCreateLobby(2 /* public */, 2);
        // The created lobby is found in the list as the one this user owns.
        uint64_t lobby = 0;
        const auto listDeadline = Clock::now() + std::chrono::seconds(20);
        while (lobby == 0 && Clock::now() < listDeadline) {
            td_forget_lobby_list();
            ZentraMatchmakingRequestLobbyList();
            PumpUntil(ticker, 300, [&] {
                for (uint32_t i = 0; uint64_t id = td_listed_lobby(i); ++i) {
                    if (ZentraMatchmakingGetLobbyOwner(id) == self) lobby = id;
                }
                return lobby != 0;
            });
        }
        if (lobby == 0) throw std::runtime_error("the created lobby never showed");
        if (!ZentraMatchmakingSetLobbyData(lobby, "bench", "zentra_api"))
            throw std::runtime_error("cannot set the lobby data");

        echo_ = std::make_unique<Child>(std::vector<std::string>{TD_ECHO_PEER_PATH},
                                        directory_ + "/echo.log");
        if (!PumpUntil(ticker, 30000,
                       [&] { return ZentraMatchmakingGetNumLobbyMembers(lobby) == 2; }))
            throw std::runtime_error("the echo peer never joined");
        for (uint32_t i = 0; i < 2; ++i) {
            const uint64_t member = ZentraMatchmakingGetLobbyMemberByIndex(lobby, i);
            if (member != self) peer_ = member;
        }
        // Until the peers' link is up, packets may not come back: wait for one.
        const unsigned char probe[2] = {'P', kReliable};
        if (!PumpUntil(ticker, 30000, [&] {
                ZentraNetworkingSendP2PPacket(false, peer_, probe, sizeof probe, kReliable, 0);
                uint32_t size = 0;
                return ZentraNetworkingIsP2PPacketAvailable(false, &size, 0);
            })) {
            throw std::runtime_error("no packet came back from the echo peer");
        }
        uint8_t drain[kPayload];
        uint32_t size = 0;
        uint64_t sender = 0;
        PumpUntil(ticker, 200, [] { return false; });
        while (ZentraNetworkingReadP2PPacket(false, drain, sizeof drain, &size, &sender, 0)) {
        }
    }

    std::string directory_;
    std::unique_ptr<Child> services_;
    std::unique_ptr<Child> echo_;
    uint64_t peer_ = 0;
    std::string error_;
};

// This process's CPU time per second of its idle 1 ms ProcessData loop.
double IdleCpuUsPerSecond(int ticks = 1000) {
    Ticker ticker;
    const double cpu = ProcessCpuUs();
    const auto start = Clock::now();
    for (int i = 0; i < ticks; ++i) ticker.Tick();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return (ProcessCpuUs() - cpu) / seconds;
}

// Keeps one lobby-list request in flight: asks again once the answer came.
class LobbyListInFlight {
public:
    LobbyListInFlight() { Ask(); }
    void Poll() {
        if (td_lobby_list_arrived()) Ask();
    }
    int Asked() const { return asked_; }

private:
    void Ask() {
        td_forget_lobby_list();
        ZentraMatchmakingRequestLobbyList();
        ++asked_;
    }
    int asked_ = 0;
};

void BM_LibraryRoundTrip(benchmark::State& state) {
    Session& session = Session::Get();
    if (!session.Error().empty()) {
        state.SkipWithError(session.Error().c_str());
        return;
    }
    const uint32_t sendType = static_cast<uint32_t>(state.range(0));
    const double idleRate = IdleCpuUsPerSecond();
    std::vector<double> oneWayUs;
    Ticker ticker;
    LobbyListInFlight lobbyOperation;
    uint32_t sequence = 0;
    long lost = 0;
    const double cpuStart = ProcessCpuUs();
    const auto wallStart = Clock::now();
    for (auto _ : state) {
        uint8_t packet[kPayload] = {'D', static_cast<uint8_t>(sendType)};
        ++sequence;
        const std::int64_t sent = NowNs();
        std::memcpy(packet + 4, &sequence, sizeof sequence);
        std::memcpy(packet + 8, &sent, sizeof sent);
        ZentraNetworkingSendP2PPacket(false, session.Peer(), packet, kPayload, sendType, 0);
        ZentraProcessData();
        bool back = false;
        const auto deadline = Clock::now() + std::chrono::milliseconds(200);
        while (!back && Clock::now() < deadline) {
            uint8_t echo[kPayload];
            uint32_t size = 0;
            uint64_t sender = 0;
            while (ZentraNetworkingReadP2PPacket(false, echo, sizeof echo, &size, &sender, 0)) {
                uint32_t echoed = 0;
                std::memcpy(&echoed, echo + 4, sizeof echoed);
                if (size == kPayload && echoed == sequence) {
                    oneWayUs.push_back(static_cast<double>(NowNs() - sent) / 2000.0);
                    back = true;
                }
            }
            if (!back) ticker.Tick();
        }
        if (!back) ++lost;
        lobbyOperation.Poll();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double cpu = ProcessCpuUs() - cpuStart - idleRate * wall;
    ReportLatency(state, oneWayUs);
    const double packets = 2.0 * static_cast<double>(oneWayUs.size());
    if (packets > 0) state.counters["cpu_us_per_packet"] = std::max(0.0, cpu) / packets;
    state.counters["idle_cpu_us_per_s"] = idleRate;
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["lobby_lists"] = lobbyOperation.Asked();
}

// What threads that wake every millisecond and do nothing cost this machine:
// one is the floor under BM_IdleProcess (its caller's own 1 ms loop, which
// no library can save), two what a library thread that ticks along with it
// would add. On a virtual machine whose context switches are dear it is most
// of the idle figure.
void BM_WakeupFloor(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    double cpuUsPerSecond = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> others;
        for (int i = 1; i < threads; ++i) {
            others.emplace_back([&] {
                auto next = Clock::now();
                while (!stop.load()) {
                    next += std::chrono::milliseconds(1);
                    std::this_thread::sleep_until(next);
                }
            });
        }
        const double cpu = ProcessCpuUs();
        const auto start = Clock::now();
        auto next = start;
        for (int i = 0; i < 3000; ++i) {
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpuUsPerSecond = (ProcessCpuUs() - cpu) / seconds;
        stop.store(true);
        for (std::thread& other : others) other.join();
    }
    state.counters["idle_cpu_percent"] = cpuUsPerSecond / 1e4;
}

// The idle polling process: signed in, in a lobby with the echo peer,
// nothing to send.
void BM_IdleProcess(benchmark::State& state) {
    Session& session = Session::Get();
    if (!session.Error().empty()) {
        state.SkipWithError(session.Error().c_str());
        return;
    }
    double cpuUsPerSecond = 0;
    for (auto _ : state) cpuUsPerSecond = IdleCpuUsPerSecond(3000);
    state.counters["idle_cpu_percent"] = cpuUsPerSecond / 1e4;
}

// One ZentraProcessData call of the idle process, back to back: the
// library's own work per poll, without the wake-up that BM_IdleProcess's
// 1 ms loop pays for each.
void BM_IdleProcessDataCall(benchmark::State& state) {
    Session& session = Session::Get();
    if (!session.Error().empty()) {
        state.SkipWithError(session.Error().c_str());
        return;
    }
    for (auto _ : state) ZentraProcessData();
}

// The layer alone: a sender and an echoing peer (its own thread), both
// polled every millisecond.
void BM_LayerRoundTrip(benchmark::State& state) {
    const bool reliable = state.range(0) == 1;
    RakNet::RakPeerInterface* sender = RakNet::RakPeerInterface::GetInstance();
    RakNet::RakPeerInterface* echo = RakNet::RakPeerInterface::GetInstance();
    RakNet::SocketDescriptor a(0, "127.0.0.1"), b(0, "127.0.0.1");
    if (sender->Startup(4, &a, 1, RakNet::RakNetGUID(2001)) != RakNet::RAKNET_STARTED ||
        echo->Startup(4, &b, 1, RakNet::RakNetGUID(2002)) != RakNet::RAKNET_STARTED) {
        state.SkipWithError("cannot start the peers");
        return;
    }
    echo->SetMaximumIncomingConnections(4);
    sender->Connect("127.0.0.1", echo->GetMyBoundAddress().GetPort(), nullptr, 0);
    const auto priority = RakNet::MEDIUM_PRIORITY;
    const auto reliability = reliable ? RakNet::RELIABLE_ORDERED : RakNet::UNRELIABLE_SEQUENCED;
    std::atomic<bool> stop{false};
    std::thread echoThread([&] {
        auto next = Clock::now();
        while (!stop.load()) {
            while (RakNet::Packet* packet = echo->Receive()) {
                if (packet->data[0] == RakNet::ID_USER_PACKET_ENUM) {
                    echo->Send(reinterpret_cast<const char*>(packet->data), packet->length,
                               priority, reliability, 0, packet->guid, false);
                }
                echo->DeallocatePacket(packet);
            }
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });
    bool connected = false;
    const auto connectDeadline = Clock::now() + std::chrono::seconds(5);
    while (!connected && Clock::now() < connectDeadline) {
        while (RakNet::Packet* packet = sender->Receive()) {
            connected |= packet->data[0] == RakNet::ID_CONNECTION_REQUEST_ACCEPTED;
            sender->DeallocatePacket(packet);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<double> oneWayUs;
    uint32_t sequence = 0;
    auto next = Clock::now();
    for (auto _ : state) {
        if (!connected) break;
        char message[kPayload] = {static_cast<char>(RakNet::ID_USER_PACKET_ENUM)};
        ++sequence;
        const std::int64_t sent = NowNs();
        std::memcpy(message + 4, &sequence, sizeof sequence);
        std::memcpy(message + 8, &sent, sizeof sent);
        sender->Send(message, kPayload, priority, reliability, 0, RakNet::RakNetGUID(2002), false);
        bool back = false;
        const auto deadline = Clock::now() + std::chrono::milliseconds(200);
        while (!back && Clock::now() < deadline) {
            while (RakNet::Packet* packet = sender->Receive()) {
                uint32_t echoed = 0;
                if (packet->data[0] == RakNet::ID_USER_PACKET_ENUM && packet->length == kPayload) {
                    std::memcpy(&echoed, packet->data + 4, sizeof echoed);
                    if (echoed == sequence) {
                        oneWayUs.push_back(static_cast<double>(NowNs() - sent) / 2000.0);
                        back = true;
                    }
                }
                sender->DeallocatePacket(packet);
            }
            if (!back) {
                next = std::max(next + std::chrono::milliseconds(1), Clock::now());
                std::this_thread::sleep_until(next);
            }
        }
    }
    stop.store(true);
    echoThread.join();
    RakNet::RakPeerInterface::DestroyInstance(sender);
    RakNet::RakPeerInterface::DestroyInstance(echo);
    if (!connected) {
        state.SkipWithError("no connection");
        return;
    }
    ReportLatency(state, oneWayUs);
}

}  // namespace

BENCHMARK(BM_LayerRoundTrip)->Arg(0)->Arg(1)->ArgNames({"sendType"})->Iterations(2000);
BENCHMARK(BM_LibraryRoundTrip)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"sendType"})
    ->Iterations(2000)
    ->UseRealTime();
BENCHMARK(BM_WakeupFloor)->Arg(1)->Arg(2)->ArgNames({"threads"})->Iterations(1)->UseRealTime();
BENCHMARK(BM_IdleProcess)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IdleProcessDataCall);
