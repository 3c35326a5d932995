#include "ZentraPeer/Source/Transport/TcpSocketConnection.h"

#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "ZentraPeer/Source/Transport/TcpSocketConnectionManager.h"

namespace vyx {

TcpSocketConnection::TcpSocketConnection(
    const std::string& name, const std::shared_ptr<ILoggerRoot>& root,
    const std::shared_ptr<Socket>& socket,
    const std::shared_ptr<ITcpSocketConnectionManagerListener>& listener,
    std::shared_ptr<void> ioContext)
    : AbstractTransport("TcpSocketConnection: " + name, root),
      ioContext_(std::move(ioContext)),
      socket_(socket),
      managerListener_(listener) {
    logger_.Debug("constructor");
}

TcpSocketConnection::~TcpSocketConnection() {
    logger_.Debug("destructor");
    socket_.reset();
    managerListener_.reset();
}

void TcpSocketConnection::Send(const void* data, std::size_t size) {
    logger_.Debug("Send: size=%lu", static_cast<unsigned long>(size));
    if (overflowed_) return;
    if (size > kMaxQueuedBytes - queuedBytes_ || writeQueue_.size() >= kMaxQueuedSends) {
        FailOnOverflow(size);
        return;
    }
    writeQueue_.emplace_back(static_cast<const char*>(data), size);
    queuedBytes_ += size;
    // One write at a time: the next starts from the completion of the previous
    // one, so the bytes of successive sends never interleave.
    if (!writing_) StartNextWrite();
}

void TcpSocketConnection::StartNextWrite() {
    writing_ = true;
    const std::string& front = writeQueue_.front();
    auto self = shared_from_this();
    boost::asio::async_write(*socket_, boost::asio::buffer(front.data(), front.size()),
                             [self](const boost::system::error_code& error, std::size_t length) {
                                 self->WriteHandler(error, length);
                             });
}

void TcpSocketConnection::FailOnOverflow(std::size_t size) {
    logger_.Error(
        "Send: write queue full (%lu bytes in %lu sends waiting, %lu more refused); the peer "
        "does not read: closing the connection",
        static_cast<unsigned long>(queuedBytes_), static_cast<unsigned long>(writeQueue_.size()),
        static_cast<unsigned long>(size));
    overflowed_ = true;
    // Nothing more will be written: free what waits now. The write in
    // progress keeps its bytes until its completion has run.
    const std::size_t keep = writing_ ? 1 : 0;
    while (writeQueue_.size() > keep) {
        queuedBytes_ -= writeQueue_.back().size();
        writeQueue_.pop_back();
    }
    boost::system::error_code ignored;
    socket_->close(ignored);
}

void TcpSocketConnection::WriteHandler(const boost::system::error_code&, std::size_t length) {
    logger_.Debug("WriteHandler: length = %lu", static_cast<unsigned long>(length));
    queuedBytes_ -= writeQueue_.front().size();
    writeQueue_.pop_front();
    writing_ = false;
    if (!writeQueue_.empty()) StartNextWrite();
    // A failed write is reported as sent: the read side of the manager
    // notices the dead connection and reports its end.
    if (auto listener = GetListener()) listener->OnDataSent();
}

void TcpSocketConnection::Close() {
    logger_.Debug("Close");
    boost::system::error_code error;
    socket_->close(error);
    if (error) throw boost::system::system_error(error, "close");
}

}  // namespace vyx
