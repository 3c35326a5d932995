# Sourced by tests/support/fuzz/run_fuzzer.sh: the wire-schema envelope fuzzer,
# built against the schema sources that the main build generated.
fuzz_target=zentra_envelope_fuzzer
fuzz_project=ZentraProtocolsFuzz
fuzz_max_len=512

fuzz_check() {
  local generated=${defines[ZP_GENERATED_DIR]}
  for name in zentra_desktop_service zentra_peer_to_peer zentra_peer_to_server vyx_pb \
              zentra_connection; do
    if [ ! -f "$generated/$name.pb.cc" ]; then
      echo "generated source $generated/$name.pb.cc is missing: build zentra_protocols first" >&2
      exit 1
    fi
  done
}

# Seeds: one valid payload per envelope family and a request and a response
# header, so the fuzzer starts past the identifier and type checks.
fuzz_seeds() {
  local seeds=$1
  seed() { printf "$2" > "$seeds/$1"; }
  seed ping           '\x89\x01\x08\x05'
  seed pong           '\x89\x02\x08\xff\xff\xff\xff\x0f'
  seed create_lobby   '\x87\x01\x09\x05\x00\x00\x00\x00\x00\x00\x01\x10\x03'
  seed join_response  '\x87\x04\x09\x05\x00\x00\x00\x00\x00\x00\x01\x10\x01\x1a\x14\x09\x07\x00\x00\x00\x00\x00\x00\x00\x11\x09\x00\x00\x00\x00\x00\x00\x02\x18\x01'
  seed member_joined  '\x87\x06\x09\x05\x00\x00\x00\x00\x00\x00\x01\x12\x14\x09\x07\x00\x00\x00\x00\x00\x00\x00\x11\x09\x00\x00\x00\x00\x00\x00\x02\x18\x03'
  seed state_report   '\x87\x0a\x09\x05\x00\x00\x00\x00\x00\x00\x01\x11\x07\x00\x00\x00\x00\x00\x00\x00\x18\x02'
  seed lobby_props    '\x88\x01\x12\x06\x0a\x01\x61\x12\x01\x62\x18\x02'
  seed member_props   '\x88\x02\x1a\x06\x0a\x01\x61\x12\x01\x62'
  seed custom_packet  '\x88\x03\x0a\x04roll\x10\x01'
  seed lobby_message  '\x88\x04\x12\x02hi'
  seed request_header '\x08\x01\x10\x03\x18\x0c\x20\x01'
  seed response_head  '\x08\x01\x10\x04\x18\x28\xa0\x06\x05\xa8\x06\xc8\x01\xb2\x06\x02ok\xb8\x06\x1e'
  seed auth_info      '\x0a\x03tok\x10\x01'
}
