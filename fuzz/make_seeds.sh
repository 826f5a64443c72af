#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets:
#   fuzz/make_seeds.sh OUT_DIR [BREVANE_BINARY]
# OUT_DIR/compress    small ADTS files made with ffmpeg (profiles, rates,
#                     channel counts and layouts, coding tools) and tests/data/sample.aac,
#                     each also with an ID3v1-like "TAG" trailer of a few
#                     lengths so that every option set of fuzz_compress (chosen
#                     by the input size modulo 4) starts from real audio;
# OUT_DIR/round_trip  the same ADTS files without trailers;
# OUT_DIR/decompress  their containers (both forms, and level 9), when a brevane binary is given;
# OUT_DIR/mp4         two of them muxed into MP4 files of several shapes (moov
#                     last or first, fragmented, with a video track, QuickTime;
#                     and both as two tracks of one file),
#                     which also go to compress and round_trip (and their
#                     containers to decompress).
# OUT_DIR/ts          two of them in transport streams (188-byte packets, M2TS,
#                     one with a short video track, both as two audio PIDs of
#                     one stream), and
# OUT_DIR/latm        three of them in LOAS frames (one with a mux config in
#                     every frame), which also go to compress and round_trip,
#                     a golden container of each form and theirs to
#                     decompress.
set -euo pipefail
OUT=${1:?usage: make_seeds.sh OUT_DIR [BREVANE_BINARY]}
BIN=${2:-}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$OUT/compress" "$OUT/round_trip" "$OUT/decompress" "$OUT/mp4" "$OUT/ts" "$OUT/latm"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

signal() {
    case "$1" in
        tone) echo "0.4*sin(2*PI*440*t)" ;;
        noise) echo "0.3*(random(0)*2-1)" ;;
        clicks) echo "if(lt(mod(t\\,0.05)\\,0.002)\\,0.9\\,0)" ;;
        *) echo "0.25*sin(2*PI*440*t)+0.15*sin(2*PI*(200+3000*t)*t)+0.03*(random(0)*2-1)+if(lt(mod(t\\,0.07)\\,0.003)\\,0.8\\,0)" ;;
    esac
}

# name profile-args rate channels signal seconds [extra encoder args]
make_one() {
    local name=$1 profile=$2 rate=$3 ch=$4 sig=$5 secs=$6 extra=${7:-}
    # shellcheck disable=SC2086
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
        -i "aevalsrc=exprs='$(signal "$sig")':s=$rate:d=$secs" -ac "$ch" -c:a aac $profile $extra \
        -f adts "$WORK/$name.aac"
}

LC="-profile:a aac_low"
make_one lc44_stereo_mix "$LC" 44100 2 mix 0.25
make_one lc44_mono_mix "$LC" 44100 1 mix 0.25
make_one lc48_stereo_ms "$LC" 48000 2 noise 0.2 "-aac_ms 1"
make_one lc22_mono_clicks "$LC" 22050 1 clicks 0.3
make_one lc8_mono_tone "$LC" 8000 1 tone 0.4
make_one lc96_stereo_mix "$LC" 96000 2 mix 0.1
make_one lc44_stereo_tools "$LC" 44100 2 mix 0.25 "-aac_is 1 -aac_pns 1 -aac_tns 1"
make_one lc24_mono_tns "$LC" 24000 1 noise 0.3 "-aac_pns 1 -aac_tns 1"
make_one lc32_mono_lowrate "$LC" 32000 1 mix 0.3 "-b:a 24k"
make_one main44_stereo "-profile:a aac_main -aac_pred 1 -strict -2" 44100 2 mix 0.2
make_one main48_mono "-profile:a aac_main -aac_pred 1 -strict -2" 48000 1 tone 0.2
make_one ltp44_stereo "-profile:a aac_ltp -aac_ltp 1 -strict -2" 44100 2 mix 0.2
make_one ltp32_mono "-profile:a aac_ltp -aac_ltp 1 -strict -2" 32000 1 clicks 0.2
# Layouts beyond mono and stereo (the layout form): 5.1, and stereo with a
# program config element in every frame (channel configuration 0).
# Long enough for the models to beat the stored form.
make_one lc44_5_1_mix "$LC" 44100 6 mix 0.6
make_one lc44_stereo_pce "$LC" 44100 2 tone 1.0 "-aac_pce 1"
cp "$ROOT/tests/data/sample.aac" "$WORK/sample.aac"

