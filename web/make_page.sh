#!/usr/bin/env bash
# Makes the web page: OUT/ gets index.html with its script and style, the emulator
# (v86 from npm, installed into DEPS), Debian's SeaBIOS, the diskette ZANTU.IMG
# (the FreeDOS boot diskette with TOLVAK, ZANTU, sample files and their notes), the
# DOS package ZANTU.ZIP and the licences of what the page serves.
#
# The notes on the diskette are written by ZANTU itself, run on the model with the
# diskette as drive A: (sample_notes.txt holds the keys).
#
# Where the emulator cannot be installed (no network and nothing in npm's cache) it
# says so, makes no page and exits 0, so that the rest of the build goes on. Any
# other failure is a fault of the build and exits 1.
#
# Usage: make_page.sh WEB_SOURCES OUT DEPS FREEDOS_IMAGE REALMODE_DIR ZANTU_BINARY
#                     SEABIOS_DIR V86_VERSION
set -euo pipefail
if [ $# -ne 8 ]; then
  echo "usage: make_page.sh WEB_SOURCES OUT DEPS FREEDOS_IMAGE REALMODE_DIR ZANTU_BINARY SEABIOS_DIR V86_VERSION" >&2
  exit 2
fi
sources=$1 out=$2 deps=$3 freedos=$4 realmode=$5 zantu=$6 seabios=$7 v86_version=$8
v86=$deps/node_modules/v86

installed_v86() {
  [ -f "$v86/package.json" ] && node -p "require('$v86/package.json').version" 2>/dev/null
}
if [ "$(installed_v86)" != "$v86_version" ]; then
  mkdir -p "$deps"
  if ! npm install --prefix "$deps" --no-audit --no-fund --save-exact --prefer-offline \
    "v86@$v86_version" >"$deps/npm-v86.log" 2>&1; then
    echo "Web page: not made: npm could not install v86@$v86_version (see $deps/npm-v86.log)"
    rm -rf "$out"
    exit 0
  fi
fi

stage=$(mktemp -d "${out%/}.XXXXXX")
work=$(mktemp -d)
trap 'rm -rf "$stage" "$work"' EXIT

# The diskette: FreeDOS as it comes, our AUTOEXEC.BAT, the DOS package in A:\ZANTU\
# and the samples in A:\SAMPLES\ (text files get DOS line ends; the samples carry a
# date of their own, so that the listing looks the same on every build).
image=$stage/ZANTU.IMG
cp "$freedos" "$image"
chmod u+w "$image"
export MTOOLS_SKIP_CHECK=1
mmd -i "$image" ::/ZANTU ::/SAMPLES
mcopy -i "$image" "$realmode/ZANTU/ZANTU.EXE" "$realmode/ZANTU/TOLVAK.COM" \
  "$realmode/ZANTU/README.TXT" ::/ZANTU/
for text in "$sources"/diskette/AUTOEXEC.BAT "$sources"/diskette/SAMPLES/*.TXT; do
  relative=${text#"$sources"/diskette/}
  mkdir -p "$work/dos/$(dirname "$relative")"
  sed 's/$/\r/' "$text" >"$work/dos/$relative"
  touch -d '1994-05-03 10:00' "$work/dos/$relative"
done
mcopy -o -m -i "$image" "$work/dos/AUTOEXEC.BAT" ::/
mcopy -m -i "$image" "$work"/dos/SAMPLES/*.TXT ::/SAMPLES/

mkdir "$work/c"
if ! "$zantu" --drive "C=$work/c" --floppy "A=$image" --script "$sources/sample_notes.txt" \
  >"$work/notes.log" 2>&1; then
  echo "Web page: ZANTU on the model failed to write the sample notes:" >&2
  cat "$work/notes.log" >&2
  exit 1
fi
for notes in FILEINFO.NTZ ZANTU/ZANTU.NTZ SAMPLES/SAMPLES.NTZ; do
  if ! mdir -b -i "$image" "::/$notes" >/dev/null 2>&1; then
    echo "Web page: the sample notes are not on the diskette (no A:\\${notes//\//\\}):" >&2
    cat "$work/notes.log" >&2
    exit 1
  fi
done

cp "$v86/build/libv86.js" "$v86/build/v86.wasm" "$stage/"
cp "$v86/LICENSE" "$stage/v86-LICENSE.txt"
cp "$seabios/bios.bin" "$seabios/vgabios-stdvga.bin" "$stage/"
cp /usr/share/common-licenses/GPL-2 "$stage/GPL-2.txt"
cp /usr/share/common-licenses/LGPL-3 "$stage/LGPL-3.txt"
cp "$realmode/ZANTU.ZIP" "$sources/page.js" "$sources/page.css" "$stage/"
# The page tells a diskette saved in the browser from an earlier build by this mark.
diskette_id=$(sha256sum "$image" | cut -c 1-16)
sed "s/@DISKETTE_ID@/$diskette_id/" "$sources/index.html" >"$stage/index.html"
chmod 755 "$stage"

rm -rf "$out"
mv "$stage" "$out"
size=$(find "$out" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
echo "Web page: $out ($size bytes in $(find "$out" -type f | wc -l) files)"
