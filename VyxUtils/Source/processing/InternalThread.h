// The library's worker thread. Everything on the internal side (the peer
// context, its clients, the operations and the managers) is created, run and
// destroyed on it. The constructor returns once the thread has built its
// context and linked the two cross-thread schedulers; the destructor stops and
// joins the thread.
//
// Between two processing passes the thread waits on its work signal instead
// of sleeping: work queued on the context's scheduler (the caller's requests
// among it) and whatever else notifies the signal (the network peers, when
// data arrives) wake it at once. Without either, the next pass comes after
// the pass interval (1 ms) while a processor has work that nothing signals
// (an operation in flight, a request waiting for its answer), else when the
// first timer is due, at the latest after kLongestQuietWait. Under a clock
// other than the system's (tests move it by hand) the pass interval holds.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"
#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/CommonContext.h"
#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "VyxUtils/Source/processing/WorkSignal.h"
#include "VyxUtils/Source/records/Constants.h"

namespace zentra::peer {

// What the internal thread needs of its context type beyond CommonContext:
//   Context::GetInternalScheduler()            -> InternalScheduler*
//   Context::SetFacadeScheduler(FacadeScheduler*)
//   Context::Managers: built from (logger root, shared context) on the thread
//       after the handshake, creating the managers in order; its destruction
//       destroys them in reverse order.
//   Context::ClearLobbyEnteredFlags(): clears the entered flag of every lobby
//       context when the thread stops.
// Specialise this template to adapt a context that names these differently.
template <class Context>
struct InternalThreadTraits {
    using Managers = typename Context::Managers;
    static InternalScheduler* GetInternalScheduler(Context& context) {
        return context.GetInternalScheduler();
    }
    static void SetFacadeScheduler(Context& context, FacadeScheduler* scheduler) {
        context.SetFacadeScheduler(scheduler);
    }
    static void ClearLobbyEnteredFlags(Context& context) { context.ClearLobbyEnteredFlags(); }
};

template <class Context>
class BasicInternalThread {
public:
    // The longest wait between two passes when nothing is pending.
    static constexpr std::chrono::microseconds kLongestQuietWait{100000};

    using Traits = InternalThreadTraits<Context>;
    using Factory = common::ContextFactory<Context, 1>;

    // Starts the thread and waits until it has built its context and linked
    // the schedulers. When building the context fails, the thread is joined
    // and the failure is rethrown here. `passInterval` is the longest wait
    // between two passes while a processor has unsignalled work.
    BasicInternalThread(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                        const std::shared_ptr<Factory>& factory,
                        const std::shared_ptr<FacadeContext>& facadeContext,
                        const std::string& clientId, const std::string& clientSecret,
                        std::chrono::microseconds passInterval = std::chrono::milliseconds(1))
        : loggerRoot_(loggerRoot),
          contextFactory_(factory),
          facadeContext_(facadeContext),
          clientId_(clientId),
          clientSecret_(clientSecret),
          passInterval_(passInterval) {
        std::unique_lock<std::mutex> lock(startMutex_);
        thread_ = std::thread(&BasicInternalThread::Run, this);
        while (!started_) {
            startCondition_.wait(lock);
        }
        if (startError_) {
            lock.unlock();
            thread_.join();
            std::rethrow_exception(startError_);
        }
    }

