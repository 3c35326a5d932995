// The library's worker thread. Everything on the internal side (the peer
// context, its clients, the operations and the managers) is created, run and
// destroyed on it. The constructor returns once the thread has built its
// context and linked the two cross-thread schedulers; the destructor stops and
// joins the thread.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"
#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/CommonContext.h"
#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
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
    using Traits = InternalThreadTraits<Context>;
    using Factory = common::ContextFactory<Context, 1>;

    // Starts the thread and waits until it has built its context and linked
    // the schedulers. When building the context fails, the thread is joined
    // and the failure is rethrown here.
    BasicInternalThread(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                        const std::shared_ptr<Factory>& factory,
                        const std::shared_ptr<FacadeContext>& facadeContext,
                        const std::string& clientId, const std::string& clientSecret)
        : m_loggerRoot(loggerRoot),
          m_contextFactory(factory),
          m_facadeContext(facadeContext),
          m_clientId(clientId),
          m_clientSecret(clientSecret) {
        boost::unique_lock<boost::mutex> lock(m_startMutex);
        m_thread = boost::thread(&BasicInternalThread::Run, this);
        while (!m_started) {
            m_startCondition.wait(lock);
        }
        if (m_startError) {
            lock.unlock();
            m_thread.join();
            std::rethrow_exception(m_startError);
        }
    }

    ~BasicInternalThread() {
        m_stop.store(true, std::memory_order_release);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    BasicInternalThread(const BasicInternalThread&) = delete;
    BasicInternalThread& operator=(const BasicInternalThread&) = delete;

private:
    void SignalStarted(std::exception_ptr error) {
        boost::lock_guard<boost::mutex> lock(m_startMutex);
        m_startError = error;
        m_started = true;
        m_startCondition.notify_all();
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
            core->SetOutputs(m_loggerRoot->GetOutputs());
            root = std::make_shared<vyx::LoggerRoot>(core, m_loggerRoot->GetName(),
                                                     m_loggerRoot->GetInstanceId());
            logger = std::make_unique<vyx::ContextLogger>("InternalThread", root);
            logger->Info("begin");

            m_contextFactory->Create(context, root, m_clientId, m_clientSecret);
            m_facadeContext->SetInternalScheduler(Traits::GetInternalScheduler(*context));
            Traits::SetFacadeScheduler(*context, m_facadeContext->GetFacadeScheduler());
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
            managers.reset(new typename Traits::Managers(root, context));
        } catch (...) {
            // The thread keeps serving its context until it is stopped.
            LogCurrentException(*logger, "Creating the managers failed");
        }

        vyx::IntervalWatchdog watchdog(vyx::TimeInterval::FromSeconds(1),
                                       vyx::TimeProvider::GetInstance());
        while (!m_stop.load(std::memory_order_acquire)) {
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
            boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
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

    std::shared_ptr<vyx::ILoggerRoot> m_loggerRoot;
    std::shared_ptr<Factory> m_contextFactory;
    std::shared_ptr<FacadeContext> m_facadeContext;
    std::string m_clientId;
    std::string m_clientSecret;
    std::atomic<bool> m_stop{false};
    boost::thread m_thread;
    boost::mutex m_startMutex;
    boost::condition_variable m_startCondition;
    bool m_started = false;
    std::exception_ptr m_startError;
};

using InternalThread = BasicInternalThread<PeerContext>;

}  // namespace zentra::peer
