/*
 * Answers whether two detected NAT types allow a punch-through by a lookup in a fixed table
 * indexed by both enum values, and turns each type into its display text.
 */
#include "platform/raknet/NatTypeDetectionCommon.h"

namespace RakNet {

bool CanConnect(NATTypeDetectionResult type1, NATTypeDetectionResult type2) {
    // Rows: own type, columns: other type; 0 none ... 7 supports UPnP.
    static constexpr bool kTable[NAT_TYPE_COUNT][NAT_TYPE_COUNT] = {
        {true, true, true, true, true, false, false, true},
        {true, true, true, true, true, false, false, true},
        {true, true, true, true, true, false, false, true},
        {true, true, true, true, false, false, false, true},
        {true, true, true, false, false, false, false, true},
        {false, false, false, false, false, false, false, false},
        {false, false, false, false, false, false, false, false},
        {true, true, true, true, true, false, false, true},
    };
    // Rejects casts from out-of-range integers before indexing, so the table is never read outside
    // its 8×8 bounds.
    if (type1 < 0 || type1 >= NAT_TYPE_COUNT || type2 < 0 || type2 >= NAT_TYPE_COUNT) {
        return false;
    }
    // Example: CanConnect(NAT_TYPE_PORT_RESTRICTED, NAT_TYPE_SYMMETRIC) reads kTable[3][4] =
    // false, while CanConnect(NAT_TYPE_FULL_CONE, NAT_TYPE_SYMMETRIC) reads kTable[1][4] = true.
    return kTable[type1][type2];
}

const char* NATTypeDetectionResultToString(NATTypeDetectionResult type) {
    switch (type) {
        case NAT_TYPE_NONE:
            return "None";
        case NAT_TYPE_FULL_CONE:
            return "Full cone";
        case NAT_TYPE_ADDRESS_RESTRICTED:
            return "Address restricted";
        case NAT_TYPE_PORT_RESTRICTED:
            return "Port restricted";
        case NAT_TYPE_SYMMETRIC:
            return "Symmetric";
        case NAT_TYPE_UNKNOWN:
            return "Unknown";
        case NAT_TYPE_DETECTION_IN_PROGRESS:
            return "In Progress";
        case NAT_TYPE_SUPPORTS_UPNP:
            return "Supports UPNP";
        case NAT_TYPE_COUNT:
            return "NAT_TYPE_COUNT";
    }
    // Reached only for a value cast from an integer outside the enum, since every enumerator has a
    // case above.
    return "Error, unknown enum in NATTypeDetectionResult";
}

}  // namespace RakNet
