# Sourced by tests/support/fuzz/run_fuzzer.sh: the frame-decoder fuzzer, built
# from the framed connection's sources and the generated frame header schema.
fuzz_target=zentra_frame_fuzzer
fuzz_project=ZentraTransportFuzz
fuzz_max_len=4096

fuzz_check() {
  require_generated vyx_pb
}

# Seeds: a mode byte (bit 0 time-outs owned, bit 1 message listener, bit 2
# answers, bit 3 resends on failure), then frames: a request, an ad-hoc
# message with content, responses to requests 1 and 2 (one a server error
# with retry-after), and one frame split by a bad one.
fuzz_seeds() {
  seed request        '\x07\x00\x06\x08\x01\x10\x03\x20\x05'
  seed adhoc_content  '\x02\x00\x06\x08\x01\x10\x09\x18\x03abc'
  seed response_ok    '\x03\x00\x0d\x08\x01\x10\x04\x18\x02\xa0\x06\x01\xa8\x06\xc8\x01ok'
  seed response_503   '\x0b\x00\x0e\x08\x01\x10\x04\xa0\x06\x02\xa8\x06\xf7\x03\xb8\x06\x02'
  seed two_frames     '\x0f\x00\x04\x08\x01\x10\x02\x00\x06\x08\x01\x10\x03\x20\x07'
  seed bad_after_good '\x06\x00\x04\x08\x01\x10\x02\x00\x00'
}