    ~BasicInternalThread() {
        stop_.store(true, std::memory_order_release);
        workSignal_.Notify();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    BasicInternalThread(const BasicInternalThread&) = delete;
    BasicInternalThread& operator=(const BasicInternalThread&) = delete;

private:
    void SignalStarted(std::exception_ptr error) {
        std::lock_guard<std::mutex> lock(startMutex_);
        startError_ = error;
        started_ = true;
        startCondition_.notify_all();
    }

    void Run() {
        // Nothing may leave this function as an exception: it would end the
        // process.
        std::shared_ptr<vyx::LoggingCore> core;
        std::shared_ptr<vyx::ILoggerRoot> root;
        std::unique_ptr<vyx::ContextLogger> logger;
        std::shared_ptr<Context> context;
        try {
            vyx::SetCurrentThreadName(vyx::INTERNAL_THREAD_NAME);
            core = vyx::CreateEmptyLoggingCore();
            core->SetOutputs(loggerRoot_->GetOutputs());
            root = std::make_shared<vyx::LoggerRoot>(core, loggerRoot_->GetName(),
                                                     loggerRoot_->GetInstanceId());
            logger = std::make_unique<vyx::ContextLogger>("InternalThread", root);
            logger->Info("begin");

            contextFactory_->Create(context, root, clientId_, clientSecret_);
            context->GetScheduler()->SetWorkSignal(&workSignal_);
            facadeContext_->SetInternalScheduler(Traits::GetInternalScheduler(*context));
            Traits::SetFacadeScheduler(*context, facadeContext_->GetFacadeScheduler());
        } catch (...) {
            if (logger) {
                LogCurrentException(*logger, "Failed to start the internal thread");
            }
            context.reset();
            logger.reset();
            root.reset();
            if (core) {
                core->RemoveAllOutputs();
            }
            SignalStarted(std::current_exception());
            return;
        }
        SignalStarted(nullptr);

        std::unique_ptr<typename Traits::Managers> managers;
        try {
            managers = std::make_unique<typename Traits::Managers>(root, context);
        } catch (...) {
            // The thread keeps serving its context until it is stopped.
            LogCurrentException(*logger, "Creating the managers failed");
        }

        vyx::IntervalWatchdog watchdog(vyx::TimeInterval::FromSeconds(1),
                                       vyx::TimeProvider::GetInstance());
        while (!stop_.load(std::memory_order_acquire)) {
            if (!watchdog.Check()) {
                logger->Warning(
                    "Previous internal ProcessData call was performed %g s ago, thereshold %g s",
                    watchdog.GetLastInterval().ToSeconds(), watchdog.GetThreshold().ToSeconds());
            }
            try {
                context->GetDataProcessorManager()->ProcessData();
            } catch (const vyx::IError& error) {
                logger->Fatal(error,
                              "Caught vyx exception in internal thread; this should not happen");
            } catch (...) {
                logger->Fatal(
                    "Caught unknown exception in internal thread; this should not happen");
            }
            workSignal_.WaitFor(NextWait(*context));
        }

        try {
            managers.reset();
            Traits::ClearLobbyEnteredFlags(*context);
            context.reset();
        } catch (...) {
            LogCurrentException(*logger, "Internal thread teardown failed");
        }
        logger->Info("end");
        core->RemoveAllOutputs();
    }

    std::chrono::microseconds NextWait(Context& context) const {
        vyx::ITimeProvider* clock = vyx::TimeProvider::GetInstance();
        if (clock != vyx::TimeProvider::GetSystemInstance()) return passInterval_;
        const vyx::TimeInterval quiet =
            context.GetDataProcessorManager()->GetQuietTime(clock->GetTime());
        if (quiet == vyx::TimeInterval()) return passInterval_;
        return std::min(std::chrono::microseconds(quiet.ToMicroseconds()), kLongestQuietWait);
    }

    static void LogCurrentException(vyx::ContextLogger& logger, const char* what) {
        try {
            throw;
        } catch (const vyx::IError& error) {
            logger.Fatal(error, "%s", what);
        } catch (const std::exception& error) {
            logger.Fatal("%s: %s", what, error.what());
        } catch (...) {
            logger.Fatal("%s", what);
        }
    }

    std::shared_ptr<vyx::ILoggerRoot> loggerRoot_;
    std::shared_ptr<Factory> contextFactory_;
    std::shared_ptr<FacadeContext> facadeContext_;
    std::string clientId_;
    std::string clientSecret_;
    std::chrono::microseconds passInterval_;
    // Outlives the thread: other threads may still notify it while it stops.
    vyx::WorkSignal workSignal_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex startMutex_;
    std::condition_variable startCondition_;
    bool started_ = false;
    std::exception_ptr startError_;
};

using InternalThread = BasicInternalThread<PeerContext>;

}  // namespace zentra::peer
