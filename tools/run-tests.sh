#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and process
# tests, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# the tests that run threads under ThreadSanitizer, and each fuzz target
# briefly on its seed corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
bash "$root/tools/setup.sh"

export ALSOFT_DRIVERS=null
export TZ=UTC
export TW_NO_ALERTS=1
xvfb=(xvfb-run -a -s "-screen 0 1280x800x24")

# The test executables whose tests run threads (the pipe and the thread
# primitives, script workers and the heap tracker, the game as a process with
# its input and its shutdown, HTTP transfers pumped from workers and sockets,
# the audio streaming thread, particle sounds beside workers' locked audio
# calls, plug-in calls from workers, save states made and loaded on two
# script threads at once, forks made on two script threads at once, the
# script interface's workers and locks, render scenes drawn on threads other
# than the frame's): the ThreadSanitizer tree builds and runs only these.
# Every new threaded test executable joins this list.
tsan_tests=(tw_tests_core tw_tests_script tw_tests_input tw_tests_app tw_tests_online
            tw_tests_audio tw_tests_audio_wave tw_tests_effects tw_tests_plugins tw_tests_savestate
            tw_tests_scene tw_tests_replay tw_tests_fork tw_tests_scriptapi tw_tests_graphics)

echo "== build"
bash "$root/tools/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== tests"
"${xvfb[@]}" ctest --test-dir "$root/build" -j "$jobs" --output-on-failure

echo "== sanitizer build"
bash "$root/tools/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON
echo "== sanitizer tests"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "${xvfb[@]}" ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure

echo "== thread sanitizer build"
tsan_list="$(IFS=';'; echo "${tsan_tests[*]}")"
bash "$root/tools/build.sh" build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_TSAN=ON \
  "-DTW_TEST_EXECUTABLES=$tsan_list"
echo "== thread sanitizer tests"
# Calls into the sanitizer's interceptors from libraries that are not
# instrumented (the GL driver's framebuffer copies, SDL) are not checked: they
# would make the game many times slower to start and cannot be ours to fix.
# Their locks still order our threads.
tsan_options="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1"
TSAN_OPTIONS="$tsan_options suppressions=$root/tools/tsan.supp" \
  "${xvfb[@]}" ctest --test-dir "$root/build-tsan" -j "$jobs" --output-on-failure

echo "== fuzz build"
bash "$root/tools/build.sh" build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_FUZZ=ON \
  -DTW_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
echo "== fuzz runs"
bash "$root/tools/run-fuzz.sh" "$root/build-fuzz" "${TW_FUZZ_SECONDS:-10}"
