#!/bin/sh
# Makes the build tree's packages with cpack in a scratch directory, then
# checks their listing against the expected files (directories aside), and
# their metadata or text files; the .debs' programs are run on a picture and
# a recording, with and without the video package:
#   package_test.sh deb|zip BUILD_DIR SOURCE_DIR EXPECTED_PATH...
# where each EXPECTED_PATH of a .deb is PACKAGE:PATH.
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
  # Lines end in the path, as ./usr/bin/scantape; symbolic links in "-> target".
  # Each path is listed as PACKAGE:PATH.
  for package in scantape scantape-video; do
    set -- "$work"/out/${package}_*.deb
    [ -f "$1" ] || fail "no $package .deb made: $(ls "$work/out")"
    dpkg-deb --contents "$1" | awk '{print $6}' | grep -v '/$' |
      sed "s|^\./|$package:|"
  done | LC_ALL=C sort >"$work/listed"
  programs=$(ls "$work"/out/scantape_*.deb) video=$(ls "$work"/out/scantape-video_*.deb)
  field() { dpkg-deb --field "$1" "$2"; }
  for deb in "$programs" "$video"; do
    [ -n "$(field "$deb" Version)" ] || fail "$deb: no Version"
    [ "$(field "$deb" Section)" = utils ] || fail "$deb: Section: $(field "$deb" Section)"
    case $(field "$deb" Maintainer) in
      *"<"*@*">") ;;
      *) fail "$deb: Maintainer: $(field "$deb" Maintainer)" ;;
    esac
    case $(field "$deb" Depends) in
      *libc6*) ;;
      *) fail "$deb: Depends not worked out: '$(field "$deb" Depends)'" ;;
    esac
    field "$deb" Description | grep -q 'Licence: MIT' || fail "$deb: Description names no licence"
  done
  [ "$(field "$programs" Package)" = scantape ] || fail "Package: $(field "$programs" Package)"
  [ "$(field "$video" Package)" = scantape-video ] || fail "Package: $(field "$video" Package)"
  # The FFmpeg libraries are the video reader's alone; scantape recommends it,
  # and it needs the scantape of its own version.
  for library in libavformat libavcodec libswscale libavutil; do
    case $(field "$video" Depends) in
      *"$library"*) ;;
      *) fail "scantape-video Depends names no $library: '$(field "$video" Depends)'" ;;
    esac
    case $(field "$programs" Depends) in
      *"$library"*) fail "scantape Depends names $library: '$(field "$programs" Depends)'" ;;
    esac
  done
  [ "$(field "$programs" Recommends)" = scantape-video ] ||
    fail "scantape Recommends: '$(field "$programs" Recommends)'"
  case $(field "$video" Depends) in
    "scantape (= $(field "$programs" Version))"*) ;;
    *) fail "scantape-video Depends: '$(field "$video" Depends)'" ;;
  esac
  # The compressed texts are their sources, gzip -9n: no name, no time stamp.
  dpkg-deb --extract "$programs" "$work/root"
  for pair in $(cd "$source/doc" && ls *.1 | sed 's|.*|usr/share/man/man1/&.gz:doc/&|') \
      usr/share/doc/scantape/changelog.gz:doc/changelog; do
    packed=$work/root/${pair%%:*} original=$source/${pair#*:}
    [ -f "$packed" ] || continue
    gzip -dc "$packed" | cmp -s - "$original" || fail "${pair%%:*} is not ${pair#*:}"
    # Header bytes 3 to 7: the flags (no name stored) and the time, all zero.
    [ "$(od -An -tu1 -j3 -N5 "$packed" | tr -d ' ')" = 00000 ] ||
      fail "${pair%%:*} carries a file name or a time stamp"
  done
  # The packages' files at work, unpacked as dpkg puts them (dpkg itself
  # needs root): with scantape alone, pictures are read and a recording is
  # refused for want of the module; with both, the recording is read.
  "$build/scantape_paint" "$source/demo/payload.txt" "$work/cap" 3 >/dev/null
  ffmpeg -nostdin -loglevel error -f lavfi -i color=c=black:s=320x200:r=25:d=0.08 \
    -c:v ffv1 "$work/clip.mkv"
  check=$work/root/usr/bin/scantape-check
  out=$("$check" "$work/cap001.bmp" 2>&1) || fail "scantape alone: pictures: $out"
  case $out in
    *"1 of 1 capture decodes"*) ;;
    *) fail "scantape alone does not read a picture: $out" ;;
  esac
  out=$("$check" "$work/clip.mkv" 2>&1) && fail "scantape alone read a recording: $out"
  case $out in
    *"scantape-video.so is not installed: "*) ;;
    *) fail "scantape alone: no line that the module is not installed: $out" ;;
  esac
  dpkg-deb --extract "$video" "$work/root"
  out=$("$check" "$work/clip.mkv" 2>&1 || true)
  case $out in
    *"0 of 2 frames decode"*) ;;
    *) fail "scantape with scantape-video does not read a recording: $out" ;;
  esac
  ;;
zip)
  set -- "$work"/out/scantape-*.zip
  [ -f "$1" ] || fail "no .zip made: $(ls "$work/out")"
  zip=$1
  unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort >"$work/listed"
  # The texts are the sources with CR LF line ends: every LF has its CR,
  # and taking the CRs away gives the source back.
  for pair in README.txt:doc/windows-readme.txt LICENSE.txt:LICENSE; do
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
