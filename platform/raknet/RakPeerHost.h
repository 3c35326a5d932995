// Process-wide hooks called whenever a peer has queued something for Receive
// (packets, connection news, receipts; on its network thread or on the
// thread that queued it), so that an
// application that waits for work between its Receive calls, instead of
// polling, is woken as data comes. While a hook is installed, a network thread
// reads its socket as soon as data arrives, also while the application polls
// Receive. Any thread may add or remove a hook; once RemoveArrivalHook has
// returned, the hook is not called again. Hooks must be quick.
#pragma once

namespace RakNet {

using ArrivalHook = void (*)(void* data);

void AddArrivalHook(ArrivalHook hook, void* data);
void RemoveArrivalHook(ArrivalHook hook, void* data);

}  // namespace RakNet
