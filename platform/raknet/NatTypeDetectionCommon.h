// NAT types as detected by NatTypeDetectionClient, whether two of them allow a
// punch-through, and their display texts.
#pragma once

namespace RakNet {

enum NATTypeDetectionResult {
    NAT_TYPE_NONE,
    NAT_TYPE_FULL_CONE,
    NAT_TYPE_ADDRESS_RESTRICTED,
    NAT_TYPE_PORT_RESTRICTED,
    NAT_TYPE_SYMMETRIC,
    NAT_TYPE_UNKNOWN,
    NAT_TYPE_DETECTION_IN_PROGRESS,
    NAT_TYPE_SUPPORTS_UPNP,
    NAT_TYPE_COUNT
};

// Whether a punch-through between the two types can succeed: never when a
// side is unknown or still detecting, never between two symmetric NATs or a
// symmetric and a port-restricted one. Values outside the enum give false.
bool CanConnect(NATTypeDetectionResult type1, NATTypeDetectionResult type2);

// "None", "Full cone", ... ; "NAT_TYPE_COUNT" for the count and
// "Error, unknown enum in NATTypeDetectionResult" for anything else.
const char* NATTypeDetectionResultToString(NATTypeDetectionResult type);

}  // namespace RakNet
