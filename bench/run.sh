#!/usr/bin/env bash
# One command for the whole benchmark: installs what it needs, builds a
# Release binary, makes the corpus and compares Brevane with xz, zstd, brotli,
# 7-Zip and zpaq. Usage: bench/run.sh [RUNS]   (results in out/bench-results.md)
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
for p in cmake:cmake ninja:ninja-build g++:g++ ffmpeg:ffmpeg xz:xz-utils zstd:zstd brotli:brotli 7zz:7zip \
         zpaq:zpaq espeak-ng:espeak-ng python3:python3 /usr/bin/time:time; do
    command -v "${p%%:*}" >/dev/null || need+=("${p#*:}")
done
ls -d /usr/share/games/wesnoth/*/data/core/music >/dev/null 2>&1 || need+=(wesnoth-music)
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANE_TESTS=OFF -DBREVANE_BENCH=OFF >/dev/null
cmake --build build-release --target brevane
bench/make_corpus.sh out/corpus
python3 bench/run_bench.py --binary build-release/brevane --corpus out/corpus --runs "${1:-3}" \
    --out out/bench-results.md
