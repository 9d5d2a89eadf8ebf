#!/bin/sh
# Installs the build into a scratch prefix and checks that the programs and
# their manual pages are where a command-line tool's belong, and work there.
#   install_test.sh BUILD_DIR
set -eu
build=$1
source=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/scantape"
test -f "$prefix/share/man/man1/scantape.1.gz"
gzip -dc "$prefix/share/man/man1/scantape.1.gz" | cmp -s - "$source/doc/scantape.1"
out=$(printf '' | "$prefix/bin/scantape" 2>/dev/null || true)
case $out in
  "Scantape, by "*) ;;
  *) echo "installed scantape does not start: $out" >&2; exit 1 ;;
esac
if command -v man >/dev/null 2>&1; then
  MANPATH="$prefix/share/man" man -w scantape | grep -q "$prefix/share/man/man1/scantape.1"
fi
test -x "$prefix/bin/scantape-check"
test -f "$prefix/share/man/man1/scantape-check.1.gz"
gzip -dc "$prefix/share/man/man1/scantape-check.1.gz" | cmp -s - "$source/doc/scantape-check.1"
case $("$prefix/bin/scantape-check" --version) in
  "scantape-check "*) ;;
  *) echo "installed scantape-check does not start" >&2; exit 1 ;;
esac
if command -v man >/dev/null 2>&1; then
  MANPATH="$prefix/share/man" man -w scantape-check | grep -q "$prefix/share/man/man1/scantape-check.1"
fi
test -x "$prefix/bin/scantape-pick"
test -f "$prefix/share/man/man1/scantape-pick.1.gz"
gzip -dc "$prefix/share/man/man1/scantape-pick.1.gz" | cmp -s - "$source/doc/scantape-pick.1"
version=$("$prefix/bin/scantape-pick" --version)
case $version in
  "scantape-pick "[0-9]*) ;;
  *) echo "installed scantape-pick does not start: $version" >&2; exit 1 ;;
esac
if command -v man >/dev/null 2>&1; then
  MANPATH="$prefix/share/man" man -w scantape-pick | grep -q "$prefix/share/man/man1/scantape-pick.1"
fi
# Each program's bash completion is where bash-completion looks for it, and
# completes as asked: complete_as PROGRAM EXPECTED WORD... completes the last
# WORD after PROGRAM and the others, in a folder holding cap001.bmp and the
# folder overlays.
completions=$prefix/share/bash-completion/completions
for program in scantape scantape-check scantape-pick; do
  cmp -s "$completions/$program" "$source/completion/$program" ||
    { echo "no bash completion installed for $program" >&2; exit 1; }
done
mkdir "$prefix/work" "$prefix/work/overlays"
: >"$prefix/work/cap001.bmp"
complete_as() {
  program=$1 expected=$2
  shift 2
  got=$(cd "$prefix/work" && bash -c '
    completions=$1
    shift
    . "$completions/$1"
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    function=$(complete -p "$1" | sed "s/.* -F \([^ ]*\) .*/\1/")
    "$function"
    echo "${COMPREPLY[*]}"' sh "$completions" "$program" "$@")
  [ "$got" = "$expected" ] ||
    { echo "completing '$program $*' gives '$got', not '$expected'" >&2; exit 1; }
}
complete_as scantape --version --ve
complete_as scantape '' cap
complete_as scantape-check --overlay --ove
complete_as scantape-check overlays --overlay ''
complete_as scantape-check cap001.bmp ca
complete_as scantape-check '' --frame ''
complete_as scantape-pick --copy --co
complete_as scantape-pick '' --jobs ''
complete_as scantape-pick overlays ov
# The video reader's module is in the tool set's library folder, where the
# installed companions find it when given a recording.
set -- "$prefix"/lib*/scantape/scantape-video.so "$prefix"/lib/*/scantape/scantape-video.so
found=
for module in "$@"; do [ -f "$module" ] && found=$module; done
[ -n "$found" ] || { echo "no scantape-video.so installed under $prefix/lib" >&2; exit 1; }
if command -v ffmpeg >/dev/null 2>&1; then
  ffmpeg -nostdin -loglevel error -f lavfi -i color=c=black:s=320x200:r=25:d=0.08 \
    -c:v ffv1 "$prefix/clip.mkv"
  out=$("$prefix/bin/scantape-check" "$prefix/clip.mkv" 2>&1 || true)
  case $out in
    *"0 of 2 frames decode"*) ;;
    *) echo "installed scantape-check does not read a recording: $out" >&2; exit 1 ;;
  esac
fi
