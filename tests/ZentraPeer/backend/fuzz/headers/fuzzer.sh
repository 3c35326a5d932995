# Sourced by tests/support/fuzz/run_fuzzer.sh: the response-header fuzzer
# (header lines as the HTTP client receives them, the header map of a
# response and its error body).
fuzz_target=zentra_header_fuzzer
fuzz_project=ZentraHeaderFuzz
fuzz_max_len=2048

# Seeds: header blocks as servers send them, with odd blanks, empty names
# and values, folded and bare lines.
fuzz_seeds() {
  seed plain     'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n'
  seed redirect  'HTTP/1.1 302 Found\r\nLocation: https://h:1/p?a=b\r\nSet-Cookie: a=b; Path=/\r\n\r\n'
  seed blanks    'X:  a b \t\r\n :v\r\nEmpty:\r\n\t: \r\nNo colon here\r\n:\r\n'
  seed folded    'X-Long: one\r\n  two\r\nx-long: three\r\nX-LONG:four\n'
  seed error     'HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\n\r\n{"error":"a","error_description":"b"}'
}
