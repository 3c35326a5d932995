// One filter of a lobby-list request, as the matchmaking layer hands it to the
// lobby web-API client, which writes it into the request body.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zentra::common {

// 0 "eq", 1 "ne", 2 "gt", 3 "ge", 4 "lt", 5 "le".
enum LobbyComparisonType : int32_t {
    kLobbyComparisonEqual = 0,
    kLobbyComparisonNotEqual = 1,
    kLobbyComparisonGreater = 2,
    kLobbyComparisonGreaterOrEqual = 3,
    kLobbyComparisonLess = 4,
    kLobbyComparisonLessOrEqual = 5,
};

class ILobbyFilter {
public:
    enum Kind : int32_t { kString = 0, kNumerical = 1, kNearValue = 2 };

    virtual ~ILobbyFilter() = default;
    virtual Kind GetKind() const = 0;
    virtual const std::string& GetKey() const = 0;
    // String filters only.
    virtual const std::string& GetStringValue() const = 0;
    // Numerical and near-value filters only.
    virtual int32_t GetIntValue() const = 0;
    // String and numerical filters only.
    virtual LobbyComparisonType GetComparisonType() const = 0;
};

// The filters of one request, in the order they are written.
using LobbyFilterSet = std::vector<std::shared_ptr<ILobbyFilter>>;

}  // namespace zentra::common
