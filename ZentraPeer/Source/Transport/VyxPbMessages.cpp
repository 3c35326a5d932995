/*
 * Gives requests and responses their non-wire fields and turns protobuf headers into frame bytes
 * and back. A request's retry budget and time-out change only through ConsumeRetry, which both the
 * connection's time-out path and its server-error path call. EncodeFrameHead builds the length
 * prefix and header, and the caller appends the content. ReadResponseCode recovers a response
 * code, including numbers the schema does not list.
 */
#include "ZentraPeer/Source/Transport/VyxPbMessages.h"

#include <optional>

#include <google/protobuf/unknown_field_set.h>

#include "VyxUtils/Source/base/Errors.h"

namespace vyx {

void VyxPbRequestHeader::SetRetryPolicy(std::int32_t policy) {
    // kUnlimitedRetries is -1, which ConsumeRetry only decrements, to -2 and so on, never reaching
    // 0.
    retries_ = policy == 1 ? 3 : policy == 2 ? kUnlimitedRetries : 0;
}

bool VyxPbRequestHeader::ConsumeRetry() {
    if (retries_ == 0) return false;
    // With a time-out of 3 s, three retries give 6, 12 and 24 s. A time-out of 0 or below stays as
    // it is.
    if (timeout_ > 0) timeout_ *= 2;
    --retries_;
    return true;
}

std::uint32_t VyxPbResponseHeader::GetRetryAfter() const {
    if (!hasRetryAfter_) throw InvalidStateError("Header field not present");
    return retryAfter_;
}

bool VyxPbResponseHeader::IsKnownCode() const {
    // The range check comes first because a larger unsigned code would turn negative when cast to
    // int.
    return code_ <= static_cast<std::uint32_t>(INT32_MAX) &&
           protocols::pb::Response_Code_IsValid(static_cast<int>(code_));
}

std::string EncodeFrameHead(protocols::pb::Header& header, std::size_t contentSize) {
    if (contentSize > kMaxFrameContentSize) {
        throw InvalidArgumentError("Frame content of %lu bytes is over the limit of %lu",
                                   static_cast<unsigned long>(contentSize),
                                   static_cast<unsigned long>(kMaxFrameContentSize));
    }
    // Left unset for empty content, and a receiver reads an unset size as 0.
    if (contentSize != 0) header.set_size(static_cast<std::uint32_t>(contentSize));
    // Two placeholder bytes are written first and filled with the big-endian length once the
    // header size is known; for example, 300 bytes give 0x01 0x2C.
    std::string bytes(2, '\0');
    if (!header.AppendPartialToString(&bytes)) throw RuntimeError();
    const std::size_t length = bytes.size() - 2;
    if (length > kMaxFrameHeaderSize) {
        throw InvalidArgumentError("Frame header of %lu bytes is over the limit of %lu",
                                   static_cast<unsigned long>(length),
                                   static_cast<unsigned long>(kMaxFrameHeaderSize));
    }
    bytes[0] = static_cast<char>((length >> 8) & 0xff);
    bytes[1] = static_cast<char>(length & 0xff);
    return bytes;
}

std::uint32_t ReadResponseCode(const protocols::pb::Header& header) {
    if (header.HasExtension(protocols::pb::Response::code)) {
        return static_cast<std::uint32_t>(header.GetExtension(protocols::pb::Response::code));
    }
    // An unlisted enum number is kept among the unknown fields; the last
    // occurrence wins, as for a listed value.
    const auto& unknown = header.GetReflection()->GetUnknownFields(header);
    std::optional<std::uint64_t> code;
    for (int i = 0; i < unknown.field_count(); ++i) {
        const auto& field = unknown.field(i);
        if (field.number() == 101 && field.type() == google::protobuf::UnknownField::TYPE_VARINT) {
            // Only the low 32 bits of the varint are kept.
            code = field.varint();
        }
    }
    if (code) return static_cast<std::uint32_t>(*code);
    return protocols::pb::Response::OK;
}

}  // namespace vyx
