#!/bin/sh
# Configures a copy of the source tree whose path holds a blank and runs its
# manual page checks there: every path that CMake puts into a command must
# reach it whole.
#   blank_path_test.sh SOURCE_DIR
set -eu
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/with space/src"
mkdir -p "$copy"
for entry in CMakeLists.txt LICENSE README.md bench capture cassette check cmake companion demo doc \
    front fuzz media pick tests; do
  cp -R "$source/$entry" "$copy/"
done
cmake -S "$copy" -B "$copy/build" >/dev/null
ctest --test-dir "$copy/build" --output-on-failure \
  -R '^(check_|pick_)?manual_page_renders_without_warnings$' >"$scratch/log" 2>&1 ||
  { cat "$scratch/log" >&2; exit 1; }
grep -q '100% tests passed, 0 tests failed out of 3' "$scratch/log" ||
  { cat "$scratch/log" >&2; exit 1; }
