// Small helpers shared by the facades.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "Zentra/Errors.h"

namespace zentra::peer::facade {

// Copies at most length - 1 characters of the text and a NUL into the
// caller's buffer; nothing for length 0.
inline void BufferCopy(const std::string& text, char* buffer, uint32_t length) {
    if (length == 0 || buffer == nullptr) return;
    const size_t n = std::min<size_t>(text.size(), length - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// A null text counts as the empty text.
inline std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

// Hands an internal event to the internal thread; there is none once the
// library is shut down.
inline void Post(FacadeContext& context, const std::shared_ptr<InternalEvent>& event) {
    InternalScheduler* scheduler = context.GetInternalScheduler();
    if (scheduler == nullptr) throw api::FacadeInvalidStateError("Not initialized");
    scheduler->Schedule(event);
}

}  // namespace zentra::peer::facade
