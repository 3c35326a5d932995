// Cost of building and reading RakNet envelopes: a custom packet of 16 to 128
// data bytes (the rollback traffic) and a ping (the keep-alive).

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "ZentraProtocols/Source/ProtocolMessage.h"

namespace {

namespace p2p = zentra::common::protocols::peer_to_peer;
namespace conn = zentra::common::protocols::connection;

// Bytes come from the index alone, so every run and case encodes the same data; the char cast
// keeps only the low bits of each value.
std::string PacketData(std::int64_t size) {
    std::string data(static_cast<std::size_t>(size), '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 37 + 11);
    return data;
}

// Serialised once outside the timed loops; the deserialise cases parse these same bytes on every
// iteration.
std::string SerializedPacket(std::int64_t size) {
    p2p::CustomPacketMessage envelope;
    envelope.GetMessage().set_data(PacketData(size));
    envelope.GetMessage().set_channel(1);
    std::string out;
    envelope.Serialize(out);
    return out;
}

// Serialising a filled envelope into a reused output string.
void BM_CustomPacketSerialize(benchmark::State& state) {
    p2p::CustomPacketMessage envelope;
    envelope.GetMessage().set_data(PacketData(state.range(0)));
    envelope.GetMessage().set_channel(1);
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(envelope.Serialize(out));
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the serialised size, envelope bytes included, so a 16-byte case reports more than 16
    // bytes per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(out.size()));
}
// RangeMultiplier 2 over 16 to 128 gives data sizes 16, 32, 64 and 128.
BENCHMARK(BM_CustomPacketSerialize)->RangeMultiplier(2)->Range(16, 128);

// Parsing a received payload into a reused envelope.
void BM_CustomPacketDeserialize(benchmark::State& state) {
    const std::string payload = SerializedPacket(state.range(0));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
    const auto length = static_cast<std::uint32_t>(payload.size());
    p2p::CustomPacketMessage envelope;
    for (auto _ : state) {
        // A failed parse marks the case skipped with an error rather than reporting a time for it.
        if (!envelope.Deserialize(bytes, length)) state.SkipWithError("parse failed");
        // Passing the parsed data to DoNotOptimize keeps the parse from being dropped as unused.
        benchmark::DoNotOptimize(envelope.GetMessage().data().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_CustomPacketDeserialize)->RangeMultiplier(2)->Range(16, 128);

// The whole send and receive paths as the plug-ins run them: a fresh envelope
// and output string per message.
void BM_CustomPacketSendPath(benchmark::State& state) {
    const std::string data = PacketData(state.range(0));
    for (auto _ : state) {
        // Built, filled and serialised anew each iteration, so the time includes constructing and
        // destroying the envelope and string; no byte count is set here.
        p2p::CustomPacketMessage envelope;
        envelope.GetMessage().set_data(data);
        envelope.GetMessage().set_channel(1);
        std::string out;
        envelope.Serialize(out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CustomPacketSendPath)->RangeMultiplier(2)->Range(16, 128);

void BM_CustomPacketReceivePath(benchmark::State& state) {
    const std::string payload = SerializedPacket(state.range(0));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
    const auto length = static_cast<std::uint32_t>(payload.size());
    for (auto _ : state) {
        p2p::CustomPacketMessage envelope;
        if (!envelope.Deserialize(bytes, length)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(envelope.GetMessage().data().data());
    }
}
BENCHMARK(BM_CustomPacketReceivePath)->RangeMultiplier(2)->Range(16, 128);

void BM_PingSerialize(benchmark::State& state) {
    conn::PingMessage envelope;
    // A fixed ping time, so each iteration serialises identical bytes.
    envelope.GetMessage().set_ping_time(123456789);
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(envelope.Serialize(out));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PingSerialize);

void BM_PingDeserialize(benchmark::State& state) {
    // A separate envelope produces the payload, so the timed one only ever parses.
    conn::PingMessage sender;
    sender.GetMessage().set_ping_time(123456789);
    std::string payload;
    sender.Serialize(payload);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
    const auto length = static_cast<std::uint32_t>(payload.size());
    conn::PingMessage envelope;
    for (auto _ : state) {
        if (!envelope.Deserialize(bytes, length)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(envelope.GetMessage().ping_time());
    }
}
BENCHMARK(BM_PingDeserialize);

}  // namespace
