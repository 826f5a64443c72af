#!/bin/bash
# Measures brevane-mount on a folder of containers (docs/benchmarks.md):
# time to the first bytes, sequential throughput against brevane -d, and a
# seek into the middle of a file, each on a fresh mount.
#   bench/mount_bench.sh BUILD_DIR CONTAINER_FOLDER [FILE]
# FILE (a name shown in the mount) is the file of the first-byte and seek
# figures; default: the first file shown.
set -euo pipefail
BUILD=$1
SRC=$(realpath "$2")
MNT=$(mktemp -d)
PID=
now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
mount_fresh() {
    "$BUILD/brevane-mount" -f "$@" "$SRC" "$MNT" 2>/dev/null &
    PID=$!
    for _ in $(seq 100); do grep -q " $MNT fuse" /proc/mounts && return; sleep 0.05; done
    echo "mount failed" >&2; exit 1
}
unmount() { fusermount3 -u "$MNT"; wait "$PID" || true; }
trap 'fusermount3 -u -z "$MNT" 2>/dev/null || true; rmdir "$MNT"' EXIT

mount_fresh
FILE=${3:-$(cd "$MNT" && ls | grep -v '\.txt$' | head -1)}
SIZE=$(stat -c %s "$MNT/$FILE")
unmount
echo "file: $FILE ($SIZE bytes)"

# First 4 KiB, fresh mount each run.
for run in 1 2 3 4 5; do
    mount_fresh
    t0=$(now); head -c 4096 "$MNT/$FILE" > /dev/null; t1=$(now)
    echo "first bytes run $run: $(ms "$t0" "$t1") ms"
    unmount
done

# Every file in order through the mount, against brevane -d.
mount_fresh
total=$(cd "$MNT" && find . -type f -printf '%s\n' | awk '{s += $1} END {print s}')
c0=$(cpu_ticks "$PID"); t0=$(now)
(cd "$MNT" && find . -type f | sort | while read -r f; do cat "$f" > /dev/null; done)
t1=$(now); c1=$(cpu_ticks "$PID")
echo "mount sequential: $total bytes in $(ms "$t0" "$t1") ms wall, $(( (c1 - c0) * 10 )) ms CPU"
unmount
t0=$(now)
cpu=$( { TIMEFORMAT='%U %S'; time (for f in "$SRC"/*.brv; do "$BUILD/brevane" -q -d --stdout "$f" > /dev/null; done); } 2>&1 )
t1=$(now)
echo "brevane -d: $(ms "$t0" "$t1") ms wall, $(echo "$cpu" | awk '{printf "%d", ($1 + $2) * 1000}') ms CPU"

# A 64 KiB read in the middle: on a fresh mount (the pieces in front are
# rebuilt once), then again once the file was read (one piece), with the
# kernel's cache out of the way (direct_io) and a 1 MiB cache.
mount_fresh --direct-io --cache=1
mid=$(( SIZE / 2 / 65536 ))
t0=$(now); dd if="$MNT/$FILE" of=/dev/null bs=65536 skip="$mid" count=1 status=none; t1=$(now)
echo "seek to the middle, fresh: $(ms "$t0" "$t1") ms"
cat "$MNT/$FILE" > /dev/null
for run in 1 2 3; do
    t0=$(now); dd if="$MNT/$FILE" of=/dev/null bs=65536 skip="$mid" count=1 status=none; t1=$(now)
    echo "seek to the middle, file known, run $run: $(ms "$t0" "$t1") ms"
    dd if="$MNT/$FILE" of=/dev/null bs=65536 count=1 status=none  # elsewhere in between
done
ps -o rss= -p "$PID" | awk '{print "daemon RSS: " $1 " KiB"}'
unmount
