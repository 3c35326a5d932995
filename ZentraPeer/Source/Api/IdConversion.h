// Identifiers cross the public boundary as api::ZentraID and live inside as
// vyx::ZentraID; both are the same 64-bit value.
#pragma once

#include "VyxUtils/Source/records/Identifiers.h"
#include "Zentra/ZentraID.h"

namespace zentra::peer::facade {

inline vyx::ZentraID ToInternal(const api::ZentraID& id) {
    return vyx::ZentraID(id.ToUint64());
}
inline api::ZentraID ToPublic(const vyx::ZentraID& id) {
    return api::ZentraID(id.ToUint64());
}

}  // namespace zentra::peer::facade
