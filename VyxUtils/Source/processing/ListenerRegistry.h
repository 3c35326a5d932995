// Listener registries: plain pointers to listener objects kept by numeric
// type id. A listener may unregister itself, or another listener of the same
// type, while it is being called. No lock: a registry belongs to one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include <boost/function.hpp>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/ILoggerRoot.h"

namespace vyx {

template <class L>
class GenericListenerRegistry {
public:
    class ListenerGroup {
    public:
        using ListenerSet = std::set<L*>;

        ListenerGroup() : m_position(m_listeners.end()) {}
        virtual ~ListenerGroup() = default;
        ListenerGroup(const ListenerGroup&) = delete;
        ListenerGroup& operator=(const ListenerGroup&) = delete;

        size_t GetCount() const { return m_listeners.size(); }
        bool Contains(L* listener) const { return m_listeners.count(listener) != 0; }

    private:
        friend class GenericListenerRegistry;
        ListenerSet m_listeners;
        // The next listener to call while a notification runs; end otherwise.
        typename ListenerSet::iterator m_position;
    };

    explicit GenericListenerRegistry(const std::shared_ptr<ILoggerRoot>& loggerRoot)
        : m_logger("GenericListenerRegistry", loggerRoot) {}

    virtual ~GenericListenerRegistry() {
        for (auto& entry : m_groups) {
            delete entry.second;
        }
    }

    GenericListenerRegistry(const GenericListenerRegistry&) = delete;
    GenericListenerRegistry& operator=(const GenericListenerRegistry&) = delete;

    // Registering the same pointer twice changes nothing.
    virtual void Register(uint32_t type, L* listener) {
        GetListenerGroup(type)->m_listeners.insert(listener);
    }

    virtual void Unregister(uint32_t type, L* listener) {
        ListenerGroup* group = GetListenerGroup(type);
        if (group->m_position != group->m_listeners.end() && *group->m_position == listener) {
            // Move the pending notification past the element before it goes.
            auto doomed = group->m_position++;
            group->m_listeners.erase(doomed);
        } else {
            group->m_listeners.erase(listener);
        }
    }

    // The group of the type, created empty when there is none.
    virtual ListenerGroup* GetListenerGroup(uint32_t type) {
        ListenerGroup*& group = m_groups[type];
        if (group == nullptr) {
            group = new ListenerGroup();
        }
        return group;
    }

    // Calls `call` on every listener registered for `type`, cast to I. The
    // stored position always points one ahead of the listener being called.
    template <class I>
    void NotifyListeners(uint32_t type, const boost::function<void(I*)>& call) {
        ListenerGroup* group = GetListenerGroup(type);
        if (group->m_listeners.empty()) {
            m_logger.Debug("No registered listeners of type %u", type);
            return;
        }
        group->m_position = group->m_listeners.begin();
        L* current = *group->m_position;
        ++group->m_position;
        for (;;) {
            try {
                call(static_cast<I*>(current));
            } catch (...) {
                group->m_position = group->m_listeners.end();
                throw;
            }
            if (group->m_position == group->m_listeners.end()) {
                break;
            }
            current = *group->m_position;
            ++group->m_position;
        }
    }

    // Notifies the listeners of I's own type id (I::GetTypeId()).
    template <class I>
    void NotifyListeners(const boost::function<void(I*)>& call) {
        NotifyListeners<I>(I::GetTypeId(), call);
    }

private:
    ContextLogger m_logger;
    std::map<uint32_t, ListenerGroup*> m_groups;
};

// Forwards registration to a shared registry. Min and Max document the range
// of type ids; they are not checked.
template <class L, uint32_t Min, uint32_t Max>
class GenericListenerRegistrar {
public:
    explicit GenericListenerRegistrar(const std::shared_ptr<GenericListenerRegistry<L>>& registry)
        : m_registry(registry) {}
    virtual ~GenericListenerRegistrar() = default;

    virtual void Register(uint32_t type, L* listener) { m_registry->Register(type, listener); }
    virtual void Unregister(uint32_t type, L* listener) { m_registry->Unregister(type, listener); }

    static constexpr uint32_t kMinType = Min;
    static constexpr uint32_t kMaxType = Max;

protected:
    const std::shared_ptr<GenericListenerRegistry<L>>& GetRegistry() const { return m_registry; }

private:
    std::shared_ptr<GenericListenerRegistry<L>> m_registry;
};

}  // namespace vyx
