// libFuzzer target for what the HTTP client reads from a response head: each
// header line as libcurl hands it over (split at the first colon, blanks
// trimmed), the case-insensitive header map of the response, and the error
// body after the head. Invariants beyond "no crash": a line splits exactly
// when it holds a colon, the parts carry no colon in the name and no blanks
// at their trimmed ends, every stored header is found again in any letter
// case, and the map's order is a strict weak order.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZentraPeer/Source/Backend/Http/HttpMessages.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Swapped(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    vyx::HttpResponse response;
    std::vector<std::string> names;
    size_t start = 0;
    // Lines up to the empty one that ends the head; the rest is the body.
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        end = end == std::string::npos ? input.size() : end + 1;
        const std::string line = input.substr(start, end - start);
        start = end;
        if (line == "\r\n" || line == "\n") break;

        std::string name = "unchanged";
        std::string value = "unchanged";
        const bool split = vyx::SplitHeaderLine(line, name, value);
        if (split != (line.find(':') != std::string::npos)) Fail("split without a colon or not");
        if (!split) {
            if (name != "unchanged" || value != "unchanged") Fail("a refused line changed output");
            continue;
        }
        if (name.find(':') != std::string::npos) Fail("a colon in the name");
        if (!name.empty() && IsBlank(name.back())) Fail("a blank ends the name");
        if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) {
            Fail("a blank at an end of the value");
        }
        if (name.size() + value.size() + 1 > line.size()) Fail("parts longer than the line");
        if (line.compare(0, name.size(), name) != 0) Fail("the name is not the line's start");
        if (line.find(value) == std::string::npos) Fail("the value is not in the line");

        response.GetHeaders().emplace(name, value);
        names.push_back(name);
        if (response.FindHeader(name) == nullptr) Fail("a stored header is not found");
        if (response.FindHeader(Swapped(name)) == nullptr) Fail("letter case matters");
    }

    const vyx::CaseInsensitiveLess less;
    for (size_t i = 0; i < names.size() && i < 16; ++i) {
        if (less(names[i], names[i])) Fail("a name orders before itself");
        for (size_t j = 0; j < names.size() && j < 16; ++j) {
            if (less(names[i], names[j]) && less(names[j], names[i])) Fail("order not strict");
        }
    }
    if (!names.empty()) {
        response.ReplaceHeader(Swapped(names.front()), "replaced");
        if (response.GetHeaders().count(names.front()) != 1) Fail("replace left other copies");
        const std::string* found = response.FindHeader(names.front());
        if (found == nullptr || *found != "replaced") Fail("the replaced value is not found");
    }

    response.SetBody(input.substr(start));
    if (vyx::ErrorResponse(response).ToString().empty()) Fail("an empty error text");
    return 0;
}
