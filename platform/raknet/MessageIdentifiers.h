// Message ids: byte 0 of every packet. The layer's own notices use the ids
// below ID_USER_PACKET_ENUM; applications number their messages from it.
#pragma once

namespace RakNet {

enum DefaultMessageIDTypes : unsigned char {
    ID_UNCONNECTED_PING = 1,
    ID_SND_RECEIPT_ACKED = 14,
    ID_SND_RECEIPT_LOSS = 15,
    ID_CONNECTION_REQUEST_ACCEPTED = 16,
    ID_CONNECTION_ATTEMPT_FAILED = 17,
    ID_ALREADY_CONNECTED = 18,
    ID_NEW_INCOMING_CONNECTION = 19,
    ID_NO_FREE_INCOMING_CONNECTIONS = 20,
    ID_DISCONNECTION_NOTIFICATION = 21,
    ID_CONNECTION_LOST = 22,
    ID_INCOMPATIBLE_PROTOCOL_VERSION = 25,
    ID_UNCONNECTED_PONG = 28,
    // A datagram sent with RakPeerInterface::SendOutOfBand, outside any connection.
    ID_OUT_OF_BAND_INTERNAL = 35,
    // NAT punch-through between a client and its facilitator.
    ID_NAT_PUNCHTHROUGH_REQUEST = 60,
    ID_NAT_CONNECT_AT_TIME = 62,
    // Refusals of a punch-through request, sent by the facilitator to the
    // asking client: [id][target GUID]. The punch-through client turns the
    // first into ID_NAT_PUNCHTHROUGH_FAILED; the others pass on as they are.
    ID_NAT_ALREADY_IN_PROGRESS = 61,
    ID_NAT_TARGET_NOT_CONNECTED = 63,
    ID_NAT_TARGET_UNRESPONSIVE = 64,
    ID_NAT_CONNECTION_TO_TARGET_LOST = 65,
    ID_NAT_PUNCHTHROUGH_FAILED = 66,
    ID_NAT_PUNCHTHROUGH_SUCCEEDED = 67,
    // UDP proxy: byte 1 holds one of UDPProxyMessages.
    ID_UDP_PROXY_GENERAL = 92,
    // NAT type detection between a client and its server.
    ID_NAT_TYPE_DETECTION_REQUEST = 96,
    ID_NAT_TYPE_DETECTION_RESULT = 97,
    ID_NAT_TYPE_DETECTION_TEST_RECEIVED = 98,
    ID_USER_PACKET_ENUM = 134
};

// Byte 1 of an ID_UDP_PROXY_GENERAL message.
enum UDPProxyMessages : unsigned char {
    ID_UDP_PROXY_FORWARDING_SUCCEEDED = 0,
    ID_UDP_PROXY_FORWARDING_NOTIFICATION = 1,
    ID_UDP_PROXY_NO_SERVERS_ONLINE = 2,
    ID_UDP_PROXY_RECIPIENT_GUID_NOT_CONNECTED_TO_COORDINATOR = 3,
    ID_UDP_PROXY_ALL_SERVERS_BUSY = 4,
    ID_UDP_PROXY_IN_PROGRESS = 5,
    ID_UDP_PROXY_FORWARDING_REQUEST_FROM_CLIENT_TO_COORDINATOR = 6,
    ID_UDP_PROXY_PING_SERVERS_FROM_COORDINATOR_TO_CLIENT = 7,
    ID_UDP_PROXY_PING_SERVERS_REPLY_FROM_CLIENT_TO_COORDINATOR = 8
};

}  // namespace RakNet
