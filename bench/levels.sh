#!/usr/bin/env bash
# Every level side by side in one run, on the clip set of bench/gen_clips.sh:
# per clip the container's size, the CPU time (user + system, best of RUNS)
# of a checked compression and of a decompression, and the peak memory of
# each; then the plot (bench/plot_levels.py) of size against speed.
#   bench/levels.sh BREVANE CLIP_DIR OUT_DIR [RUNS]
# Writes OUT_DIR/levels.tsv and OUT_DIR/levels.png, prints a markdown table.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=${2:?CLIP_DIR} out=${3:?OUT_DIR} runs=${4:-3}
levels=(1 5 9)
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || {
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-matplotlib time >/dev/null
}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# measure CMD...: best CPU seconds and peak RSS (KiB) over the runs.
measure() {
    local best="" rss=0 t
    for _ in $(seq 1 "$runs"); do
        /usr/bin/time -f '%U %S %M' -o "$work/t" "$@" >/dev/null
        read -r u s m < "$work/t"
        t=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
        [ "$m" -gt "$rss" ] && rss=$m
    done
    echo "$best $rss"
}
printf 'level\tclip\tinput\toutput\tc_cpu\tc_rss\td_cpu\td_rss\n' > "$out/levels.tsv"
for f in "$dir"/*.aac; do
    clip=$(basename "$f" .aac)
    in=$(stat -c %s "$f")
    for l in "${levels[@]}"; do
        read -r ct cr < <(measure "$bin" "-$l" -q -c -f -o "$work/c.brv" "$f")
        read -r dt dr < <(measure "$bin" -q -d -f -o "$work/d.aac" "$work/c.brv")
        cmp -s "$f" "$work/d.aac" || { echo "level $l: $clip does not rebuild" >&2; exit 1; }
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$l" "$clip" "$in" "$(stat -c %s "$work/c.brv")" "$ct" "$cr" "$dt" "$dr" \
            >> "$out/levels.tsv"
    done
done
/usr/bin/python3 "$(dirname "$0")/plot_levels.py" "$out/levels.tsv" "$out/levels.png"
