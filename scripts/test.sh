#!/usr/bin/env bash
# The project's test command: installs what is missing, builds with warnings as errors, runs every test
# suite (network-namespace suites in a namespace of their own, display suites under Xvfb), then the
# unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded tests under
# ThreadSanitizer. The sanitizer builds make only the test binaries they run. Each stage says how long it
# took (wall time and the CPU time of everything it ran); ccache, when present, keeps compiled objects
# from one run to the next.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

bash scripts/setup.sh

LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
TIMEFORMAT='   stage took %0Rs wall, %0Us user + %0Ss system CPU'

configure_and_build() {  # folder, target ("all" for everything), extra cmake options...
  local dir=$1 target=$2; shift 2
  cmake -S "$ROOT" -B "$dir" -G Ninja -DSKYPLATE_WERROR=ON "${LAUNCHER[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" --target "$target"
}

in_netns() {  # runs a command in a network namespace of its own, loopback up
  unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
}

has_label() {  # build folder, label: true when any test carries it
  ctest --test-dir "$1" -N -L "$2" 2>/dev/null | grep -q "Total Tests: [1-9]"
}

run_suites() {  # build folder
  local dir=$1
  ctest --test-dir "$dir" -LE 'netns|display|integration|package' --output-on-failure -j "$JOBS"
  if has_label "$dir" netns; then in_netns ctest --test-dir "$dir" -L netns -LE display --output-on-failure; fi
  # Windows on a screen, many against the service program (fixed ports): Xvfb at 1920 x 1080 inside a
  # network namespace of their own.
  if has_label "$dir" display; then
    in_netns xvfb-run -a -s '-screen 0 1920x1080x24' ctest --test-dir "$dir" -L display --output-on-failure
  fi
  if has_label "$dir" integration; then in_netns ctest --test-dir "$dir" -L integration --output-on-failure; fi
}

echo "== build"
time configure_and_build build all
echo "== test"
time run_suites build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: build the unit tests"
time configure_and_build build-asan unit_tests -DSKYPLATE_SANITIZE=ON -DSKYPLATE_BENCHMARKS=OFF -DSKYPLATE_GUI=OFF
echo "== AddressSanitizer + UndefinedBehaviorSanitizer: unit tests"
time ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -L unit --output-on-failure -j "$JOBS"

# Fuzzing (clang's libFuzzer, ASan + UBSan): the configuration file parser and the RPC request stream, each
# from its seed corpus (tests/fuzz/corpus) for FUZZ_SECONDS; a crash stops the run and leaves its input in
# build-fuzz/ (run the target on that file to see it again).
FUZZ_SECONDS=${FUZZ_SECONDS:-25}
run_fuzzer() {  # build folder, target, corpus name, maximum input length
  local corpus log status=0
  corpus=$(mktemp -d)
  log="$1/$2.log"
  "$1/tests/fuzz/$2" -max_total_time="$FUZZ_SECONDS" -max_len="$4" -print_final_stats=1 -artifact_prefix="$1/" \
    "$corpus" "$ROOT/tests/fuzz/corpus/$3" >"$log" 2>&1 || status=$?
  rm -rf "$corpus"
  if [ "$status" -ne 0 ]; then tail -n 40 "$log"; return "$status"; fi
  echo "   $2: $(grep -E '^stat::number_of_executed_units' "$log" | grep -oE '[0-9]+') inputs, no fault"
}
echo "== fuzz: build the fuzz targets (clang)"
time configure_and_build build-fuzz fuzzers -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSKYPLATE_FUZZ=ON \
  -DSKYPLATE_BENCHMARKS=OFF -DSKYPLATE_GUI=OFF
echo "== fuzz: configuration parser and RPC request stream, ${FUZZ_SECONDS} s each"
time { run_fuzzer build-fuzz XmlConfigFuzzer xml 4096 && run_fuzzer build-fuzz RpcStreamFuzzer rpc 8192; }

echo "== ThreadSanitizer: build the threaded tests"
time configure_and_build build-tsan threaded_tests -DSKYPLATE_TSAN=ON -DSKYPLATE_BENCHMARKS=OFF -DSKYPLATE_GUI=OFF
echo "== ThreadSanitizer: threaded tests"
time TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan -L threaded --output-on-failure -j "$JOBS"

# Last: the Debian packages of the normal build, their contents read back and checked by lintian, then
# installed, removed and purged with dpkg (root, where systemd does not run), and in a container booted
# with systemd as PID 1 (root; its root file system is cached in /var/cache/skyplate-ci). Each skips with
# its reason where it cannot run and leaves the machine as it found it.
echo "== package: contents and lintian; dpkg install, remove, purge; the packages under systemd"
time ctest --test-dir build -L package --output-on-failure

echo "== all suites passed"
