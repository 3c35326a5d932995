// Starting a step's request. A request that throws fails the step instead of
// leaving the operation runner with a half-built step: the error is logged
// and the caller fails the step on a false result.
#pragma once

#include <exception>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/base/Errors.h"

namespace zentra::peer {

template <class Start>
bool StartRequest(vyx::ContextLogger& logger, Start&& start) {
    try {
        start();
        return true;
    } catch (const vyx::IError& error) {
        logger.Error("Cannot start the request: %s", error.ToString(false).c_str());
    } catch (const std::exception& error) {
        logger.Error("Cannot start the request: %s", error.what());
    }
    return false;
}

}  // namespace zentra::peer
