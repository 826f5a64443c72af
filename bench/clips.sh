#!/usr/bin/env bash
# Short files: cuts a 30-second and a 2-second clip (from 40 s in, ADTS
# frames copied by ffmpeg) of every ADTS file of a corpus, compresses each
# with both model generations and prints the compressed size per category
# and clip length, % of the input.
#   bench/clips.sh BREVANE CORPUS_DIR
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "| category | clip | files | input bytes | first generation | second generation |"
echo "|---|---|---|---|---|---|"
declare -A total_in total_1 total_2
for dir in "$corpus"/*/; do
    cat=$(basename "$dir")
    for len in 30 2; do
        n=0 in=0 out1=0 out2=0
        for f in "$dir"*.aac; do
            [ -e "$f" ] || continue
            clip=$work/clip.aac
            ffmpeg -nostdin -loglevel error -y -ss 40 -t "$len" -i "$f" -c copy -f adts "$clip"
            [ -s "$clip" ] || continue
            n=$((n + 1))
            in=$((in + $(stat -c %s "$clip")))
            out1=$((out1 + $("$bin" --generation=1 -q -c --stdout -f "$clip" | wc -c)))
            out2=$((out2 + $("$bin" -q -c --stdout -f "$clip" | wc -c)))
        done
        [ "$n" -gt 0 ] || continue
        total_in[$len]=$(( ${total_in[$len]:-0} + in ))
        total_1[$len]=$(( ${total_1[$len]:-0} + out1 ))
        total_2[$len]=$(( ${total_2[$len]:-0} + out2 ))
        awk -v c="$cat" -v l="$len" -v n="$n" -v i="$in" -v a="$out1" -v b="$out2" \
            'BEGIN { printf "| %s | %s s | %d | %d | %.2f %% | %.2f %% |\n", c, l, n, i, 100 * a / i, 100 * b / i }'
    done
done
for len in 30 2; do
    awk -v l="$len" -v i="${total_in[$len]}" -v a="${total_1[$len]}" -v b="${total_2[$len]}" \
        'BEGIN { printf "| all | %s s | | %d | %.2f %% | %.2f %% |\n", l, i, 100 * a / i, 100 * b / i }'
done
