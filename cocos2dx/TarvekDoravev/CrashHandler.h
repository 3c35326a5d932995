// The crash handler: on a fatal signal it writes a short text report (the
// signal and a backtrace of return addresses, nothing from the process's
// memory besides them) to "crash.txt" in the writable folder, once per
// process, then lets the default action end the process.
#pragma once

#include <string>

namespace app {

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, and
// also for SIGUSR2 when testSignal is set. The report path is fixed here.
void installCrashHandler(const std::string& reportPath, bool testSignal);
// The signal used by the crash test.
int testCrashSignal();

}  // namespace app
