// Readable names for the cases of parameterised tests. GoogleTest names may
// hold only letters, digits and underscores, so a case's own text is made safe
// first; the ctest names then read as the cases ("Suite/Test.Name/AddCarry").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace td::test {

// `text` with every run of other characters turned into one underscore (none
// at either end), and a sign that opens a number spelt out ("-1" gives "minus1"),
// so that cases differing only in a sign keep different names; "_" when
// nothing is left.
inline std::string caseName(std::string_view text) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::string name;
    bool gap = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c);
        // A sign opens a number ("vs -1"); between characters it separates
        // ("2015-03-04").
        const bool sign = (c == '-' || c == '+') && i + 1 < text.size() && isDigit(text[i + 1]) &&
                          (i == 0 || gap);
        if (!keep && !sign) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) name += '_';
        gap = false;
        if (sign) {
            name += c == '-' ? "minus" : "plus";
        } else {
            name += c;
        }
    }
    return name.empty() ? std::string("_") : name;
}

// `value` as upper-case hexadecimal with at least `digits` digits, for names
// and printed cases ("4AFC").
inline std::string hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// Name generator for case structs with a `name` member.
struct NameFromField {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return caseName(info.param.name);
    }
};

}  // namespace td::test
