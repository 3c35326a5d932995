/*
 * Gives the lobby filters their shared behaviour: the comparison normaliser, the throwing defaults
 * for the accessors a filter kind does not override, and the order that Less defines. Less
 * compares key and type first, so it only calls the accessors that the filter's own type
 * overrides.
 */
#include "ZentraPeer/Source/Backend/Records/LobbyFilter.h"

#include <tuple>

#include "VyxUtils/Source/base/Errors.h"

namespace zentra::common {

LobbyComparisonType NormalizeLobbyComparison(uint32_t comparison) {
    // Values 0 through 5 pass through unchanged; any larger value, such as 7, becomes equal (0).
    return comparison <= kLobbyComparisonLessOrEqual ? static_cast<LobbyComparisonType>(comparison)
                                                     : kLobbyComparisonEqual;
}

const std::string& BaseLobbyFilter::GetStringValue() const {
    throw vyx::NotImplementedError();
}

int32_t BaseLobbyFilter::GetIntValue() const {
    throw vyx::NotImplementedError();
}

LobbyComparisonType BaseLobbyFilter::GetComparisonType() const {
    throw vyx::NotImplementedError();
}

bool BaseLobbyFilter::Less(const ILobbyFilter& other) const {
    const auto head = std::make_tuple(std::cref(GetKey()), GetType());
    const auto otherHead = std::make_tuple(std::cref(other.GetKey()), other.GetType());
    // A different key or type decides on its own. For example, key "map" sorts before "mode"
    // whatever the values, so the switch below only ever sees two filters of one kind.
    if (head != otherHead) return head < otherHead;
    // Same key and type: only the accessors of that type are called.
    switch (GetType()) {
        case kLobbyFilterString:
            return std::make_tuple(std::cref(GetStringValue()), GetComparisonType()) <
                   std::make_tuple(std::cref(other.GetStringValue()), other.GetComparisonType());
        case kLobbyFilterNumerical:
            return std::make_tuple(GetIntValue(), GetComparisonType()) <
                   std::make_tuple(other.GetIntValue(), other.GetComparisonType());
        case kLobbyFilterNearValue:
            // Near-value filters have no comparison, so only the value decides.
            return GetIntValue() < other.GetIntValue();
    }
    // Reached only for a type outside the three enumerated values.
    return false;
}

}  // namespace zentra::common
