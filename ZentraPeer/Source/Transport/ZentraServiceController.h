// Makes sure the local desktop service runs before its client asks it
// anything. On this system there is no service manager to ask: the service
// counts as running (or started) when its address accepts a connection
// within a short wait. Nothing here runs a program or a shell.
//
// Start never blocks its thread: it probes the address with non-blocking
// connection attempts, checked on every pass of the scheduler's thread (the
// library's internal thread, which goes on serving everything else), and
// reports the outcome later on that thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/Transport/SocketAddress.h"

namespace zentra::peer {

// The two services that can serve as the desktop service, in the order they
// are tried. Only the name is used here; the two paths belong to the launch
// manager of another platform.
struct ServiceDescriptor {
    std::string serviceName;
    std::string jobDefinitionPath;
    std::string communicationFilePath;
};

const ServiceDescriptor& GetCommunicationServiceDescriptor();
const ServiceDescriptor& GetMainServiceDescriptor();

class ZentraServiceController {
public:
    // Told once whether the service accepts connections.
    using StartCallback = std::function<void(bool started)>;

    // A refused attempt is made again after this time.
    static constexpr std::uint64_t kRetryIntervalMs = 50;
    // An attempt still connecting when the wait ends gets this long to finish,
    // so that a zero wait still sees a service that is there.
    static constexpr std::uint64_t kAttemptGraceMs = 200;

    // `startWait` bounds how long a start waits for the address to accept,
    // on the process-wide time provider. The scheduler runs the checks; its
    // thread is the only one that may call Start or destroy the controller.
    ZentraServiceController(const std::shared_ptr<vyx::ILoggerRoot>& root,
                            const vyx::SocketAddress& serviceAddress, vyx::Scheduler* scheduler,
                            std::chrono::milliseconds startWait = std::chrono::seconds(3));
    // Drops a start under way: its callbacks are never called.
    ~ZentraServiceController();

    ZentraServiceController(const ZentraServiceController&) = delete;
    ZentraServiceController& operator=(const ZentraServiceController&) = delete;

    // Returns at once. `done` is called on the scheduler's thread, never from
    // inside Start: true as soon as the service accepts a connection, false
    // (after "Failed to start Zentra service: no service detected") when it
    // did not within the wait. A start asked for while one is under way
    // shares its outcome.
    void Start(StartCallback done);
    bool IsStarting() const { return task_ != nullptr; }

    // Nothing can be stopped from here: true when the service does not run,
    // false (with an error) when it does. Waits at most `stopWait` (no
    // component of the library calls it).
    bool Stop(std::chrono::milliseconds stopWait = std::chrono::milliseconds(200));

    // One blocking connection attempt to the service address, given up after
    // `timeout`: a listener whose queue is full drops the attempt silently,
    // and an unbounded connect would then wait for minutes.
    bool IsServiceAccepting(std::chrono::milliseconds timeout) const;

private:
    class CheckTask;
    enum class Attempt { kConnected, kPending, kRefused };

    // One check of the start under way, on every scheduler pass.
    void Check();
    // Starts a non-blocking attempt; kPending leaves its socket open.
    Attempt BeginAttempt();
    Attempt PollAttempt();
    void CloseAttempt();
    void Finish(bool started);

    vyx::ContextLogger logger_;
    vyx::SocketAddress address_;
    vyx::Scheduler* scheduler_;
    std::chrono::milliseconds startWait_;
    std::shared_ptr<CheckTask> task_;
    std::vector<StartCallback> waiting_;
    vyx::TimePoint deadline_;
    vyx::TimePoint attemptStarted_;
    vyx::TimePoint nextAttempt_;
    bool attempted_ = false;
    int socket_ = -1;
    // Cleared by the destructor, so that a callback which destroys the
    // controller stops the remaining ones.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zentra::peer
