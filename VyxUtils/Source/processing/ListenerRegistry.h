// Listener registries: plain pointers to listener objects kept by numeric
// type id. A listener may unregister itself, or another listener of the same
// type, while it is being called, and a callback may start another
// notification of the same type (a caller that processes again from inside its
// own callback): every notification walks with its own cursor. No lock: a
// registry belongs to one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <boost/function/function1.hpp>  // boost::function<void(I*)> only

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/ILoggerRoot.h"

namespace vyx {

template <class L>
class GenericListenerRegistry {
public:
    class ListenerGroup {
    public:
        using ListenerSet = std::set<L*>;

        ListenerGroup() = default;
        virtual ~ListenerGroup() = default;
        ListenerGroup(const ListenerGroup&) = delete;
        ListenerGroup& operator=(const ListenerGroup&) = delete;

        size_t GetCount() const { return listeners_.size(); }
        bool Contains(L* listener) const { return listeners_.count(listener) != 0; }

    private:
        friend class GenericListenerRegistry;
        using Cursor = typename ListenerSet::iterator;

        ListenerSet listeners_;
        // One cursor per notification running on this group, innermost last:
        // each points at the next listener its notification calls.
        std::vector<Cursor*> cursors_;
    };

    explicit GenericListenerRegistry(const std::shared_ptr<ILoggerRoot>& loggerRoot)
        : logger_("GenericListenerRegistry", loggerRoot) {}

    virtual ~GenericListenerRegistry() {
        for (auto& entry : groups_) {
            delete entry.second;
        }
    }

    GenericListenerRegistry(const GenericListenerRegistry&) = delete;
    GenericListenerRegistry& operator=(const GenericListenerRegistry&) = delete;

    // Registering the same pointer twice changes nothing.
    virtual void Register(uint32_t type, L* listener) {
        GetListenerGroup(type)->listeners_.insert(listener);
    }

    virtual void Unregister(uint32_t type, L* listener) {
        ListenerGroup* group = GetListenerGroup(type);
        const auto doomed = group->listeners_.find(listener);
        if (doomed == group->listeners_.end()) return;
        // Move every running notification past the element before it goes.
        for (typename ListenerGroup::Cursor* cursor : group->cursors_) {
            if (*cursor == doomed) ++*cursor;
        }
        group->listeners_.erase(doomed);
    }

    // The group of the type, created empty when there is none.
    virtual ListenerGroup* GetListenerGroup(uint32_t type) {
        ListenerGroup*& group = groups_[type];
        if (group == nullptr) {
            group = new ListenerGroup();
        }
        return group;
    }

    // Calls `call` on every listener registered for `type`, cast to I. The
    // cursor of this notification always points one ahead of the listener
    // being called.
    template <class I>
    void NotifyListeners(uint32_t type, const boost::function<void(I*)>& call) {
        ListenerGroup* group = GetListenerGroup(type);
        if (group->listeners_.empty()) {
            logger_.Debug("No registered listeners of type %u", type);
            return;
        }
        typename ListenerGroup::Cursor next = group->listeners_.begin();
        group->cursors_.push_back(&next);
        // Nested notifications end before the one that started them, so the
        // cursors leave in reverse order, also when a listener throws.
        struct CursorScope {
            std::vector<typename ListenerGroup::Cursor*>& cursors;
            ~CursorScope() { cursors.pop_back(); }
        } scope{group->cursors_};
        while (next != group->listeners_.end()) {
            L* current = *next;
            ++next;
            call(static_cast<I*>(current));
        }
    }

    // Notifies the listeners of I's own type id (I::GetTypeId()).
    template <class I>
    void NotifyListeners(const boost::function<void(I*)>& call) {
        NotifyListeners<I>(I::GetTypeId(), call);
    }

private:
    ContextLogger logger_;
    std::map<uint32_t, ListenerGroup*> groups_;
};

// Forwards registration to a shared registry. Min and Max document the range
// of type ids; they are not checked.
template <class L, uint32_t Min, uint32_t Max>
class GenericListenerRegistrar {
public:
    explicit GenericListenerRegistrar(const std::shared_ptr<GenericListenerRegistry<L>>& registry)
        : registry_(registry) {}
    virtual ~GenericListenerRegistrar() = default;

    virtual void Register(uint32_t type, L* listener) { registry_->Register(type, listener); }
    virtual void Unregister(uint32_t type, L* listener) { registry_->Unregister(type, listener); }

    static constexpr uint32_t kMinType = Min;
    static constexpr uint32_t kMaxType = Max;

protected:
    const std::shared_ptr<GenericListenerRegistry<L>>& GetRegistry() const { return registry_; }

private:
    std::shared_ptr<GenericListenerRegistry<L>> registry_;
};

}  // namespace vyx
