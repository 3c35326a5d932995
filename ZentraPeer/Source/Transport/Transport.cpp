/*
 * Implements the input side of a transport over a boost::asio streambuf: the socket's owner
 * appends received bytes, and Peek, Skip and Read copy or consume from its front.
 */
#include "ZentraPeer/Source/Transport/Transport.h"

#include <algorithm>

#include <boost/asio/buffer.hpp>

namespace vyx {

AbstractTransport::AbstractTransport(const std::string& loggerName,
                                     const std::shared_ptr<ILoggerRoot>& root)
    : logger_(loggerName, root) {
    logger_.Debug("constructor");
}

AbstractTransport::~AbstractTransport() {
    logger_.Debug("destructor");
}

std::size_t AbstractTransport::Peek(void* destination, std::size_t length) {
    // Copies at most what is buffered, e.g. length 10 with 4 bytes buffered copies and returns 4.
    const std::size_t count = std::min(length, input_.size());
    return boost::asio::buffer_copy(boost::asio::buffer(destination, count), input_.data(), count);
}

std::size_t AbstractTransport::Peek(std::string& destination, std::size_t length) {
    // Grown but never shrunk before peeking, then trimmed to the count actually copied.
    if (destination.size() < length) destination.resize(length);
    const std::size_t count = Peek(destination.data(), length);
    destination.resize(count);
    return count;
}

bool AbstractTransport::Skip(std::size_t length) {
    input_.consume(std::min(length, input_.size()));
    return true;
}

bool AbstractTransport::Read(void* destination, std::size_t length) {
    // Nothing is copied or consumed unless all `length` bytes are buffered.
    if (input_.size() < length) return false;
    Peek(destination, length);
    input_.consume(length);
    return true;
}

bool AbstractTransport::Read(std::string& destination, std::size_t length) {
    destination.resize(length);
    return Read(destination.data(), length);
}

}  // namespace vyx
