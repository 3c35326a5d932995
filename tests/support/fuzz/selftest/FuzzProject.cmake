# Included from the project run_fuzzer.sh writes: the always-failing fuzzer
# that checks the runner's exit code.
td_add_fuzzer(NAME crashing_fuzzer FUZZER ${TD_FUZZ_DIR}/CrashingFuzzer.cpp)
