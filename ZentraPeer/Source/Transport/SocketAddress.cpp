#include "ZentraPeer/Source/Transport/SocketAddress.h"

#include "VyxUtils/Source/base/StringFormat.h"

namespace vyx {

std::string SocketAddress::ToString() const {
    return FormatString("%s:%u", host_.c_str(), static_cast<unsigned>(port_));
}

bool SocketAddress::operator<(const SocketAddress& other) const {
    // std::string compares as unsigned bytes through char_traits<char>::compare
    // (memcmp), so the order is byte order with a prefix first.
    const int order = host_.compare(other.host_);
    if (order != 0) return order < 0;
    return port_ < other.port_;
}

}  // namespace vyx
