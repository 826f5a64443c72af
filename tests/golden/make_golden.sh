#!/usr/bin/env bash
# Makes the golden files of one container form, with their MANIFEST, from the
# committed fixtures in tests/data. This is the record of how the committed
# files in tests/golden/FORM/ were made (each with the brevane binary of its
# time); the test suite never runs it, it only decodes the committed files
# (tests/golden_test.cpp).
#   tests/golden/make_golden.sh FORM BREVANE_BINARY OUT_DIR
# FORM is v0 (the headerless form, written with --headerless since the
# self-describing form became the default), v1 (the self-describing form) or
# v1-layout (the self-describing form's layout form, header flag 4: streams
# that are not one single channel or channel pair element per frame) or
# v1-mp4 (the self-describing form of MP4-family input: version 1, input
# kind 2), v1-mp4tracks (its form of several coded tracks, header flag 16)
# v1-mp4ahead (its size table in front of the samples blanked, section
# tag 12) or v1-mp4runs (the size fields of its fragment runs blanked,
# section tag 13); v2, v2-layout, v2-mp4 and v2-mp4tracks are the same
# cases in version 2 (the second model generation, the default since it
# came, whose coded containers of one track carry flag 8, independent
# segments; the v1 forms are made with --generation=1).
# v2-sealed-ts is the sealed form of MPEG transport streams (input kind 3)
# and v2-sealed-latm that of LOAS frames (input kind 4); both came after
# sealing: there is no unsealed one. v3-sealed is the v2-sealed cases in
# format version 3 (--generation=3: the writer's version and the level in
# the header, the default level), v3-sealed-strong the same at level 9.
# v4-sealed-strong is v3-sealed-strong in format version 4 (--generation=4:
# the strong models start from their trained priors and mix the signs).
# v4-sealed-mid is the same cases at level 5 (the default spectral models,
# the strong scalefactor models), which came with version 4.
# v5-sealed-strong is v4-sealed-strong in format version 5 (the strong
# spectral model reads each list's shape and running loudness).
# v2-sealed-tstracks is the form of a
# transport stream's PIDs as tracks (input kind 3 with flag 16: several AAC
# PIDs, or one whose frames a damaged stretch breaks, its bytes carried as
# stream runs, section tag 18). v2-sealed-latmwoven is the LOAS form whose
# skeleton comes with the segments (flag 32, woven), the same cases; since
# it came, a binary makes LOAS containers of that form only, so
# v2-sealed-latm can no longer be made again. v2-sealed-tswoven is likewise
# the form of one PID of a transport stream with its skeleton woven (flag
# 32), the cases of v2-sealed-ts, which a binary can no longer make since.
# A FORM with -sealed after its version (v1-sealed, v2-sealed,
# v2-sealed-mp4, v2-sealed-mp4tracks) makes the same cases sealed (header
# flag 128: section checksums seeded with their place, a checksum per coded
# segment, a lossy container's rebuilt checksum), as every coded container
# has been since sealing came; the forms without it were made before, by
# binaries that did not seal.
# OUT_DIR must not exist yet, so that committed golden files are never
# overwritten: when the container changes, its golden files go to a new
# folder (tests/golden/v2/, ...) and the old ones stay as they are.
#
# Each case is an input made of whole ADTS frames of a fixture (bytes taken
# as they are), for one case with bytes around and between them, compressed
# with the case's options and rebuilt. MANIFEST has a comment at its top,
# then one line per case:
#   NAME SIZE FNV1A [DECOMPRESSION OPTIONS...]
# NAME is a container in the folder or, for -m, the stem of ten stream
# files; SIZE and FNV1A (64-bit, hex) are those of the rebuilt file.
#
# v0 rebuilds with the compression options. v1 rebuilds with none (the
# header carries them), and the script checks each container's flags (a
# lossless case must keep the coded form, a lossy one must be flagged lossy,
# a stored one stored) and that a lossy rebuild is the one the headerless
# form gives with the options spelled out.
set -euo pipefail

case ${1:-} in v0 | v1 | v1-layout | v1-mp4 | v1-mp4tracks | v1-mp4ahead | v1-mp4runs | v2 | v2-layout | v2-mp4 | v2-mp4tracks) ;;
    v1-sealed | v2-sealed | v2-sealed-mp4 | v2-sealed-mp4tracks | v2-sealed-ts | v2-sealed-latm | v2-sealed-tstracks | v2-sealed-latmwoven | v2-sealed-tswoven) ;;
    v3-sealed | v3-sealed-strong | v4-sealed-strong | v4-sealed-mid | v5-sealed-strong) ;;
    *) set -- ;;
