#!/bin/sh
# Installs the build into a scratch prefix and checks that the program and
# its manual page are where a command-line tool's belong, and work there.
#   install_test.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/scantape"
test -f "$prefix/share/man/man1/scantape.1"
out=$(printf '' | "$prefix/bin/scantape" 2>/dev/null || true)
case $out in
  "Scantape, by "*) ;;
  *) echo "installed scantape does not start: $out" >&2; exit 1 ;;
esac
if command -v man >/dev/null 2>&1; then
  MANPATH="$prefix/share/man" man -w scantape | grep -q "$prefix/share/man/man1/scantape.1"
fi
