#!/usr/bin/env bash
# Compresses an AAC file (ADTS or MP4 family) with brevane, rebuilds it from
# the .brv container and prints the sizes. Without an argument it uses the
# bundled sample tests/data/sample.aac. Work files go to out/, under the
# input's own name (NAME, NAME.brv).
#   ./run.sh [file.aac|file.m4a]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")" && pwd)
INPUT=${1:-$ROOT/tests/data/sample.aac}
if [ ! -f "$INPUT" ]; then
    echo "run.sh: no such file: $INPUT" >&2
    exit 1
fi

# Build (Release, into build/) when needed, installing the build tools first
# on a machine that lacks them.
missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
[ -f /usr/include/zstd.h ] || missing+=(libzstd-dev)
[ -f /usr/include/xxhash.h ] || missing+=(libxxhash-dev)
# shellcheck source=tools/install_missing.sh
. "$ROOT/tools/install_missing.sh"
install_missing run.sh ${missing[@]+"${missing[@]}"}
TESTS=OFF
[ -f /usr/include/gtest/gtest.h ] && TESTS=ON
if [ ! -x "$ROOT/build/brevane" ]; then
    echo "run.sh: building brevane into build/ (first run only; a few minutes)..." >&2
fi
if [ ! -f "$ROOT/build/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANE_TESTS=$TESTS >/dev/null
fi
# A build that is there but older than the sources is said too.
if [ -x "$ROOT/build/brevane" ] && [ -n "$(find "$ROOT/tool" "$ROOT/lib" "$ROOT/include" "$ROOT/CMakeLists.txt" \
    -newer "$ROOT/build/brevane" -print -quit 2>/dev/null)" ]; then
    echo "run.sh: bringing build/brevane up to date with the sources..." >&2
fi
cmake --build "$ROOT/build" --target brevane -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
BREVANE="$ROOT/build/brevane"

mkdir -p "$ROOT/out"
name=$(basename "$INPUT")
work="$ROOT/out/$name"
container="$work.brv"
rm -f "$work" "$container"
cp "$INPUT" "$work"

size() { if [ -f "$1" ]; then stat -c %s "$1"; else echo "-"; fi; }

echo "== compress: brevane $work"
status=0
"$BREVANE" "$work" || status=$?
if [ $status -ne 0 ]; then
    echo "run.sh: compression failed (exit status $status)" >&2
    exit $status
fi

# The container records the input's name: decompression gives it back.
rm -f "$work"
echo
echo "== rebuild: brevane -d $container"
dstatus=0
dlog=$("$BREVANE" -d "$container" 2>&1) || dstatus=$?
printf '%s\n' "$dlog"

in_size=$(size "$INPUT")
brv_size=$(size "$container")
rec_size=$(size "$work")
echo
echo "== sizes (bytes)"
printf '  input    %10s  %s\n' "$in_size" "$INPUT"
if [ "$brv_size" != "-" ] && [ "$in_size" -gt 0 ]; then
    printf '  .brv     %10s  %s  (%s%% of the input)\n' "$brv_size" "$container" \
        "$(awk -v a="$brv_size" -v b="$in_size" 'BEGIN { printf "%.1f", 100 * a / b }')"
else
    printf '  .brv     %10s  %s\n' "$brv_size" "$container"
fi
printf '  rebuilt  %10s  %s\n' "$rec_size" "$work"

if [ $dstatus -ne 0 ]; then
    echo "run.sh: decompression failed (exit status $dstatus)" >&2
    exit $dstatus
fi
if [ "$rec_size" != "-" ]; then
    if cmp -s "$INPUT" "$work"; then
        echo "  rebuilt file: byte for byte the input"
    else
        echo "  rebuilt file: NOT the input" >&2
        exit 1
    fi
fi
if [ "$rec_size" != "-" ] && command -v ffmpeg >/dev/null 2>&1; then
    a=$(ffmpeg -nostdin -v error -i "$INPUT" -f s16le - | md5sum | cut -d' ' -f1)
    b=$(ffmpeg -nostdin -v error -i "$work" -f s16le - | md5sum | cut -d' ' -f1)
    if [ "$a" = "$b" ]; then
        echo "  decoded audio of input and rebuilt file: identical"
    else
        echo "  decoded audio of input and rebuilt file: DIFFERENT" >&2
        exit 1
    fi
fi
