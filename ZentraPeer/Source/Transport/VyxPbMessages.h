// Messages of the framed protobuf protocol and the frame on the wire.
//
// A frame is a 2-byte big-endian header length L, the serialised
// vyx.protocols.pb.Header (L bytes) and the content (the header's `size`
// bytes, absent when 0). Frames follow each other with nothing between them.
// Both sizes are capped: a receiver refuses a frame over a cap and closes the
// connection instead of buffering it, and a sender refuses to write one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ZentraProtocols/Source/vyx_pb.pb.h"

namespace vyx {

// Largest serialised header accepted or sent.
constexpr std::size_t kMaxFrameHeaderSize = 4096;
// Largest content accepted or sent.
constexpr std::size_t kMaxFrameContentSize = 1024 * 1024;

class VyxPbHeader {
public:
    virtual ~VyxPbHeader() = default;
    virtual std::uint32_t GetSequence() const { return sequence_; }
    virtual void SetSequence(std::uint32_t sequence) { sequence_ = sequence; }

    std::uint32_t GetSort() const { return sort_; }
    void SetSort(std::uint32_t sort) { sort_ = sort; }
    std::uint32_t GetType() const { return type_; }
    void SetType(std::uint32_t type) { type_ = type; }

private:
    std::uint32_t sort_ = 0;
    std::uint32_t type_ = 0;
    std::uint32_t sequence_ = 0;  // 0: not assigned
};

// A request's header adds its resend budget and time-out, neither of which
// is sent. Every resend of a request, whoever makes it, draws on this one
// budget.
class VyxPbRequestHeader : public VyxPbHeader {
public:
    static constexpr std::int32_t kUnlimitedRetries = -1;

    std::int32_t GetTimeout() const { return timeout_; }
    void SetTimeout(std::int32_t seconds) { timeout_ = seconds; }
    std::int32_t GetRetries() const { return retries_; }
    // 1: three retries; 2: unlimited; anything else: none.
    void SetRetryPolicy(std::int32_t policy);
    // False, changing nothing, when no retry is left; otherwise uses one up,
    // doubles a positive time-out and returns true.
    bool ConsumeRetry();

private:
    std::int32_t retries_ = 3;
    std::int32_t timeout_ = 3;
};

class VyxPbResponseHeader : public VyxPbHeader {
public:
    std::uint32_t GetRequestSequence() const { return requestSequence_; }
    void SetRequestSequence(std::uint32_t sequence) { requestSequence_ = sequence; }
    // The code as received, also when the schema does not list it.
    std::uint32_t GetCode() const { return code_; }
    void SetCode(std::uint32_t code) { code_ = code; }
    const std::string& GetDescription() const { return description_; }
    void SetDescription(const std::string& description) { description_ = description; }
    bool HasRetryAfter() const { return hasRetryAfter_; }
    // Throws InvalidStateError "Header field not present" when absent.
    std::uint32_t GetRetryAfter() const;
    void SetRetryAfter(std::uint32_t seconds) {
        retryAfter_ = seconds;
        hasRetryAfter_ = true;
    }

    // Whether the schema lists the code. A code it does not list is never a
    // success, whatever its number.
    bool IsKnownCode() const;
    bool IsSuccess() const { return IsKnownCode() && code_ >= 200 && code_ <= 299; }
    bool IsClientError() const { return code_ >= 400 && code_ <= 499; }
    bool IsServerError() const { return code_ >= 500; }

private:
    std::uint32_t requestSequence_ = 0;
    std::uint32_t code_ = 0;
    std::string description_;
    std::uint32_t retryAfter_ = 0;
    bool hasRetryAfter_ = false;
};

template <class H>
class BasicVyxPbMessage : public H {
public:
    std::string& GetContent() { return content_; }
    const std::string& GetContent() const { return content_; }

private:
    std::string content_;
};

using VyxPbMessage = BasicVyxPbMessage<VyxPbHeader>;
using VyxPbRequest = BasicVyxPbMessage<VyxPbRequestHeader>;
using VyxPbResponse = BasicVyxPbMessage<VyxPbResponseHeader>;

// Serialises one frame's length and header bytes (the content follows
// separately). Sets `size` when the content is not empty. Throws
// InvalidArgumentError when the header or the content is over its cap, and
// RuntimeError when the header does not serialise.
std::string EncodeFrameHead(protocols::pb::Header& header, std::size_t contentSize);

// The response code of a parsed header: the `code` extension when present;
// else a code number the schema does not list, kept among the unknown
// fields; else 200 (the schema default).
std::uint32_t ReadResponseCode(const protocols::pb::Header& header);

// Hands out request sequence numbers 1, 2, ... skipping 0 after a wrap. One
// counter may serve several connections, so that a request resent over a new
// connection never shares its number with a newer request.
class RequestSequenceCounter {
public:
    std::uint32_t Next() {
        if (++last_ == 0) ++last_;
        return last_;
    }
    std::uint32_t GetLast() const { return last_; }

private:
    std::uint32_t last_ = 0;
};

}  // namespace vyx
