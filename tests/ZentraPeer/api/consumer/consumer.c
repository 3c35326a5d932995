/*
 * Drives the C interface from a separate program: instance, sign-in query before Init, Init,
 * ProcessData and Shutdown, each failure with its own exit code.
 */
#include <Zentra/ZentraC.h>
#include <stdio.h>

int main(void) {
    if (GetZentraInstance() == NULL) return 1;
    if (ZentraUserSignedIn()) return 2; /* not initialised: false, no exception */
    if (!ZentraInit("client", "secret")) return 3;
    if (!ZentraProcessData()) return 4;
    if (!ZentraShutdown()) return 5;
    printf("C consumer: ok\n");
    return 0;
}
