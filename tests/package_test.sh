#!/bin/sh
# Makes the build tree's package with cpack in a scratch directory, then
# checks its listing against the expected files (directories aside), and its
# metadata or text files:
#   package_test.sh deb|zip BUILD_DIR SOURCE_DIR EXPECTED_PATH...
set -eu
kind=$1 build=$2 source=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "$*" >&2; exit 1; }

printf '%s\n' "$@" | LC_ALL=C sort >"$work/expected"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }

case $kind in
deb)
  set -- "$work"/out/scantape_*.deb
  [ -f "$1" ] || fail "no .deb made: $(ls "$work/out")"
  deb=$1
  # Lines end in the path, as ./usr/bin/scantape; symbolic links in "-> target".
  dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' |
    sed 's|^\./||' | LC_ALL=C sort >"$work/listed"
  field() { dpkg-deb --field "$deb" "$1"; }
  [ "$(field Package)" = scantape ] || fail "Package: $(field Package)"
  [ -n "$(field Version)" ] || fail "no Version"
  [ "$(field Section)" = utils ] || fail "Section: $(field Section)"
  case $(field Maintainer) in
    *"<"*@*">") ;;
    *) fail "Maintainer: $(field Maintainer)" ;;
  esac
  case $(field Depends) in
    *libc6*) ;;
    *) fail "Depends not worked out: '$(field Depends)'" ;;
  esac
  # The video reader's FFmpeg libraries are named too, from the module.
  for library in libavformat libavcodec libswscale libavutil; do
    case $(field Depends) in
      *"$library"*) ;;
      *) fail "Depends names no $library: '$(field Depends)'" ;;
    esac
  done
  field Description | grep -q 'Licence: MIT' || fail "Description names no licence"
  # The compressed texts are their sources, gzip -9n: no name, no time stamp.
  dpkg-deb --extract "$deb" "$work/root"
  for pair in $(cd "$source/doc" && ls *.1 | sed 's|.*|usr/share/man/man1/&.gz:doc/&|') \
      usr/share/doc/scantape/changelog.gz:doc/changelog; do
    packed=$work/root/${pair%%:*} original=$source/${pair#*:}
    [ -f "$packed" ] || continue
    gzip -dc "$packed" | cmp -s - "$original" || fail "${pair%%:*} is not ${pair#*:}"
    # Header bytes 3 to 7: the flags (no name stored) and the time, all zero.
    [ "$(od -An -tu1 -j3 -N5 "$packed" | tr -d ' ')" = 00000 ] ||
      fail "${pair%%:*} carries a file name or a time stamp"
  done
  ;;
zip)
  set -- "$work"/out/scantape-*.zip
  [ -f "$1" ] || fail "no .zip made: $(ls "$work/out")"
  zip=$1
  unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort >"$work/listed"
  # The texts are the sources with CR LF line ends: every LF has its CR,
  # and taking the CRs away gives the source back.
  for pair in README.txt:README.md LICENSE.txt:LICENSE; do
    name=${pair%%:*} original=${pair#*:}
    path=$(grep "/$name\$" "$work/listed" || true)
    [ -n "$path" ] || continue
    unzip -p "$zip" "$path" >"$work/text"
    lf=$(tr -cd '\n' <"$work/text" | wc -c)
    crlf=$(grep -c "$(printf '\r')\$" "$work/text" || true)
    [ "$lf" -gt 0 ] && [ "$lf" -eq "$crlf" ] || fail "$name: $crlf of $lf lines end in CR LF"
    tr -d '\r' <"$work/text" | cmp -s - "$source/$original" || fail "$name differs from $original"
  done
  # The FFmpeg DLLs say which Debian source package they were built from,
  # and carry FFmpeg's licence, the LGPL.
  path=$(grep '/FFmpeg-VERSION.txt$' "$work/listed" || true)
  if [ -n "$path" ]; then
    unzip -p "$zip" "$path" | grep -q "built from Debian's source package ffmpeg [0-9]" ||
      fail "FFmpeg-VERSION.txt names no Debian source version"
    path=$(grep '/FFmpeg-COPYING.LGPLv2.1.txt$' "$work/listed")
    unzip -p "$zip" "$path" | grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' ||
      fail "FFmpeg-COPYING.LGPLv2.1.txt is not the LGPL"
  fi
  ;;
*) fail "unknown package kind $kind" ;;
esac

diff -u "$work/expected" "$work/listed" >&2 || fail "$kind package holds other files than expected"
