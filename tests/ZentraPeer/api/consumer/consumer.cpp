/*
 * Drives the C++ interface from a separate program: the factory instance must equal the C one,
 * GetStats' invalid-state error must be caught here, then processing, shutdown and reset; each
 * failed step returns its own code.
 */
#include <cstdio>

#include <Zentra/Zentra.h>

int main() {
    using namespace zentra::api;
    IZentra* zentra = ZentraFactory::GetInstance();
    if (zentra != GetZentraInstance()) return 1;
    zentra->Init("client", "secret", true);
    // The library's public errors are caught across the library boundary.
    try {
        zentra->GetStats();
        return 2;
    } catch (const IError& error) {
        if (error.GetType() != IError::INVALID_STATE) return 3;
    }
    if (zentra->GetUser()->SignedIn()) return 4;
    zentra->ProcessData();
    zentra->Shutdown();
    ZentraFactory::Reset();
    std::printf("C++ consumer: ok\n");
    return 0;
}