for f in "$WORK"/*.aac; do
    name=$(basename "$f" .aac)
    cp "$f" "$OUT/round_trip/$name.aac"
    cp "$f" "$OUT/compress/$name.aac"
    size=$(stat -c %s "$f")
    # "TAG" and n filler bytes (n >= 1 so that the trailer is recognised).
    for r in 0 1 2 3; do
        [ "$r" -eq $((size % 4)) ] && continue
        n=$(((r - (size + 3) % 4 + 8) % 4))
        [ "$n" -eq 0 ] && n=4
        { cat "$f"; printf 'TAG'; head -c "$n" /dev/zero; } > "$OUT/compress/${name}_tag$r.aac"
    done
    if [ -n "$BIN" ]; then
        # Both container forms: the self-describing one and the headerless one.
        "$BIN" -o"$OUT/decompress/$name.swp" "$f" > /dev/null 2>&1
        # Level 9: format version 3 and the strong spectral models.
        "$BIN" -9 -o"$OUT/decompress/${name}_strong.brv" "$f" > /dev/null 2>&1
        # (The headerless form refuses the layouts beyond mono and stereo.)
        "$BIN" --headerless -o"$OUT/decompress/${name}_headerless.swp" "$f" > /dev/null 2>&1 || true
    fi
done
# MP4 shapes of two of the files (small, so that mutations reach every box).
for name in lc44_mono_mix lc8_mono_tone; do
    in=$WORK/$name.aac
    ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
    ff -i "$in" -c:a copy -bsf:a aac_adtstoasc -f mp4 "$OUT/mp4/${name}_moov_last.m4a"
    ff -i "$OUT/mp4/${name}_moov_last.m4a" -c:a copy -movflags +faststart -f mp4 "$OUT/mp4/${name}_faststart.m4a"
    ff -i "$OUT/mp4/${name}_moov_last.m4a" -c:a copy -movflags frag_keyframe+empty_moov+default_base_moof \
        -f mp4 "$OUT/mp4/${name}_fragmented.mp4"
    ff -f lavfi -i testsrc=size=32x24:rate=5:d=0.2 -i "$OUT/mp4/${name}_moov_last.m4a" -map 0:v -map 1:a \
        -c:v mpeg4 -c:a copy -f mp4 "$OUT/mp4/${name}_video.mp4"
    ff -i "$OUT/mp4/${name}_moov_last.m4a" -c:a copy -f mov "$OUT/mp4/${name}.mov"
done
# Both AAC streams as two tracks of one file (each coded with its own
# models), moov last and fragmented.
ff -i "$OUT/mp4/lc44_mono_mix_moov_last.m4a" -i "$OUT/mp4/lc8_mono_tone_moov_last.m4a" -map 0:a -map 1:a \
    -c:a copy -f mp4 "$OUT/mp4/two_tracks_moov_last.m4a"
ff -i "$OUT/mp4/two_tracks_moov_last.m4a" -map 0:a:0 -map 0:a:1 -c:a copy \
    -movflags frag_keyframe+empty_moov+default_base_moof -f mp4 "$OUT/mp4/two_tracks_fragmented.mp4"
# Those are too short for the models to beat zstd (stored whole): a golden
# container of two coded tracks seeds decompression with that form.
cp "$ROOT/tests/golden/v1-mp4tracks/two_fragmented.mp4.swp" "$OUT/decompress/golden_two_tracks.swp"
# The MP4 files also seed compression and the round trip, and their
# containers decompression.
for f in "$OUT"/mp4/*; do
    cp "$f" "$OUT/compress/"
    cp "$f" "$OUT/round_trip/"
    [ -z "$BIN" ] || "$BIN" -o"$OUT/decompress/$(basename "$f").swp" "$f" > /dev/null 2>&1
done
# Transport streams of two of the files.
for name in lc44_mono_mix lc8_mono_tone; do
    in=$WORK/$name.aac
    ff -i "$in" -c:a copy -f mpegts "$OUT/ts/$name.ts"
    ff -i "$in" -c:a copy -f mpegts -mpegts_m2ts_mode 1 "$OUT/ts/$name.m2ts"
done
ff -f lavfi -i testsrc=size=32x24:rate=5:d=0.2 -i "$WORK/lc44_mono_mix.aac" -map 0:v -map 1:a -c:v mpeg2video \
    -q:v 31 -c:a copy -f mpegts "$OUT/ts/video.ts"
# Both as two AAC PIDs of one stream (coded as two tracks).
ff -i "$WORK/lc44_mono_mix.aac" -i "$WORK/lc8_mono_tone.aac" -map 0:a -map 1:a -c:a copy -f mpegts \
    "$OUT/ts/two_audio.ts"
# LOAS frames of three of them.
for name in lc44_mono_mix lc8_mono_tone lc44_5_1_mix; do
    ff -i "$WORK/$name.aac" -c:a copy -f latm "$OUT/latm/$name.loas"
done
ff -i "$WORK/lc44_mono_mix.aac" -c:a copy -smc-interval 1 -f latm "$OUT/latm/lc44_mono_mix_every_frame.loas"
cp "$ROOT/tests/golden/v2-sealed-ts/audio.ts.brv" "$OUT/decompress/golden_ts.brv"
cp "$ROOT/tests/golden/v2-sealed-tstracks/dropped_packet.ts.brv" "$OUT/decompress/golden_ts_tracks.brv"
cp "$ROOT/tests/golden/v2-sealed-latm/stereo.loas.brv" "$OUT/decompress/golden_latm.brv"
cp "$ROOT/tests/golden/v3-sealed/stereo_lc.swp" "$OUT/decompress/golden_v3.brv"
cp "$ROOT/tests/golden/v3-sealed-strong/stereo_lc.swp" "$OUT/decompress/golden_v3_strong.brv"
for f in "$OUT"/ts/* "$OUT"/latm/*; do
    cp "$f" "$OUT/compress/"
    cp "$f" "$OUT/round_trip/"
    [ -z "$BIN" ] || "$BIN" -o"$OUT/decompress/$(basename "$f").brv" "$f" > /dev/null 2>&1
done
echo "seeds: $(ls "$OUT/ts" | wc -l) ts, $(ls "$OUT/latm" | wc -l) latm, $(ls "$OUT/mp4" | wc -l) mp4, $(ls "$OUT/compress" | wc -l) compress, $(ls "$OUT/round_trip" | wc -l) round_trip, $(ls "$OUT/decompress" | wc -l) decompress"
