#!/usr/bin/env bash
# Builds the benchmark corpus: real music (Debian's wesnoth-music, Ogg Vorbis)
# transcoded by ffmpeg into ADTS AAC in several profiles, rates and bit rates,
# plus synthetic speech from espeak-ng, a 5.1 category upmixed from the
# stereo tracks, and one of them also as M4A. Usage: bench/make_corpus.sh [DIR]
set -euo pipefail
out=${1:-"$(dirname "$0")/../out/corpus"}
mkdir -p "$out"

music=$(ls -d /usr/share/games/wesnoth/*/data/core/music 2>/dev/null | head -n 1)
[ -n "$music" ] || { echo "wesnoth-music is not installed" >&2; exit 1; }

# A fixed selection of full-length orchestral tracks (about 3.5 minutes each).
tracks=(northerners into_the_shadows northern_mountains legends_of_the_north
        breaking_the_chains traveling_minstrels silvan_sanctuary the_deep_path)
short=(northerners into_the_shadows breaking_the_chains)

enc() {  # enc CATEGORY NAME INPUT ffmpeg-options...
    local cat=$1 name=$2 in=$3; shift 3
    mkdir -p "$out/$cat"
    local dst="$out/$cat/$name.aac"
    [ -s "$dst" ] && return 0
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$in" "$@" -f adts "$dst.part"
    mv "$dst.part" "$dst"
}

for t in "${tracks[@]}"; do
    src="$music/$t.ogg"
    enc lc_64k_44k      "$t" "$src" -ar 44100 -ac 2 -c:a aac -b:a 64k
    enc lc_128k_44k     "$t" "$src" -ar 44100 -ac 2 -c:a aac -b:a 128k
    enc lc_256k_44k     "$t" "$src" -ar 44100 -ac 2 -c:a aac -b:a 256k
    enc lc_128k_48k     "$t" "$src" -ar 48000 -ac 2 -c:a aac -b:a 128k
    enc lc_mono_48k     "$t" "$src" -ar 44100 -ac 1 -c:a aac -b:a 48k
done
# 5.1: the stereo tracks spread over six channels by ffmpeg's surround
# upmixer (decorrelated front, centre, surround and LFE channels), at
# 64 kbit/s a channel as the 128 kbit/s stereo category.
for t in "${tracks[@]}"; do
    enc lc_5.1_384k_44k "$t" "$music/$t.ogg" -af surround -ar 44100 -ac 6 -c:a aac -b:a 384k
done
for t in "${short[@]}"; do
    src="$music/$t.ogg"
    enc main_128k "$t" "$src" -ar 44100 -ac 2 -c:a aac -profile:a aac_main -aac_pred 1 -strict -2 -b:a 128k
    enc ltp_128k  "$t" "$src" -ar 44100 -ac 2 -c:a aac -profile:a aac_ltp -aac_ltp 1 -strict -2 -b:a 128k
done

# M4A: the lc_128k_44k files, the very same AAC, muxed by ffmpeg into .m4a
# (moov last), so that the two containers of one audio can be compared.
mkdir -p "$out/m4a_128k_44k"
for t in "${tracks[@]}"; do
    dst="$out/m4a_128k_44k/$t.m4a"
    [ -s "$dst" ] && continue
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/lc_128k_44k/$t.aac" -c:a copy -bsf:a aac_adtstoasc \
        -f ipod "$dst.part"
    mv "$dst.part" "$dst"
done

# Speech: a few paragraphs read by espeak-ng at two bit rates.
text="$out/speech.txt"
if [ ! -s "$text" ]; then
    for i in $(seq 1 12); do
        echo "This is paragraph $i of a long spoken text used to measure how well speech in AAC files"
        echo "can be made smaller. The quick brown fox jumps over the lazy dog, while the weather report"
        echo "tells of rain in the north, sunshine in the south, and strong winds along the coast tonight."
    done > "$text"
fi
wav="$out/speech.wav"
[ -s "$wav" ] || espeak-ng -s 150 -f "$text" -w "$wav"
enc speech_16k speech "$wav" -ar 16000 -ac 1 -c:a aac -b:a 16k
enc speech_32k speech "$wav" -ar 22050 -ac 1 -c:a aac -b:a 32k

du -sh "$out"
