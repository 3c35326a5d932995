// Byte transports: a transport sends bytes, collects what it receives in an
// input buffer from which its user peeks, reads and skips, and reports its
// events to one listener. A transport belongs to one thread at a time: the
// thread that drives its socket fills the buffer and calls the listener.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/streambuf.hpp>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/ILoggerRoot.h"

namespace vyx {

class ITransportListener {
public:
    virtual ~ITransportListener() = default;
    virtual void OnConnected() = 0;
    virtual void OnDataSent() = 0;
    virtual void OnDataReceived() = 0;
    virtual void OnClosed() = 0;
};

class ITransport {
public:
    virtual ~ITransport() = default;
    virtual std::shared_ptr<ITransportListener> GetListener() = 0;
    virtual void SetListener(const std::shared_ptr<ITransportListener>& listener) = 0;
    virtual void Send(const void* data, std::size_t size) = 0;
    virtual void Send(const std::string& data) = 0;
    virtual void Close() = 0;
    // Received bytes not yet consumed.
    virtual std::size_t GetAvailableSize() = 0;
    // Copies up to `length` bytes from the front without consuming them.
    virtual std::size_t Peek(void* destination, std::size_t length) = 0;
    // The string ends up holding exactly the bytes peeked.
    virtual std::size_t Peek(std::string& destination, std::size_t length) = 0;
    // Discards up to `length` bytes from the front; always true.
    virtual bool Skip(std::size_t length) = 0;
    // All `length` bytes or nothing: false (and nothing consumed) when fewer
    // are available.
    virtual bool Read(void* destination, std::size_t length) = 0;
    // Resizes the string to `length` first, then reads as above.
    virtual bool Read(std::string& destination, std::size_t length) = 0;
};

// Everything of a transport except sending and closing.
class AbstractTransport : public ITransport {
public:
    AbstractTransport(const std::string& loggerName, const std::shared_ptr<ILoggerRoot>& root);
    ~AbstractTransport() override;

    AbstractTransport(const AbstractTransport&) = delete;
    AbstractTransport& operator=(const AbstractTransport&) = delete;

    std::shared_ptr<ITransportListener> GetListener() override { return listener_; }
    void SetListener(const std::shared_ptr<ITransportListener>& listener) override {
        listener_ = listener;
    }
    using ITransport::Send;
    void Send(const std::string& data) override { Send(data.data(), data.size()); }
    std::size_t GetAvailableSize() override { return input_.size(); }
    std::size_t Peek(void* destination, std::size_t length) override;
    std::size_t Peek(std::string& destination, std::size_t length) override;
    bool Skip(std::size_t length) override;
    bool Read(void* destination, std::size_t length) override;
    bool Read(std::string& destination, std::size_t length) override;

    // Where received bytes are appended (prepare, then commit).
    boost::asio::streambuf& GetInputBuffer() { return input_; }

protected:
    ContextLogger logger_;

private:
    boost::asio::streambuf input_;
    std::shared_ptr<ITransportListener> listener_;
};

}  // namespace vyx
