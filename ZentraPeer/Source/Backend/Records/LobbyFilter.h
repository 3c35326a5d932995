// The filters of a lobby-list request: one lobby data key and a condition on
// its value. The matchmaking facade builds them, the list request carries
// them to the internal thread and the lobby web-API client writes them into
// the request body. Filters never change after construction.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace zentra::common {

enum LobbyFilterType : int32_t {
    kLobbyFilterString = 0,
    kLobbyFilterNumerical = 1,
    kLobbyFilterNearValue = 2,
};

// The same numbers as the public comparison values: 0 "eq", 1 "ne", 2 "gt",
// 3 "ge", 4 "lt", 5 "le".
enum LobbyComparisonType : uint32_t {
    kLobbyComparisonEqual = 0,
    kLobbyComparisonNotEqual = 1,
    kLobbyComparisonGreater = 2,
    kLobbyComparisonGreaterOrEqual = 3,
    kLobbyComparisonLess = 4,
    kLobbyComparisonLessOrEqual = 5,
};

// Keeps 1 to 5 and makes every other value "equal".
LobbyComparisonType NormalizeLobbyComparison(uint32_t comparison);

class ILobbyFilter {
public:
    virtual ~ILobbyFilter() = default;
    virtual LobbyFilterType GetType() const = 0;
    virtual const std::string& GetKey() const = 0;
    // The accessors that do not apply to a filter's type throw
    // NotImplementedError (string value: string filters only; integer value:
    // numerical and near-value filters; comparison: string and numerical).
    virtual const std::string& GetStringValue() const = 0;
    virtual int32_t GetIntValue() const = 0;
    virtual LobbyComparisonType GetComparisonType() const = 0;
    // A strict weak order over filters: by key, then type, then the values
    // and comparison that apply to the type.
    virtual bool Less(const ILobbyFilter& other) const = 0;
};

using LobbyFilterPtr = std::shared_ptr<ILobbyFilter>;

// The filters of one request, ordered by object identity: every added filter
// is its own element, several on one key included.
using LobbyFilterSet = std::set<LobbyFilterPtr>;

class BaseLobbyFilter : public ILobbyFilter {
public:
    explicit BaseLobbyFilter(std::string key) : key_(std::move(key)) {}
    const std::string& GetKey() const override { return key_; }
    bool Less(const ILobbyFilter& other) const override;

    // Defaults of the accessors that a kind does not provide.
    const std::string& GetStringValue() const override;
    int32_t GetIntValue() const override;
    LobbyComparisonType GetComparisonType() const override;

private:
    std::string key_;
};

class StringLobbyFilter : public BaseLobbyFilter {
public:
    StringLobbyFilter(std::string key, std::string value, uint32_t comparison)
        : BaseLobbyFilter(std::move(key)),
          value_(std::move(value)),
          comparison_(NormalizeLobbyComparison(comparison)) {}
    LobbyFilterType GetType() const override { return kLobbyFilterString; }
    const std::string& GetStringValue() const override { return value_; }
    LobbyComparisonType GetComparisonType() const override { return comparison_; }

private:
    std::string value_;
    LobbyComparisonType comparison_;
};

class NumericalLobbyFilter : public BaseLobbyFilter {
public:
    NumericalLobbyFilter(std::string key, int32_t value, uint32_t comparison)
        : BaseLobbyFilter(std::move(key)),
          value_(value),
          comparison_(NormalizeLobbyComparison(comparison)) {}
    LobbyFilterType GetType() const override { return kLobbyFilterNumerical; }
    int32_t GetIntValue() const override { return value_; }
    LobbyComparisonType GetComparisonType() const override { return comparison_; }

private:
    int32_t value_;
    LobbyComparisonType comparison_;
};

class NearValueLobbyFilter : public BaseLobbyFilter {
public:
    NearValueLobbyFilter(std::string key, int32_t value)
        : BaseLobbyFilter(std::move(key)), value_(value) {}
    LobbyFilterType GetType() const override { return kLobbyFilterNearValue; }
    int32_t GetIntValue() const override { return value_; }

private:
    int32_t value_;
};

}  // namespace zentra::common
