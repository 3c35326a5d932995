// Internal listeners of the peer library's internal thread: every internal
// listener interface has a fixed numeric type id and registers in the common
// context's registry.
#pragma once

#include <cstdint>
#include <memory>

#include "VyxUtils/Source/processing/ListenerRegistry.h"

namespace zentra::common {

class IListener {
public:
    virtual ~IListener() = default;
};

// Gives one listener interface its internal type id N.
template <uint32_t N>
class TypeAwareListener : public IListener {
public:
    static constexpr uint32_t kTypeId = N;
    static uint32_t GetTypeId() { return N; }
};

using InternalListenerRegistry = vyx::GenericListenerRegistry<IListener>;
using InternalListenerRegistrar = vyx::GenericListenerRegistrar<IListener, 0, 44>;

// A listener object of interface I that registers itself for I's type id when
// built and unregisters when destroyed.
template <class I>
class InternalSelfRegisteringListener : public I {
public:
    explicit InternalSelfRegisteringListener(
        const std::shared_ptr<InternalListenerRegistrar>& registrar)
        : registrar_(registrar) {
        registrar_->Register(I::GetTypeId(), static_cast<I*>(this));
    }
    ~InternalSelfRegisteringListener() override {
        registrar_->Unregister(I::GetTypeId(), static_cast<I*>(this));
    }

    InternalSelfRegisteringListener(const InternalSelfRegisteringListener&) = delete;
    InternalSelfRegisteringListener& operator=(const InternalSelfRegisteringListener&) = delete;

private:
    std::shared_ptr<InternalListenerRegistrar> registrar_;
};

// Delivers one notification of interface I: first to an optional listener
// given for a single request, then to every listener registered for I's type.
template <class I>
class ListenerCaller {
public:
    explicit ListenerCaller(const std::shared_ptr<InternalListenerRegistry>& registry,
                            const std::shared_ptr<I>& listener = std::shared_ptr<I>())
        : registry_(registry), listener_(listener) {}

    // `call` is an operation of I bound to copies of its arguments.
    void Call(const boost::function<void(I*)>& call) const {
        if (listener_) {
            call(listener_.get());
        }
        registry_->template NotifyListeners<I>(call);
    }

    const std::shared_ptr<I>& GetListener() const { return listener_; }

private:
    std::shared_ptr<InternalListenerRegistry> registry_;
    std::shared_ptr<I> listener_;
};

}  // namespace zentra::common
