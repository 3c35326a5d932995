// A stand-in for the library's peer context: a CommonContext with the internal
// scheduler, the operation runner and the managers hook the internal thread
// expects. Observations go to a process-wide journal.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/processing/CommonContext.h"
#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/InternalOperation.h"

namespace vyxtest {

// A process-wide, mutex-guarded list of observations, written by the fake context and its managers
// and read by tests.
class Journal {
public:
    // A function-local static, built once on first use even under concurrent callers.
    static Journal& Get() {
        static Journal journal;
        return journal;
    }
    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
    }
    // Returns a copy, so a test can inspect entries while other threads keep adding.
    std::vector<std::string> Entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

}  // namespace vyxtest

namespace zentra::peer {

class PeerContext : public common::CommonContext {
public:
    // Set by a test to make Initialize fail (the context cannot be built).
    static std::atomic<bool>& FailInitialize() {
        // Process-wide and atomic, so a test thread can set it before another thread calls
        // Initialize; it stays set until a test resets it.
        static std::atomic<bool> flag{false};
        return flag;
    }

    PeerContext(const std::string& clientId, const std::string& clientSecret)
        : CommonContext(clientId, clientSecret) {}

    // The base part is initialised first. The failure check comes next, so on failure the base
    // part is already set up, while the scheduler and the runner stay null.
    void Initialize(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, bool createHttpClient,
                    uint32_t httpWorkerThreads) override {
        CommonContext::Initialize(loggerRoot, createHttpClient, httpWorkerThreads);
        if (FailInitialize().load()) {
            throw vyx::RuntimeError("cannot build the peer context");
        }
        // The scheduler receives this context, so the context must outlive it; unique_ptr
        // ownership ties the two lifetimes together.
        internalScheduler_ = std::make_unique<InternalScheduler>(loggerRoot, this);
        runner_ = std::make_shared<InternalOperationRunner>(GetDataProcessorManager());
    }

    InternalScheduler* GetInternalScheduler() const { return internalScheduler_.get(); }
    // Not owned; it stays null until a test sets it.
    void SetFacadeScheduler(FacadeScheduler* scheduler) { facadeScheduler_ = scheduler; }
    FacadeScheduler* GetFacadeScheduler() const { return facadeScheduler_; }
    std::shared_ptr<InternalOperationRunner> GetOperationRunner() const { return runner_; }
    // Only journals the call, so tests can check that it happened and in what order.
    void ClearLobbyEnteredFlags() { vyxtest::Journal::Get().Add("clear entered flags"); }

    // Five managers built in order and destroyed in reverse.
    struct Manager {
        // Journals "create <name>" on construction and "destroy <name>" on destruction. The stored
        // pointer must outlive the object; the string literals below do.
        Manager(const char* name) : name_(name) {
            vyxtest::Journal::Get().Add(std::string("create ") + name);
        }
        ~Manager() { vyxtest::Journal::Get().Add(std::string("destroy ") + name_); }
        const char* name_;
    };
    static std::atomic<bool>& FailManagers() {
        static std::atomic<bool> flag{false};
        return flag;
    }
    // Declared first among the Managers members, so it is built first. When FailManagers is set it
    // throws before any Manager exists, and the journal gets no create entries.
    struct FailureGuard {
        FailureGuard() {
            if (FailManagers().load()) {
                throw vyx::InvalidStateError("manager failed");
            }
        }
    };
    // The constructor arguments are ignored. Members are built in declaration order, from
    // AuthManager to DebugManager, and destroyed in reverse, so "destroy DebugManager" is
    // journaled first.
    struct Managers {
        Managers(const std::shared_ptr<vyx::ILoggerRoot>&, const std::shared_ptr<PeerContext>&) {}
        FailureGuard guard;
        Manager auth{"AuthManager"};
        Manager networking{"NetworkingManager"};
        Manager lobbyData{"LobbyDataManager"};
        Manager membership{"LobbyMembershipManager"};
        Manager debug{"DebugManager"};
    };

private:
    std::unique_ptr<InternalScheduler> internalScheduler_;
    std::shared_ptr<InternalOperationRunner> runner_;
    FacadeScheduler* facadeScheduler_ = nullptr;
};

}  // namespace zentra::peer
