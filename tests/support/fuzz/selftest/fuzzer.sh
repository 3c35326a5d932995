# Sourced by tests/support/fuzz/run_fuzzer.sh: a fuzzer that fails at once.
fuzz_target=crashing_fuzzer
fuzz_project=CrashingFuzz
fuzz_max_len=16

fuzz_seeds() {
  printf 'x' > "$1/x"
}
