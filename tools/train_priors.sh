#!/usr/bin/env bash
# Trains the warm priors of the second model generation and writes
# lib/model/priors/gen2.bin. The training files are made here with ffmpeg from
# Debian's wesnoth-music (tracks the benchmark corpus does not use) and from
# espeak-ng speech (a text of its own), in the benchmark's settings and a few
# more; the trainer compresses them in order, each run starting from the
# models the run before ended with.
#   tools/train_priors.sh BUILD_DIR [OUT]
# With --strong it trains the strong level's priors instead (level 9 of
# the newest format version) and writes lib/model/priors/strong2.bin (the
# table of the strong model's newest revision; strong.bin is version 4's); its
# files add a 5.1 setting to the music's, and the table it writes is pooled
# over the files rather than the last run's models (tools/train_priors.cpp).
#   tools/train_priors.sh --strong BUILD_DIR [OUT]
# TRAIN_DIR=DIR keeps the training files in DIR (and takes those already
# there) instead of a temporary folder.
# A retrained table changes the coded form: it belongs to a new format
# version, never to one already released.
set -euo pipefail
strong=0
if [ "${1:-}" = --strong ]; then
    strong=1
    shift
fi
build=${1:?usage: $0 [--strong] BUILD_DIR [OUT]}
root=$(cd "$(dirname "$0")/.." && pwd)
table=gen2
[ "$strong" = 1 ] && table=strong2
out=${2:-$root/lib/model/priors/$table.bin}
cmake --build "$build" --target brevane_train_priors > /dev/null
music=$(ls -d /usr/share/games/wesnoth/*/data/core/music 2>/dev/null | head -n 1)
[ -n "$music" ] || { echo "wesnoth-music is not installed" >&2; exit 1; }
if [ -n "${TRAIN_DIR:-}" ]; then
    work=$TRAIN_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
# enc OUT ffmpeg-arguments...: made once.
enc() {
    local f=$1
    shift
    [ -s "$f" ] || ffmpeg -nostdin -hide_banner -loglevel error -y "$@" -f adts "$f"
}

# Tracks of the benchmark corpus are left out.
bench="northerners into_the_shadows northern_mountains legends_of_the_north breaking_the_chains
       traveling_minstrels silvan_sanctuary the_deep_path"
tracks=()
for f in "$music"/*.ogg; do
    t=$(basename "$f" .ogg)
    [[ " $bench " == *" $t "* ]] || tracks+=("$t")
done

settings=(
    "-ar 44100 -ac 1 -c:a aac -b:a 48k"
    "-ar 44100 -ac 2 -c:a aac -b:a 64k"
    "-ar 44100 -ac 2 -c:a aac -b:a 256k"
    "-ar 48000 -ac 2 -c:a aac -b:a 128k"
    "-ar 44100 -ac 2 -c:a aac -profile:a aac_main -aac_pred 1 -strict -2 -b:a 128k"
    "-ar 44100 -ac 2 -c:a aac -profile:a aac_ltp -aac_ltp 1 -strict -2 -b:a 128k"
    "-ar 32000 -ac 2 -c:a aac -aac_coder fast -b:a 96k"
    "-ar 44100 -ac 2 -c:a aac -b:a 128k"
)
if [ "$strong" = 1 ]; then
    settings=("-af surround -ar 44100 -ac 6 -c:a aac -b:a 384k" "${settings[@]}")
fi
files=()

# Speech first: espeak-ng at the benchmark's two settings.
for i in $(seq 1 10); do
    echo "Sentence $i of the training text: numbers, names and places are read aloud here, from"
    echo "Aberdeen to Zanzibar, at a steady pace, so that the models meet speech before they are shipped."
done > "$work/speech.txt"
[ -s "$work/speech.wav" ] || espeak-ng -s 160 -f "$work/speech.txt" -w "$work/speech.wav"
for s in "-ar 16000 -ac 1 -c:a aac -b:a 16k" "-ar 22050 -ac 1 -c:a aac -b:a 32k"; do
    f=$work/speech_${#files[@]}.aac
    # shellcheck disable=SC2086
    enc "$f" -i "$work/speech.wav" $s
    files+=("$f")
done

# Music: 40 seconds of each track, the settings in turn, the common stereo
# setting last.
n=0
for t in "${tracks[@]}"; do
    s=${settings[$((n % ${#settings[@]}))]}
    f=$work/${table}_music_$n.aac
    # shellcheck disable=SC2086
    enc "$f" -ss 20 -t 40 -i "$music/$t.ogg" $s
    [ -s "$f" ] && files+=("$f")
    n=$((n + 1))
done

mkdir -p "$(dirname "$out")"
if [ "$strong" = 1 ]; then
    "$build/brevane_train_priors" --strong "$out" "${files[@]}"
else
    "$build/brevane_train_priors" "$out" "${files[@]}"
fi
