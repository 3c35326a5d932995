// The peer library's public interface for C++ callers.
#pragma once

#include "Zentra/Errors.h"
#include "Zentra/IZentra.h"
#include "Zentra/Listeners.h"
#include "Zentra/Types.h"
#include "Zentra/ZentraC.h"
#include "Zentra/ZentraID.h"
