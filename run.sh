#!/usr/bin/env bash
# Compresses an AAC (ADTS) file with brevane, rebuilds it from the .swp
# container and prints the sizes. Without an argument it uses the bundled
# sample tests/data/sample.aac. Work files go to out/.
#   ./run.sh [file.aac]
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
if [ ! -f "$ROOT/build/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANE_TESTS=$TESTS >/dev/null
fi
cmake --build "$ROOT/build" --target brevane -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
BREVANE="$ROOT/build/brevane"

mkdir -p "$ROOT/out"
name=$(basename "$INPUT")
stem="$ROOT/out/${name%.*}"
cp "$INPUT" "$stem.aac"
rm -f "$stem.swp" "${stem}_rec.aac"

size() { if [ -f "$1" ]; then stat -c %s "$1"; else echo "-"; fi; }

echo "== compress: brevane $stem.aac"
status=0
"$BREVANE" "$stem.aac" || status=$?
if [ $status -ne 0 ]; then
    echo "run.sh: compression failed (exit status $status)" >&2
    exit $status
fi

echo
echo "== rebuild: brevane -d $stem.swp"
dstatus=0
dlog=$("$BREVANE" -d "$stem.swp" 2>&1) || dstatus=$?
printf '%s\n' "$dlog"

in_size=$(size "$INPUT")
swp_size=$(size "$stem.swp")
rec_size=$(size "${stem}_rec.aac")
echo
echo "== sizes (bytes)"
printf '  input    %10s  %s\n' "$in_size" "$INPUT"
if [ "$swp_size" != "-" ] && [ "$in_size" -gt 0 ]; then
    printf '  .swp     %10s  %s  (%s%% of the input)\n' "$swp_size" "$stem.swp" \
        "$(awk -v a="$swp_size" -v b="$in_size" 'BEGIN { printf "%.1f", 100 * a / b }')"
else
    printf '  .swp     %10s  %s\n' "$swp_size" "$stem.swp"
fi
printf '  rebuilt  %10s  %s\n' "$rec_size" "${stem}_rec.aac"

if [ $dstatus -ne 0 ]; then
    echo "run.sh: decompression failed (exit status $dstatus)" >&2
    exit $dstatus
fi
if [ "$rec_size" != "-" ]; then
    if cmp -s "$INPUT" "${stem}_rec.aac"; then
        echo "  rebuilt file: byte for byte the input"
    else
        echo "  rebuilt file: NOT the input" >&2
        exit 1
    fi
fi
if [ "$rec_size" != "-" ] && command -v ffmpeg >/dev/null 2>&1; then
    a=$(ffmpeg -nostdin -v error -i "$INPUT" -f s16le - | md5sum | cut -d' ' -f1)
    b=$(ffmpeg -nostdin -v error -i "${stem}_rec.aac" -f s16le - | md5sum | cut -d' ' -f1)
    if [ "$a" = "$b" ]; then
        echo "  decoded audio of input and rebuilt file: identical"
    else
        echo "  decoded audio of input and rebuilt file: DIFFERENT" >&2
        exit 1
    fi
fi
