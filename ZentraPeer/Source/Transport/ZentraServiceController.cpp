/*
 * Checks whether a local service accepts TCP connections and reports the outcome to callbacks.
 * Start queues a callback and, if no check is running, schedules a CheckTask that calls Check on
 * each scheduler pass. Check runs one non-blocking connect at a time through BeginAttempt and
 * PollAttempt, so a pass never blocks, spaces refused attempts by kRetryIntervalMs, and calls
 * Finish when a connect succeeds or the deadline passes. socket_ holds the attempt in flight, or
 * -1 when there is none. Stop and IsServiceAccepting make one blocking connect with a time-out
 * instead.
 */
#include "ZentraPeer/Source/Transport/ZentraServiceController.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZentraPeer/Source/Transport/TcpSocket.h"

namespace zentra::peer {

const ServiceDescriptor& GetCommunicationServiceDescriptor() {
    static const ServiceDescriptor descriptor{
        "ZentraCommunication", "/Library/LaunchAgents/com.zentra.communication.plist",
        "/Users/Shared/Zentra/ZentraCommunication.txt"};
    return descriptor;
}

const ServiceDescriptor& GetMainServiceDescriptor() {
    static const ServiceDescriptor descriptor{"ZentraService",
                                              "/Library/LaunchDaemons/com.zentra.service.plist",
                                              "/tmp/zentraservice.txt"};
    return descriptor;
}

namespace {

vyx::TimePoint Now() {
    return vyx::TimeProvider::GetInstance()->GetTime();
}

vyx::TimeInterval Milliseconds(std::uint64_t ms) {
    return vyx::TimeInterval::FromMilliseconds(ms);
}

}  // namespace

// Runs the controller's check on every pass of the scheduler (a periodic
// task with no interval) until the controller cancels it.
class ZentraServiceController::CheckTask : public vyx::DeferredTaskBase {
public:
    explicit CheckTask(ZentraServiceController* owner)
        : DeferredTaskBase(vyx::TimeInterval(), true, true), owner_(owner) {}
    // owner_ is raw; the controller's destructor cancels the task so it never runs on a destroyed
    // owner.
    void Run() override { owner_->Check(); }

private:
    ZentraServiceController* owner_;
};

ZentraServiceController::ZentraServiceController(const std::shared_ptr<vyx::ILoggerRoot>& root,
                                                 const vyx::SocketAddress& serviceAddress,
                                                 vyx::Scheduler* scheduler,
                                                 std::chrono::milliseconds startWait)
    : logger_("ZentraServiceController", root),
      address_(serviceAddress),
      scheduler_(scheduler),
      startWait_(startWait) {}

// Clearing alive_ makes a Finish loop that is running a callback stop before calling the rest.
ZentraServiceController::~ZentraServiceController() {
    *alive_ = false;
    if (task_) task_->Cancel();
    CloseAttempt();
}

// True only when a TCP connection completes within the time-out. The connection is then shut down
// and closed at once.
bool ZentraServiceController::IsServiceAccepting(std::chrono::milliseconds timeout) const {
    namespace ip = boost::asio::ip;
    boost::asio::io_context io;
    boost::system::error_code error;
    // Numeric addresses only: the service is local, and no name lookup may
    // send anything off this machine.
    const auto address = ip::make_address(address_.GetHost(), error);
    if (error) return false;
    const ip::tcp::endpoint endpoint(address, address_.GetPort());
    ip::tcp::socket socket(io);
    socket.open(endpoint.protocol(), error);
    if (error) return false;
    error = vyx::ConnectWithin(socket, endpoint, timeout);
    if (error) return false;
    boost::system::error_code ignored;
    socket.shutdown(ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    return true;
}

// Every callback queued while a check runs is answered by that check's single Finish. A negative
// startWait is treated as 0, which still allows one attempt.
void ZentraServiceController::Start(StartCallback done) {
    waiting_.push_back(std::move(done));
    if (task_) return;  // the start under way answers this one too
    logger_.Debug("Starting Zentra service");
    const vyx::TimePoint now = Now();
    deadline_ = now + vyx::TimeInterval::FromMilliseconds(
                          static_cast<std::uint64_t>(std::max<long long>(startWait_.count(), 0)));
    nextAttempt_ = now;
    attempted_ = false;
    task_ = std::make_shared<CheckTask>(this);
    scheduler_->Schedule(task_);
}

ZentraServiceController::Attempt ZentraServiceController::BeginAttempt() {
    namespace ip = boost::asio::ip;
    boost::system::error_code error;
    const auto address = ip::make_address(address_.GetHost(), error);
    if (error) return Attempt::kRefused;
    const ip::tcp::endpoint endpoint(address, address_.GetPort());
    // Non-blocking, so connect returns at once, usually with EINPROGRESS, and PollAttempt finishes
    // the job on later passes.
    socket_ = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return Attempt::kRefused;
    int result;
    do {
        result = ::connect(socket_, endpoint.data(), static_cast<socklen_t>(endpoint.size()));
    } while (result != 0 && errno == EINTR);
    if (result == 0) return Attempt::kConnected;
    if (errno == EINPROGRESS) return Attempt::kPending;
    CloseAttempt();
    return Attempt::kRefused;
}

ZentraServiceController::Attempt ZentraServiceController::PollAttempt() {
    // A zero time-out polls without waiting.
    pollfd descriptor{socket_, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&descriptor, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return Attempt::kPending;
    int socketError = 0;
    socklen_t length = sizeof socketError;
    // SO_ERROR gives the outcome of the pending connect. A non-zero value means it was refused or
    // failed.
    if (ready < 0 || ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0 ||
        socketError != 0) {
        CloseAttempt();
        return Attempt::kRefused;
    }
    return Attempt::kConnected;
}

void ZentraServiceController::CloseAttempt() {
    if (socket_ < 0) return;
    ::close(socket_);
    socket_ = -1;
}

// For example, with the deadline passed mid-attempt, a pending connect keeps being polled until
// kAttemptGraceMs after it began. A refused one is not retried after the deadline, and
// Finish(false) follows.
void ZentraServiceController::Check() {
    const vyx::TimePoint now = Now();
    Attempt attempt = Attempt::kRefused;
    if (socket_ >= 0) {
        attempt = PollAttempt();
    } else if (now >= nextAttempt_ && (now < deadline_ || !attempted_)) {
        // At least one attempt, even with no wait at all.
        attempted_ = true;
        attemptStarted_ = now;
        attempt = BeginAttempt();
    } else if (now < deadline_) {
        return;  // waiting to try again
    }
    if (attempt == Attempt::kConnected) {
        CloseAttempt();
        logger_.Info("Zentra service is running at %s", address_.ToString().c_str());
        Finish(true);
        return;
    }
    // A refusal pushes the next attempt kRetryIntervalMs later. A pending attempt keeps its slot.
    if (attempt == Attempt::kRefused) nextAttempt_ = now + Milliseconds(kRetryIntervalMs);
    const bool attemptRunsOn =
        attempt == Attempt::kPending && now < attemptStarted_ + Milliseconds(kAttemptGraceMs);
    if (now < deadline_ || attemptRunsOn) return;
    CloseAttempt();
    logger_.Error("Failed to start Zentra service: no service detected");
    Finish(false);
}

void ZentraServiceController::Finish(bool started) {
    // The task is dropped and the queue swapped out before any callback runs, so a callback that
    // calls Start begins a fresh check instead of being answered here.
    task_->Cancel();
    task_.reset();
    std::vector<StartCallback> waiting;
    waiting.swap(waiting_);
    // The local copy keeps the flag readable even if a callback destroys the controller.
    const std::shared_ptr<bool> alive = alive_;
    for (StartCallback& done : waiting) {
        if (!*alive) return;
        done(started);
    }
}

// Sends nothing to the service. It returns true only when nothing accepts a connection within
// stopWait, and false while the service still accepts.
bool ZentraServiceController::Stop(std::chrono::milliseconds stopWait) {
    logger_.Debug("Stopping Zentra service");
    if (!IsServiceAccepting(stopWait)) {
        logger_.Info("Successfully stopped service %s",
                     GetCommunicationServiceDescriptor().serviceName.c_str());
        return true;
    }
    logger_.Error("Failed to stop Zentra service: the service is not controlled from here");
    return false;
}

}  // namespace zentra::peer
