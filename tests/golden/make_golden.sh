#!/usr/bin/env bash
# Makes the golden files of the container's current coded form, with their
# MANIFEST, from the committed fixtures in tests/data. This is the record of
# how the committed files in tests/golden/v0/ were made (with the brevane
# binary of that time); the test suite never runs it, it only decodes the
# committed files (tests/golden_test.cpp).
#   tests/golden/make_golden.sh BREVANE_BINARY OUT_DIR
# OUT_DIR must not exist yet, so that committed golden files are never
# overwritten: when the coded form changes, its golden files go to a new
# folder (tests/golden/v1/, ...) and the old ones stay as they are.
#
# Each case is an input cut to its first N ADTS frames (whole frames, bytes
# taken as they are), compressed with the case's options and rebuilt with the
# matching decompression options. MANIFEST has a comment at its top, then
# one line per case:
#   NAME SIZE FNV1A [DECOMPRESSION OPTIONS...]
# NAME is a container in the folder or, for -m, the stem of ten stream
# files; SIZE and FNV1A (64-bit, hex) are those of the rebuilt file.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BREVANE_BINARY OUT_DIR" >&2
    exit 2
fi
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BREVANE=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
OUT=$2
DATA=$ROOT/tests/data
if [ -e "$OUT" ]; then
    echo "$0: $OUT exists; golden files are made once, into a new folder" >&2
    exit 1
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"

# cut_frames IN N OUT: the first N ADTS frames of IN, byte for byte.
cut_frames() {
    local in=$1 n=$2 out=$3 pos=0 i len b0 b1 b2 b3 b4 b5
    for ((i = 0; i < n; ++i)); do
        read -r b0 b1 b2 b3 b4 b5 < <(od -An -v -tu1 -j "$pos" -N 6 "$in")
        if [ "${b0:-}" != 255 ] || (( (b1 & 0xF0) != 0xF0 )); then
            echo "$0: $in has no ADTS frame $i (offset $pos)" >&2
            exit 1
        fi
        len=$(( ((b3 & 3) << 11) | (b4 << 3) | (b5 >> 5) ))
        pos=$((pos + len))
    done
    head -c "$pos" "$in" > "$out"
}

# fnv1a FILE: 64-bit FNV-1a of the file in 16 hex digits (bash arithmetic is
# 64-bit two's complement; the offset basis 0xcbf29ce484222325 is written as
# its signed value).
fnv1a() {
    local h=-3750763034362895579 b
    for b in $(od -An -v -tu1 "$1"); do
        h=$(( (h ^ b) * 1099511628211 ))
    done
    printf '%016x' "$h"
}

# golden NAME INPUT FRAMES LOSSLESS OPTIONS...: compresses the cut input with
# OPTIONS into OUT/NAME (with -m: the ten stream files of stem OUT/NAME),
# rebuilds it with the same OPTIONS and adds its MANIFEST line. LOSSLESS=1
# checks that the rebuilt file is the cut input itself.
golden() {
    local name=$1 input=$2 frames=$3 lossless=$4
    shift 4
    local cut=$WORK/$name.aac rebuilt=$WORK/${name}_rec.aac
    cut_frames "$DATA/$input" "$frames" "$cut"
    "$BREVANE" "$@" "-o$OUT/$name" "$cut" > /dev/null
    "$BREVANE" -d "$@" "-o$rebuilt" "$OUT/$name" > /dev/null
    if [ "$lossless" = 1 ] && ! cmp -s "$cut" "$rebuilt"; then
        echo "$0: $name does not rebuild its input" >&2
        exit 1
    fi
    echo "$name $(stat -c %s "$rebuilt") $(fnv1a "$rebuilt")${*:+ $*}" >> "$OUT/MANIFEST"
}

cat > "$OUT/MANIFEST" <<'END'
# NAME SIZE FNV1A [OPTIONS...], one line per golden file: NAME is a
# container in this folder or, with -m, the stem of ten stream files; SIZE
# and FNV1A (64-bit, hex) are those of the file that `brevane -d OPTIONS`
# rebuilds from it. Made by tests/golden/make_golden.sh.
END

# LC stereo 44.1 kHz (M/S in most frames, one frame of short windows), as a
# container and as the ten -m stream files.
golden stereo_lc.swp         sample.aac      32 1
golden stereo_lc_m           sample.aac      32 1 -m
# A cut-off band: only the lines from 2 to 11 kHz are carried (lossy).
golden stereo_band.swp       sample.aac      32 0 -l2000 -h11000
# LC mono 48 kHz with TNS, by default and in static mode (which drops TNS
# data unless -t is given).
golden mono_lc.swp           mono_lc_48k.aac 64 1
golden mono_static.swp       mono_lc_48k.aac 64 0 -s
golden mono_static_tns.swp   mono_lc_48k.aac 64 0 -s -t
# Main profile: prediction in 6 of the 32 frames.
golden main_pred.swp         main_pred.aac   32 1
# LC stereo with clicks: short windows in 3 of the 32 frames, M/S.
golden short_ms_is.swp       short_ms_is.aac 32 1
