# Sourced by tests/support/fuzz/run_fuzzer.sh: the JSON-layer fuzzer (documents,
# typed reads, the compact writer and the error body of a response).
fuzz_target=zentra_json_fuzzer
fuzz_project=ZentraJsonFuzz
fuzz_max_len=8192

# Seeds: answers shaped like the web services' ones, the syntax the reader
# accepts (comments, escapes, numbers of every kind) and nesting at and past
# the depth limit.
fuzz_seeds() {
  local seeds=$1
  seed_text lobby '{"id":72057594037927941,"member_max_count":4,"properties":{"name":"a b"},"members":[{"id":7,"properties":{}}],"server_address":"10.0.0.1:6000"}'
  seed_text token '{"access_token":"AT","refresh_token":"RT","expires_in":3600,"user_id":"123"}'
  seed_text error '{"error":"invalid_grant","error_description":"wrong credentials"}'
  seed_text stats '{"items":[{"name":"kills","value":12},{"name":"ratio","value":0.75,"type":"float"}]}'
  seed_text numbers '{"a":-9223372036854775808,"b":18446744073709551615,"c":1e400,"d":-0,"e":1.5e-300,"f":3.0}'
  seed_text strings '{"s":"\u00e9\ud83d\ude00\n\t\"\\\/","t":"\u0000","u":"\u00ff"}'
  seed_text comments '// c
{"a":/* b */[true,false,null]}'
  seed_text not_object '[1,2,{"a":[]}]'
  seed_text cut_off '{"a":[1,2,{"b":"'
  head -c 999 /dev/zero | tr '\0' '[' > "$seeds/arrays_999"
  head -c 1001 /dev/zero | tr '\0' '[' > "$seeds/arrays_1001"
  : > "$seeds/objects_1001"
  for _ in $(seq 1001); do printf '{"a":' >> "$seeds/objects_1001"; done
}
