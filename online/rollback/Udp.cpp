/*
 * Forwards sends to the transport, and on each poll pass has the transport deliver received
 * datagrams to the callbacks. pollLoop always returns true.
 */
#include "online/rollback/Udp.h"

namespace online {

Udp::Udp(Callbacks& callbacks, Poll& poll, DatagramTransport& transport)
    : callbacks_(callbacks), transport_(transport) {
    poll.registerLoop(this);
}

void Udp::sendTo(uint32_t peerKey, const uint8_t* message, int length) {
    transport_.sendDatagram(peerKey, message, length);
}

bool Udp::pollLoop(void*) {
    transport_.receiveDatagrams(callbacks_);
    return true;
}

}  // namespace online