esac
if [ $# -ne 3 ]; then
    echo "usage: $0 v0|v1|v1-layout|v1-mp4|v1-mp4tracks|v1-mp4ahead|v1-mp4runs|v2|v2-layout|v2-mp4|v2-mp4tracks|v1-sealed|v2-sealed|v2-sealed-mp4|v2-sealed-mp4tracks|v2-sealed-ts|v2-sealed-latm|v2-sealed-tstracks|v2-sealed-latmwoven|v2-sealed-tswoven|v3-sealed|v3-sealed-strong|v4-sealed-strong|v4-sealed-mid|v5-sealed-strong BREVANE_BINARY OUT_DIR" >&2
    exit 2
fi
# The cases follow the form's kind (BASE: v0, v1, v1-layout or v1-mp4); the
# version is the model generation the containers are made with.
FORM=$1
# Sealed forms: flag 128 in every coded container.
SEAL=0
[ "${FORM/-sealed/}" = "$FORM" ] || SEAL=128
BASE=${FORM/-sealed/}
BASE=${BASE/#v2/v1}
BASE=${BASE/#v3/v1}
BASE=${BASE/#v4/v1}
BASE=${BASE/#v5/v1}
GEN=--generation=1
[ "${FORM#v2}" = "$FORM" ] || GEN=--generation=2
[ "${FORM#v3}" = "$FORM" ] || GEN=--generation=3
[ "${FORM#v4}" = "$FORM" ] || GEN=--generation=4
[ "${FORM#v5}" = "$FORM" ] || GEN=--generation=5
# v3-sealed-strong, v4-sealed-strong, v5-sealed-strong: the cases of v3-sealed at level 9 (the
# strong models); v4-sealed-mid at level 5.
LEVEL=
[ "${BASE%-strong}" = "$BASE" ] || LEVEL=-9
[ "${BASE%-mid}" = "$BASE" ] || LEVEL=-5
BASE=${BASE%-strong}
BASE=${BASE%-mid}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BREVANE=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
OUT=$3
DATA=$ROOT/tests/data
if [ -e "$OUT" ]; then
    echo "$0: $OUT exists; golden files are made once, into a new folder" >&2
    exit 1
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"

# frames FIXTURE FIRST N: frames FIRST to FIRST+N-1 of tests/data/FIXTURE,
# byte for byte, on stdout.
frames() {
    local in=$DATA/$1 first=$2 n=$3 pos=0 start=0 i len b0 b1 b2 b3 b4 b5
    for ((i = 0; i < first + n; ++i)); do
        ((i == first)) && start=$pos
        read -r b0 b1 b2 b3 b4 b5 < <(od -An -v -tu1 -j "$pos" -N 6 "$in")
        if [ "${b0:-}" != 255 ] || (( (b1 & 0xF0) != 0xF0 )); then
            echo "$0: $in has no ADTS frame $i (offset $pos)" >&2
            exit 1
        fi
        len=$(( ((b3 & 3) << 11) | (b4 << 3) | (b5 >> 5) ))
        pos=$((pos + len))
    done
    dd if="$in" iflag=skip_bytes,count_bytes skip="$start" count="$((pos - start))" bs=64K status=none
}

# byte N: the byte of value N (0 to 255) on stdout.
byte() {
    printf '%b' "\\0$(printf %o "$1")"
}

# id3v2_tag TITLE: an ID3v2.3 tag with a title frame (TITLE shorter than
# 100 characters) and 32 bytes of padding, on stdout.
id3v2_tag() {
    local title=$1
    local frame=$(( ${#title} + 2 ))  # text encoding byte, title, terminating zero
    printf 'ID3\003\000\000\000\000\000'
    byte $((10 + frame + 32))  # tag size (synchsafe; below 128 it is one byte)
    printf 'TIT2\000\000\000'
    byte "$frame"
    printf '\000\000\003%s\000' "$title"
    head -c 32 /dev/zero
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

# golden NAME KIND OPTIONS...: compresses $WORK/STEM.aac (STEM: NAME without
# .swp) with OPTIONS into OUT/NAME (with -m: the ten stream files of stem
# OUT/NAME), rebuilds it and adds its MANIFEST line. KIND says what the
# rebuilt file must be: lossless (the input itself), lossy (the cut-off or
# static rebuild) or stored (v1 only: the input itself, kept whole).
golden() {
    local name=$1 kind=$2
    shift 2
    # Stored containers and static mode are of version 1 whatever the
    # generation: version 2 and 3 folders leave them out.
    if [ "$GEN" != --generation=1 ] && { [ "$kind" = stored ] || [[ " $* " == *" -s "* ]]; }; then
        return
    fi
    local stem=${name%.swp}
    local input=$WORK/$stem.aac rebuilt=$WORK/${stem}_rec.aac
    if [ "$BASE" = v0 ]; then
        [ "$kind" != stored ] || { echo "$0: $name: v0 has no stored form" >&2; exit 1; }
        "$BREVANE" --headerless "$@" "-o$OUT/$name" "$input" > /dev/null
        "$BREVANE" -d "$@" "-o$rebuilt" "$OUT/$name" > /dev/null
    else
        # (Status 2: the warning of a lossy option.)
        "$BREVANE" $GEN $LEVEL "$@" "-o$OUT/$name" "$input" > /dev/null || [ $? -eq 2 ]
        "$BREVANE" -d "-o$rebuilt" "$OUT/$name" > /dev/null
        local magic flags want
        magic=$(head -c 4 "$OUT/$name" | od -An -tx1 | tr -d ' ')
        flags=$(od -An -tu1 -j 5 -N 1 "$OUT/$name" | tr -d ' ')
        case $kind in lossless) want=0 ;; stored) want=1 ;; lossy) want=2 ;; esac
        if [ "$kind" = lossless ] && [ "$(od -An -tu1 -j 4 -N 1 "$OUT/$name" | tr -d ' ')" != "${GEN#--generation=}" ]; then
            echo "$0: $name: not a container of version ${GEN#--generation=}" >&2
            exit 1
        fi
        [ "$BASE" != v1-layout ] || [ "$kind" = stored ] || want=$((want | 4))
        [ "$GEN" = --generation=1 ] || [ "$kind" = stored ] || want=$((want | 8))
        [ "$kind" = stored ] || want=$((want | SEAL))
        if [ "$magic" != 425256b1 ] || [ "$flags" != "$want" ]; then
            echo "$0: $name: magic $magic, flags $flags; a $kind case wants flags $want" >&2
            exit 1
        fi
        if [ "$kind" = lossy ] && [ "${FORM/-sealed/}" = v1 ]; then
            # (v2: the headerless form keeps the first generation, so a
            # lossy rebuild is compared with it in v1 only.)
            "$BREVANE" -f --headerless "$@" "-o$WORK/reference.swp" "$input" > /dev/null || [ $? -eq 2 ]
            "$BREVANE" -f -d "$@" "-o$WORK/reference.aac" "$WORK/reference.swp" > /dev/null
            if ! cmp -s "$WORK/reference.aac" "$rebuilt"; then
                echo "$0: $name does not rebuild as the headerless form with $* does" >&2
                exit 1
            fi
        fi
        set --  # the header carries the options
    fi
    if [ "$kind" != lossy ] && ! cmp -s "$input" "$rebuilt"; then
        echo "$0: $name does not rebuild its input" >&2
        exit 1
    fi
    echo "$name $(stat -c %s "$rebuilt") $(fnv1a "$rebuilt")${*:+ $*}" >> "$OUT/MANIFEST"
}

if [ "$BASE" = v0 ]; then
    cat > "$OUT/MANIFEST" <<'END'
# NAME SIZE FNV1A [OPTIONS...], one line per golden file: NAME is a
# container in this folder or, with -m, the stem of ten stream files; SIZE
# and FNV1A (64-bit, hex) are those of the file that `brevane -d OPTIONS`
# rebuilds from it. Made by tests/golden/make_golden.sh.
END
    frames sample.aac 0 32 > "$WORK/stereo_lc.aac"
    cp "$WORK/stereo_lc.aac" "$WORK/stereo_lc_m.aac"
    cp "$WORK/stereo_lc.aac" "$WORK/stereo_band.aac"
    frames mono_lc_48k.aac 0 64 > "$WORK/mono_lc.aac"
    cp "$WORK/mono_lc.aac" "$WORK/mono_static.aac"
    cp "$WORK/mono_lc.aac" "$WORK/mono_static_tns.aac"
    frames main_pred.aac 0 32 > "$WORK/main_pred.aac"
    frames short_ms_is.aac 0 32 > "$WORK/short_ms_is.aac"

    # LC stereo 44.1 kHz (M/S in most frames, one frame of short windows),
    # as a container and as the ten -m stream files.
    golden stereo_lc.swp         lossless
    golden stereo_lc_m           lossless -m
    # A cut-off band: only the lines from 2 to 11 kHz are carried (lossy).
    golden stereo_band.swp       lossy    -l2000 -h11000
    # LC mono 48 kHz with TNS, by default and in static mode (which drops
    # TNS data unless -t is given).
    golden mono_lc.swp           lossless
    golden mono_static.swp       lossy    -s
    golden mono_static_tns.swp   lossy    -s -t
    # Main profile: prediction in 6 of the 32 frames.
    golden main_pred.swp         lossless
    # LC stereo with clicks: short windows in 3 of the 32 frames, M/S.
    golden short_ms_is.swp       lossless
    exit 0
fi

if [ "$BASE" = v1-ts ] || [ "$BASE" = v1-latm ] || [ "$BASE" = v1-tstracks ] || [ "$BASE" = v1-latmwoven ] ||
    [ "$BASE" = v1-tswoven ]; then
    what="MPEG transport streams" kind=3 names="audio.ts audio.m2ts with_video.ts cut.ts" want=$((8 | SEAL))
    [ "$BASE" != v1-tswoven ] || { what="MPEG transport streams of one PID, the skeleton woven"; want=$((8 | 32 | SEAL)); }
    if [ "$BASE" = v1-latm ] || [ "$BASE" = v1-latmwoven ]; then
        what="LOAS frames" kind=4 names="stereo.loas mono.loas every_frame.loas cut.loas"
        [ "$BASE" = v1-latm ] || { what="LOAS frames, the skeleton woven"; want=$((8 | 32 | SEAL)); }
    elif [ "$BASE" = v1-tstracks ]; then
        what="MPEG transport streams whose PIDs are tracks" want=$((16 | SEAL))
        names="two_audio.ts video_two_audio.m2ts cut_two_audio.ts dropped_packet.ts"
    fi
    cat > "$OUT/MANIFEST" <<END
# NAME SIZE FNV1A, one line per golden file: NAME is a container in this
# folder (the self-describing form, version ${GEN#--generation=}, of $what); SIZE
# and FNV1A (64-bit, hex) are those of the file that \`brevane -d\` rebuilds
# from it. Made by tests/golden/make_golden.sh.
END
    ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
    frames sample.aac 0 160 > "$WORK/stereo.aac"
    if [ "$BASE" = v1-tstracks ]; then
        # Two AAC PIDs (stereo 44.1 kHz and mono 48 kHz), alone and in an
        # M2TS beside a video track; the two cut 30 packets in and 100
        # bytes before the end; one PID with its 60th packet dropped (a
        # damaged stretch carried as a stream run, the frames behind it
        # coded).
        frames sample.aac 0 80 > "$WORK/stereo80.aac"
        frames mono_lc_48k.aac 0 80 > "$WORK/mono80.aac"
        ff -i "$WORK/stereo80.aac" -i "$WORK/mono80.aac" -map 0:a -map 1:a -c copy -f mpegts "$WORK/two_audio.ts"
        ff -f lavfi -i testsrc=size=32x24:rate=5:d=1.8 -i "$WORK/stereo80.aac" -i "$WORK/mono80.aac" \
            -map 0:v -map 1:a -map 2:a -c:v mpeg2video -q:v 31 -c:a copy -f mpegts -mpegts_m2ts_mode 1 \
            "$WORK/video_two_audio.m2ts"
        size=$(stat -c %s "$WORK/two_audio.ts")
        dd if="$WORK/two_audio.ts" iflag=skip_bytes,count_bytes skip=$((30 * 188)) count=$((size - 30 * 188 - 100)) \
            bs=64K status=none > "$WORK/cut_two_audio.ts"
        ff -i "$WORK/stereo.aac" -c copy -f mpegts "$WORK/audio.ts"
        { head -c $((59 * 188)) "$WORK/audio.ts"; tail -c +$((60 * 188 + 1)) "$WORK/audio.ts"; } > "$WORK/dropped_packet.ts"
    elif [ "$BASE" = v1-ts ] || [ "$BASE" = v1-tswoven ]; then
        # ffmpeg's TS and M2TS (192-byte packets) of the audio alone; a video
        # track and a second audio track (MP2, carried in the skeleton) beside
        # it; the TS cut 30 packets in (mid-frame) and 100 bytes before its end.
        ff -i "$WORK/stereo.aac" -c copy -f mpegts "$WORK/audio.ts"
        ff -i "$WORK/stereo.aac" -c copy -f mpegts -mpegts_m2ts_mode 1 "$WORK/audio.m2ts"
        ff -f lavfi -i testsrc=size=32x24:rate=5:d=3.7 -i "$WORK/stereo.aac" -f lavfi -i sine=duration=3.7 \
            -map 0:v -map 1:a -map 2:a -c:v mpeg2video -q:v 31 -c:a:0 copy -c:a:1 mp2 -b:a:1 32k -ar:a:1 16000 -f mpegts "$WORK/with_video.ts"
        size=$(stat -c %s "$WORK/audio.ts")
        dd if="$WORK/audio.ts" iflag=skip_bytes,count_bytes skip=$((30 * 188)) count=$((size - 30 * 188 - 100)) \
            bs=64K status=none > "$WORK/cut.ts"
    else
        # ffmpeg's LOAS of stereo and mono audio (a mux config every 20
        # frames), with a mux config in every frame, and cut 5 bytes into
        # its fourth frame (the frames before the next config are carried
        # as they are) and 50 bytes before its end.
        frames mono_lc_48k.aac 0 100 > "$WORK/mono.aac"
        ff -i "$WORK/stereo.aac" -c copy -f latm "$WORK/stereo.loas"
        ff -i "$WORK/mono.aac" -c copy -f latm "$WORK/mono.loas"
        ff -i "$WORK/stereo.aac" -c copy -smc-interval 1 -f latm "$WORK/every_frame.loas"
        size=$(stat -c %s "$WORK/stereo.loas")
        skip=0
        for _ in 1 2 3; do
            read -r b1 b2 < <(od -An -tu1 -j $((skip + 1)) -N 2 "$WORK/stereo.loas")
            skip=$((skip + 3 + ((b1 & 31) << 8 | b2)))
        done
        dd if="$WORK/stereo.loas" iflag=skip_bytes,count_bytes skip=$((skip + 5)) count=$((size - skip - 5 - 50)) \
            bs=64K status=none > "$WORK/cut.loas"
    fi
    for name in $names; do
        "$BREVANE" $GEN "-o$OUT/$name.brv" "$WORK/$name" > /dev/null
        "$BREVANE" -d "-o$WORK/$name.rebuilt" "$OUT/$name.brv" > /dev/null
        flags=$(od -An -tu1 -j 5 -N 1 "$OUT/$name.brv" | tr -d ' ')
        input_kind=$(od -An -tu1 -j 6 -N 1 "$OUT/$name.brv" | tr -d ' ')
        if [ "$flags/$input_kind" != $want/$kind ] || ! cmp -s "$WORK/$name" "$WORK/$name.rebuilt"; then
            echo "$0: $name: flags $flags, input kind $input_kind, or not rebuilt byte for byte" >&2
            exit 1
        fi
        echo "$name.brv $(stat -c %s "$WORK/$name") $(fnv1a "$WORK/$name")" >> "$OUT/MANIFEST"
    done
    exit 0
fi

if [ "$BASE" = v1-mp4 ] || [ "$BASE" = v1-mp4tracks ] || [ "$BASE" = v1-mp4ahead ] || [ "$BASE" = v1-mp4runs ]; then
    cat > "$OUT/MANIFEST" <<END
# NAME SIZE FNV1A, one line per golden file: NAME is a container in this
# folder (the self-describing form, version ${GEN#--generation=}, of MP4-family input); SIZE
# and FNV1A (64-bit, hex) are those of the file that \`brevane -d\` rebuilds
# from it. Made by tests/golden/make_golden.sh.
END
    ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
    # golden_mp4 NAME KIND: compresses $WORK/NAME (an MP4-family file) into
    # OUT/NAME.swp, checks the header (kind 2 and not stored, or stored;
    # KIND tracks: kind 2 with several tracks, flag 16, and layout, flags 20,
    # when a track is in the layout form), rebuilds it and adds its
    # MANIFEST line.
    golden_mp4() {
        local name=$1 kind=$2 input=$WORK/$1 rebuilt=$WORK/$1.rebuilt flags input_kind coded_flags=0
        [ "$GEN" != --generation=2 ] || [ "$kind" != stored ] || return 0
        [ "$GEN" != --generation=2 ] || coded_flags=8
        coded_flags=$((coded_flags | SEAL))
        "$BREVANE" $GEN "-o$OUT/$name.swp" "$input" > /dev/null
        "$BREVANE" -d "-o$rebuilt" "$OUT/$name.swp" > /dev/null
        flags=$(od -An -tu1 -j 5 -N 1 "$OUT/$name.swp" | tr -d ' ')
        input_kind=$(od -An -tu1 -j 6 -N 1 "$OUT/$name.swp" | tr -d ' ')
        if { [ "$kind" = coded ] && [ "$flags/$input_kind" != "$coded_flags/2" ]; } ||
            { [ "$kind" != stored ] && [ "$(od -An -tu1 -j 4 -N 1 "$OUT/$name.swp" | tr -d ' ')" != "${GEN#--generation=}" ]; } ||
            { [ "$kind" = tracks ] && [ "$flags/$input_kind" != $((16 | SEAL))/2 ]; } ||
            { [ "$kind" = layout ] && [ "$flags/$input_kind" != $((20 | SEAL))/2 ]; } ||
            { [ "$kind" = stored ] && [ "$flags/$input_kind" != 1/0 ]; }; then
            echo "$0: $name: flags $flags, input kind $input_kind; not a $kind case" >&2
            exit 1
        fi
        if ! cmp -s "$input" "$rebuilt"; then
            echo "$0: $name.swp does not rebuild its input" >&2
            exit 1
        fi
        echo "$name.swp $(stat -c %s "$rebuilt") $(fnv1a "$rebuilt")" >> "$OUT/MANIFEST"
    }
    if [ "$BASE" = v1-mp4tracks ]; then
        # Two AAC tracks, stereo 44.1 kHz and mono 48 kHz (and in one case
        # 5.1 44.1 kHz in the layout form and stereo), each file coding both.
        frames sample.aac 0 120 > "$WORK/stereo.aac"
        frames mono_lc_48k.aac 0 80 > "$WORK/mono.aac"
        ff -i "$WORK/stereo.aac" -i "$WORK/mono.aac" -map 0:a -map 1:a -c:a copy -bsf:a aac_adtstoasc \
            -metadata title="Brevane golden file" -f ipod "$WORK/two_moov_last.m4a"
        ff -i "$WORK/two_moov_last.m4a" -map 0:a:0 -map 0:a:1 -c:a copy -movflags +faststart -f ipod \
            "$WORK/two_faststart.m4a"
        ff -i "$WORK/two_moov_last.m4a" -map 0:a:0 -map 0:a:1 -c:a copy \
            -movflags frag_keyframe+empty_moov+default_base_moof -f mp4 "$WORK/two_fragmented.mp4"
        # A video track between the two AAC tracks, interleaved with them.
        ff -f lavfi -i testsrc=size=32x24:rate=5:d=2.8 -i "$WORK/two_moov_last.m4a" -map 1:a:0 -map 0:v \
            -map 1:a:1 -c:v mpeg4 -c:a copy -f mp4 "$WORK/video_between.mp4"
        ff -i "$DATA/surround_5_1.aac" -i "$WORK/stereo.aac" -map 0:a -map 1:a -c:a copy -bsf:a aac_adtstoasc \
            -f ipod "$WORK/surround_and_stereo.m4a"
        golden_mp4 two_moov_last.m4a        tracks
        golden_mp4 two_faststart.m4a        tracks
        golden_mp4 two_fragmented.mp4       tracks
        golden_mp4 video_between.mp4        tracks
        golden_mp4 surround_and_stereo.m4a  layout
        exit 0
    fi
    if [ "$BASE" = v1-mp4runs ]; then
        # Movie fragments: the size fields of their track runs are blanked
        # (the golden test checks for their section). ffmpeg's fragmented
        # and DASH forms, and a video track beside the audio with a
        # fragment every second.
        # (Muxed from an M4A, so that even an empty moov knows the audio
        # configuration.)
        frames sample.aac 0 160 > "$WORK/stereo.aac"
        ff -i "$WORK/stereo.aac" -c:a copy -bsf:a aac_adtstoasc -f ipod "$WORK/stereo.m4a"
        ff -i "$WORK/stereo.m4a" -c:a copy -movflags frag_keyframe+empty_moov -f mp4 "$WORK/fragmented.mp4"
        ff -i "$WORK/stereo.m4a" -c:a copy -movflags +dash+default_base_moof -f mp4 "$WORK/dash.mp4"
        ff -f lavfi -i testsrc=size=32x24:rate=5:d=3.7 -i "$WORK/stereo.m4a" -map 0:v -map 1:a -c:v mpeg4 -g 5 \
            -c:a copy -movflags frag_keyframe+empty_moov -f mp4 "$WORK/fragments_with_video.mp4"
        golden_mp4 fragmented.mp4            coded
        golden_mp4 dash.mp4                  coded
        golden_mp4 fragments_with_video.mp4  coded
        exit 0
    fi
    if [ "$BASE" = v1-mp4ahead ]; then
        # moov first: the size table in front of the samples is blanked
        # (the golden test checks for its section); once with tags, and once
        # as 3GP with its own brand.
        frames sample.aac 0 160 > "$WORK/stereo.aac"
        ff -i "$WORK/stereo.aac" -c:a copy -bsf:a aac_adtstoasc -metadata title="Brevane golden file" \
            -movflags +faststart -f ipod "$WORK/faststart_tags.m4a"
        ff -i "$WORK/stereo.aac" -c:a copy -bsf:a aac_adtstoasc -movflags +faststart -f 3gp \
            "$WORK/faststart.3gp"
        golden_mp4 faststart_tags.m4a  coded
        golden_mp4 faststart.3gp       coded
        exit 0
    fi
    frames sample.aac 0 160 > "$WORK/stereo.aac"
    frames mono_lc_48k.aac 0 16 > "$WORK/mono_short.aac"
    # The AAC track alone, moov last, with tags.
    ff -i "$WORK/stereo.aac" -c:a copy -bsf:a aac_adtstoasc -metadata title="Brevane golden file" \
        -f ipod "$WORK/moov_last.m4a"
    # moov first; fragmented with the base at each moof; a video track
    # interleaved with the audio.
    ff -i "$WORK/moov_last.m4a" -c:a copy -movflags +faststart -f ipod "$WORK/faststart.m4a"
    ff -i "$WORK/moov_last.m4a" -c:a copy -movflags frag_keyframe+empty_moov+default_base_moof \
        -f mp4 "$WORK/fragmented.mp4"
    ff -f lavfi -i testsrc=size=32x24:rate=5:d=3.7 -i "$WORK/moov_last.m4a" -map 0:v -map 1:a \
        -c:v mpeg4 -c:a copy -f mp4 "$WORK/with_video.mp4"
    # Too short for the models to beat the general-purpose compressor:
    # stored whole.
    ff -i "$WORK/mono_short.aac" -c:a copy -bsf:a aac_adtstoasc -f ipod "$WORK/mono_stored.m4a"
    # Version 2: an AAC track whose segments close early, before 4 MiB of
    # skeleton: a silent 7.1 PCM track (24-bit, 96 kHz) stands between its
    # samples, so the 174 frames of sample.aac make three independent
    # segments (the PCM compresses to nearly nothing).
    if [ "$GEN" = --generation=2 ]; then
        ff -i "$DATA/sample.aac" -c:a copy -bsf:a aac_adtstoasc -f ipod "$WORK/sample.m4a"
        ff -f lavfi -i "anullsrc=r=96000:cl=7.1" -i "$WORK/sample.m4a" -t 4.1 -map 0:a -map 1:a \
            -c:a:0 pcm_s24le -c:a:1 copy -f mov "$WORK/segments.mov"
    fi
    golden_mp4 moov_last.m4a    coded
    golden_mp4 faststart.m4a    coded
    golden_mp4 fragmented.mp4   coded
    golden_mp4 with_video.mp4   coded
    golden_mp4 mono_stored.m4a  stored
    if [ "$GEN" = --generation=2 ]; then
        golden_mp4 segments.mov coded
        if ! "$BREVANE" --list "$OUT/segments.mov.swp" | grep -q "frames            174 in 3 segments"; then
            echo "$0: segments.mov.swp does not hold three segments" >&2
            exit 1
        fi
    fi
    exit 0
fi

cat > "$OUT/MANIFEST" <<'END'
# NAME SIZE FNV1A, one line per golden file: NAME is a container in this
# folder; SIZE and FNV1A (64-bit, hex) are those of the file that
# `brevane -d` rebuilds from it, with no other option (the header carries
# them). Made by tests/golden/make_golden.sh.
END
if [ "$BASE" = v1-layout ]; then
    # The fixtures are ffmpeg's (aevalsrc, one tone per channel at its own
    # pitch with a slow tremolo and a little noise, -c:a aac -f adts):
    # surround_5_1.aac 5.1 at 192 kbit/s and surround_7_1.aac 7.1 at
    # 256 kbit/s, 1.2 s each (channel configurations 6 and 7), and
    # stereo_pce.aac stereo at 128 kbit/s, 1.5 s, with -aac_pce 1 (channel
    # configuration 0 and a program config element in every frame).
    cp "$DATA/surround_5_1.aac" "$WORK/surround_5_1.aac"
    cp "$DATA/surround_5_1.aac" "$WORK/surround_5_1_band.aac"
    cp "$DATA/surround_7_1.aac" "$WORK/surround_7_1.aac"
    cp "$DATA/stereo_pce.aac" "$WORK/stereo_pce.aac"
    {
        # Two 5.1 files joined behind an ID3v2 tag, with junk behind: the
        # first frame (with the identification element) comes again in the
        # middle, every element of it carried in the coded streams.
        id3v2_tag "Brevane layout golden file"
        frames surround_5_1.aac 0 30
        frames surround_5_1.aac 0 1
        frames surround_5_1.aac 30 23
        printf 'junk at the end\n'
    } > "$WORK/surround_joined.aac"
    golden surround_5_1.swp       lossless
    golden surround_7_1.swp       lossless
    golden stereo_pce.swp         lossless
    golden surround_joined.swp    lossless
    # A cut-off band on every channel of the 5.1 file (lossy).
    golden surround_5_1_band.swp  lossy    -h11000
    exit 0
fi
# The models beat the general-purpose compressor by a few percent at best on
# these fixtures, so the lossless cases are as long as the coded form needs
# to be kept (about 48 frames), and the static cases have a cut-off too:
# without one they are stored whole.
frames sample.aac 112 48 > "$WORK/stereo_lc.aac"
{
    # Two files joined behind an ID3v2 tag, with stray bytes between two
    # frames and junk behind the last: the first frame (with the encoder's
    # identification element) comes again in the middle.
    id3v2_tag "Brevane golden file"
    frames sample.aac 0 1
    frames sample.aac 60 50
    printf 'xyz'
    frames sample.aac 110 30
    frames sample.aac 0 1
    frames sample.aac 140 34
    printf 'junk at the end\n'
} > "$WORK/tagged_joined.aac"
frames sample.aac 0 32 > "$WORK/stereo_band.aac"
frames mono_lc_48k.aac 0 32 > "$WORK/mono_static.aac"
cp "$WORK/mono_static.aac" "$WORK/mono_static_tns.aac"
frames main_pred.aac 0 48 > "$WORK/main_pred.aac"
frames short_ms_is.aac 0 32 > "$WORK/short_ms_is.aac"
frames mono_lc_48k.aac 0 16 > "$WORK/mono_lc_stored.aac"

# LC stereo 44.1 kHz, M/S, from the middle of the file (no identification
# element).
golden stereo_lc.swp         lossless
# The joined file: bytes before the first frame and after the last, a
# patched frame and a repeated identification element, each in its section.
golden tagged_joined.swp     lossless
# Cut-off bands and static mode, rebuilt from the header's options alone.
golden stereo_band.swp       lossy    -l2000 -h11000
golden mono_static.swp       lossy    -s -h8000
golden mono_static_tns.swp   lossy    -s -t -l2000
# Main profile: prediction in 6 of the first 32 frames.
golden main_pred.swp         lossless
# LC stereo with clicks: short windows in 3 of the 32 frames, M/S.
golden short_ms_is.swp       lossy    -h11000
# LC mono 48 kHz: the models do not beat the general-purpose compressor on
# it, so the input is stored whole.
golden mono_lc_stored.swp    stored
