#!/usr/bin/env python3
"""Table and plot of bench/levels.sh's measurements: size against CPU speed
of every level, both ways.  Usage: plot_levels.py LEVELS_TSV OUT_PNG"""
import csv
import sys
from collections import defaultdict


def main():
    tsv, png = sys.argv[1], sys.argv[2]
    rows = list(csv.DictReader(open(tsv), delimiter="\t"))
    levels = sorted({int(r["level"]) for r in rows})
    clips = sorted({r["clip"] for r in rows})
    by = {(int(r["level"]), r["clip"]): r for r in rows}
    print("| clip | input | " + " | ".join(f"level {l}" for l in levels) + " |")
    print("|---|---|" + "---|" * len(levels))
    for c in clips:
        i = int(by[(levels[0], c)]["input"])
        cells = [f"{100 * int(by[(l, c)]['output']) / i:.2f} %" for l in levels]
        print(f"| {c} | {i} | " + " | ".join(cells) + " |")
    tot = defaultdict(lambda: defaultdict(float))
    for r in rows:
        t = tot[int(r["level"])]
        t["in"] += int(r["input"])
        t["out"] += int(r["output"])
        t["c"] += float(r["c_cpu"])
        t["d"] += float(r["d_cpu"])
        t["crss"] = max(t["crss"], int(r["c_rss"]))
        t["drss"] = max(t["drss"], int(r["d_rss"]))
    print()
    print("| level | size | compression (checked) MB/s | decompression MB/s | peak RSS compression / decompression |")
    print("|---|---|---|---|---|")
    points = []
    for l in levels:
        t = tot[l]
        size = 100 * t["out"] / t["in"]
        cs, ds = t["in"] / 1e6 / t["c"], t["in"] / 1e6 / t["d"]
        points.append((l, size, cs, ds))
        print(f"| {l} | {size:.2f} % | {cs:.2f} | {ds:.2f} | {t['crss'] / 1024:.0f} / {t['drss'] / 1024:.0f} MB |")
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("(python3-matplotlib is not installed: no plot)", file=sys.stderr)
        return
    fig, ax = plt.subplots(figsize=(6, 4))
    ax.plot([p[2] for p in points], [p[1] for p in points], "o-", label="compression (checked)")
    ax.plot([p[3] for p in points], [p[1] for p in points], "s--", label="decompression")
    for l, size, cs, ds in points:
        ax.annotate(f"-{l}", (cs, size), textcoords="offset points", xytext=(5, 5))
        ax.annotate(f"-{l}", (ds, size), textcoords="offset points", xytext=(5, 5))
    ax.set_xscale("log")
    ax.set_xlabel("MB/s of input, one core (CPU time)")
    ax.set_ylabel("container, % of the input")
    ax.set_title("Brevane levels on the 11 clips")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(png, dpi=100)


if __name__ == "__main__":
    main()
