#!/usr/bin/env python3
"""Compares Brevane with general-purpose compressors on an AAC corpus.

For every codec and every file: compress, decompress, check the round trip,
and record the compressed size, the wall time of each direction and the
peak resident memory of the compressing and decompressing process.
Throughput is input megabytes (10^6 bytes of AAC) per second over the whole
corpus: the median of several passes, and from the CPU time of each file's
median and best run, summed over the files.

Usage: bench/run_bench.py --binary build-release/brevane --corpus out/corpus
                          [--runs 3] [--codecs brevane,xz,...] [--out FILE]
"""
import argparse
import datetime
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


GNU_TIME = "/usr/bin/time"


def run(cmd, stdin=None, stdout=None):
    """Runs one command; returns (wall seconds, CPU seconds, peak RSS in KiB).

    The CPU time (user + system) of the child is kept beside the wall time:
    on a machine shared with other work the wall clock also counts waiting.
    The peak RSS comes from GNU time when it is there: the kernel's figure for
    a child started straight from this script would include this script's
    own memory, which the child shares until it runs the command."""
    fin = open(stdin, "rb") if stdin else subprocess.DEVNULL
    fout = open(stdout, "wb") if stdout else subprocess.DEVNULL
    rss_file = None
    if os.path.exists(GNU_TIME):
        fd, rss_file = tempfile.mkstemp(prefix="brevane-rss-")
        os.close(fd)
        cmd = [GNU_TIME, "-f", "%M", "-o", rss_file] + cmd
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdin=fin, stdout=fout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    dt = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    err = p.stderr.read().decode(errors="replace")
    if stdin:
        fin.close()
    if stdout:
        fout.close()
    rss = usage.ru_maxrss
    if rss_file:
        with open(rss_file) as f:
            lines = [l for l in f.read().split() if l.isdigit()]
        os.remove(rss_file)
        if lines:
            rss = int(lines[-1])
    if p.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), p.returncode, err[-500:]))
    return dt, usage.ru_utime + usage.ru_stime, rss


def pcm(path):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-"],
                          check=True, capture_output=True).stdout


class Codec:
    def __init__(self, name, compress, decompress, check="bytes"):
        self.name, self.compress, self.decompress, self.check = name, compress, decompress, check


def codecs(binary):
    def bv_c(src, dst):
        return [binary, "-q", "-f", "-o" + dst, src], None, None

    def bv_d(src, dst):
        return [binary, "-q", "-f", "-d", "-o" + dst, src], None, None

    def bv1_c(src, dst):
        return [binary, "-q", "-f", "--generation=1", "-o" + dst, src], None, None

    def bv9_c(src, dst):
        return [binary, "-q", "-f", "-9", "-o" + dst, src], None, None

    def bv5_c(src, dst):
        return [binary, "-q", "-f", "-5", "-o" + dst, src], None, None

    def pipe(cmd):
        return lambda src, dst: (cmd, src, dst)

    def sz_c(src, dst):
        return ["7zz", "a", "-bd", "-bso0", "-mx9", dst, src], None, None

    def sz_d(src, dst):
        return ["7zz", "e", "-so", src], None, dst

    def zp_c(src, dst):
        return ["zpaq", "a", dst, src, "-m5"], None, None

    def zp_d(src, dst):
        return ["zpaq", "x", src, "-to", dst + ".dir"], None, None

    return {
        "brevane": Codec("brevane", bv_c, bv_d, check="pcm"),
        # The first model generation, beside the default second.
        "brevane-g1": Codec("brevane --generation=1", bv1_c, bv_d, check="pcm"),
        # The middle and strong levels, beside the default.
        "brevane-5": Codec("brevane -5", bv5_c, bv_d, check="pcm"),
        "brevane-9": Codec("brevane -9", bv9_c, bv_d, check="pcm"),
        "xz": Codec("xz -9e", pipe(["xz", "-9e", "-c"]), pipe(["xz", "-d", "-c"])),
        "zstd": Codec("zstd -19", pipe(["zstd", "-19", "-q", "-c"]), pipe(["zstd", "-d", "-q", "-c"])),
        "brotli": Codec("brotli -q 11", pipe(["brotli", "-q", "11", "-c"]), pipe(["brotli", "-d", "-c"])),
        "7zz": Codec("7zz a -mx9", sz_c, sz_d),
        "zpaq": Codec("zpaq -m5", zp_c, zp_d),
    }


INPUT_SUFFIXES = (".aac", ".m4a", ".m4b", ".mp4", ".3gp", ".mov")


def aac_payload(path):
    """Bytes of raw AAC in a file: its raw data blocks without ADTS headers or MP4 boxes (ffprobe's packets)."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=size",
                          "-of", "csv=p=0", path], check=True, capture_output=True, text=True).stdout
    return sum(int(x) for x in out.split() if x.strip())


def mp4_against_adts(results, files):
    """Rows comparing each M4A file with the ADTS file of the same name and audio (m4a_128k_44k against
    lc_128k_44k): the container against the input, and against the raw AAC both hold."""
    pairs = []
    by_name = {os.path.splitext(os.path.basename(f))[0]: f for c, f in files if c == "lc_128k_44k"}
    for c, f in files:
        name = os.path.splitext(os.path.basename(f))[0]
        if c == "m4a_128k_44k" and name in by_name:
            pairs.append((f, by_name[name]))
    if not pairs or "brevane" not in results:
        return []
    sizes = results["brevane"]["sizes"]
    tot = {"m4a_in": 0, "m4a_out": 0, "adts_in": 0, "adts_out": 0, "payload": 0}
    for m4a, adts in pairs:
        tot["m4a_in"] += sizes[m4a][1]
        tot["m4a_out"] += sizes[m4a][2]
        tot["adts_in"] += sizes[adts][1]
        tot["adts_out"] += sizes[adts][2]
        tot["payload"] += aac_payload(m4a)
    lines = ["M4A against the same audio as ADTS (%d files; brevane's container, %% of the input and %% of the "
             "raw AAC both files hold, %.1f MB):" % (len(pairs), tot["payload"] / 1e6), "",
             "| input | input MB | container, % of the input | container, % of the raw AAC |", "|---|---|---|---|"]
    for kind in ("adts", "m4a"):
        lines.append("| %s | %.1f | %.2f %% | %.2f %% |" % (
            "ADTS (lc_128k_44k)" if kind == "adts" else "M4A (m4a_128k_44k)", tot[kind + "_in"] / 1e6,
            100.0 * tot[kind + "_out"] / tot[kind + "_in"], 100.0 * tot[kind + "_out"] / tot["payload"]))
    lines.append("")
    return lines


def corpus_files(root):
    files = []
    for cat in sorted(os.listdir(root)):
        d = os.path.join(root, cat)
        if not os.path.isdir(d):
            continue
        for f in sorted(os.listdir(d)):
            if f.endswith(INPUT_SUFFIXES):
                files.append((cat, os.path.join(d, f)))
    return files


def restored_path(dst):
    """zpaq extracts into a folder, keeping the absolute path of the input."""
    d = dst + ".dir"
    if not os.path.isdir(d):
        return dst
    for base, _, names in os.walk(d):
        for n in names:
            return os.path.join(base, n)
    return dst


def bench_codec(codec, files, runs, work):
    sizes = {}
    ctimes, dtimes = [], []
    ccpu, dcpu = [], []
    peak_c = peak_d = 0
    identical = 0
    file_ccpu, file_dcpu = {}, {}  # per file, CPU seconds of each run
    for r in range(runs):
        tc = td = uc = ud = 0.0
        for cat, src in files:
            base = os.path.join(work, os.path.basename(src))
            packed = base + ".pack"
            rebuilt = base + ".rebuilt"
            for p in (packed, rebuilt):
                if os.path.exists(p):
                    os.remove(p)
            shutil.rmtree(rebuilt + ".dir", ignore_errors=True)
            cmd, i, o = codec.compress(src, packed)
            dt, cpu, rss = run(cmd, i, o)
            tc += dt
            uc += cpu
            file_ccpu.setdefault(src, []).append(cpu)
            peak_c = max(peak_c, rss)
            cmd, i, o = codec.decompress(packed, rebuilt)
            dt, cpu, rss = run(cmd, i, o)
            td += dt
            ud += cpu
            file_dcpu.setdefault(src, []).append(cpu)
            peak_d = max(peak_d, rss)
            if r == 0:
                sizes[src] = (cat, os.path.getsize(src), os.path.getsize(packed))
                out = restored_path(rebuilt)
                same = open(src, "rb").read() == open(out, "rb").read()
                identical += same
                if not same and (codec.check != "pcm" or pcm(src) != pcm(out)):
                    raise RuntimeError("%s: round trip of %s is not exact" % (codec.name, src))
            for p in (packed, rebuilt):
                if os.path.exists(p):
                    os.remove(p)
            shutil.rmtree(rebuilt + ".dir", ignore_errors=True)
        ctimes.append(tc)
        dtimes.append(td)
        ccpu.append(uc)
        dcpu.append(ud)
        if r == 0 and tc + td > 900 and runs > 1:
            print("  %s: one pass took %.0f s; further runs skipped" % (codec.name, tc + td), flush=True)
            break
    return {
        "sizes": sizes, "ctime": statistics.median(ctimes), "dtime": statistics.median(dtimes),
        "ccpu": statistics.median(ccpu), "dcpu": statistics.median(dcpu),
        # Each file's fastest run (on a shared machine the other runs also
        # carry the time the cores spent on other work) and median run.
        "ccpu_file_median": sum(statistics.median(v) for v in file_ccpu.values()),
        "dcpu_file_median": sum(statistics.median(v) for v in file_dcpu.values()),
        "file_ccpu": {f: min(v) for f, v in file_ccpu.items()}, "file_dcpu": {f: min(v) for f, v in file_dcpu.items()},
        "runs": len(ctimes), "peak_c": peak_c, "peak_d": peak_d, "identical": identical,
    }


def bench_threads(binary, files, count, runs, work):
    """Wall time of one call over `count` files (the corpus's first, repeated
    as needed) with -T 1 and -T 2, compression and decompression."""
    folder = os.path.join(work, "threads")
    os.makedirs(folder, exist_ok=True)
    names = []
    for i in range(count):
        src = files[i % len(files)][1]
        dst = os.path.join(folder, "f%02d.aac" % i)
        shutil.copyfile(src, dst)
        names.append(dst)
    total = sum(os.path.getsize(n) for n in names)
    containers = [n[:-4] + ".swp" for n in names]
    out = {"files": count, "mb": total / 1e6}
    for t in (1, 2):
        best_c = best_d = None
        for _ in range(runs):
            start = time.monotonic()
            subprocess.run([binary, "-q", "-f", "-c", "-T", str(t)] + names, check=True)
            mid = time.monotonic()
            subprocess.run([binary, "-q", "-f", "-d", "-T", str(t)] + containers, check=True)
            end = time.monotonic()
            best_c = min(best_c or 1e9, mid - start)
            best_d = min(best_d or 1e9, end - mid)
        out["c%d" % t] = total / 1e6 / best_c
        out["d%d" % t] = total / 1e6 / best_d
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--codecs", default="brevane,brevane-g1,xz,zstd,brotli,7zz,zpaq")
    ap.add_argument("--out", default=None)
    ap.add_argument("--cache", default=None,
                    help="folder keeping each codec's results; with --reuse, codecs found there are not run again")
    ap.add_argument("--reuse", action="store_true")
    ap.add_argument("--thread-files", type=int, default=20,
                    help="files of the -T 1 / -T 2 comparison (0: none)")
    args = ap.parse_args()

    files = corpus_files(args.corpus)
    if not files:
        sys.exit("no AAC files (%s) under %s" % (" ".join(INPUT_SUFFIXES), args.corpus))
    total_in = sum(os.path.getsize(f) for _, f in files)
    cats = sorted({c for c, _ in files})
    cat_in = {c: sum(os.path.getsize(f) for cc, f in files if cc == c) for c in cats}
    print("corpus: %d files, %.1f MB" % (len(files), total_in / 1e6), flush=True)

    results = {}
    all_codecs = codecs(os.path.abspath(args.binary))
    with tempfile.TemporaryDirectory(prefix="brevane-bench-") as work:
        for key in args.codecs.split(","):
            codec = all_codecs[key]
            cached = os.path.join(args.cache, key + ".json") if args.cache else None
            if cached and args.reuse and os.path.exists(cached):
                with open(cached) as f:
                    results[key] = json.load(f)
                if sorted(results[key]["sizes"]) == sorted(f for _, f in files):
                    print("reusing %s results of %s" % (codec.name, results[key]["date"]), flush=True)
                    continue
            print("running %s ..." % codec.name, flush=True)
            results[key] = bench_codec(codec, files, args.runs, work)
            results[key]["date"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
            results[key]["load"] = os.getloadavg()[0]
            if cached:
                os.makedirs(args.cache, exist_ok=True)
                with open(cached, "w") as f:
                    json.dump(results[key], f)

        threads = None
        if "brevane" in args.codecs.split(",") and args.thread_files > 0:
            print("running brevane -T 1 / -T 2 on %d files ..." % args.thread_files, flush=True)
            threads = bench_threads(os.path.abspath(args.binary), files, args.thread_files, args.runs, work)

    lines = []
    lines.append("Corpus: %d files, %.1f MB of AAC files (%s)." % (len(files), total_in / 1e6, ", ".join(
        "%s %.1f MB" % (c, cat_in[c] / 1e6) for c in cats)))
    lines.append("")
    lines.append("| codec | total size | compress MB/s | decompress MB/s | compress / decompress MB/s of CPU time "
                 "| same, each file's median run | same, each file's best run | peak RSS comp / decomp (MB) | runs "
                 "| run at (load) |")
    lines.append("|---|---|---|---|---|---|---|---|---|---|")
    for key, r in results.items():
        out = sum(s[2] for s in r["sizes"].values())
        best = "%.2f / %.2f" % (total_in / 1e6 / max(sum(r["file_ccpu"].values()), 1e-9),
                                total_in / 1e6 / max(sum(r["file_dcpu"].values()), 1e-9)) if "file_ccpu" in r else "-"
        median = "%.2f / %.2f" % (total_in / 1e6 / max(r["ccpu_file_median"], 1e-9),
                                  total_in / 1e6 / max(r["dcpu_file_median"], 1e-9)) if "ccpu_file_median" in r else "-"
        lines.append("| %s | %.2f %% | %.2f | %.2f | %.2f / %.2f | %s | %s | %.1f / %.1f | %d | %s (%.1f) |" % (
            all_codecs[key].name, 100.0 * out / total_in, total_in / 1e6 / r["ctime"],
            total_in / 1e6 / r["dtime"], total_in / 1e6 / max(r["ccpu"], 1e-9), total_in / 1e6 / max(r["dcpu"], 1e-9),
            median, best, r["peak_c"] / 1024, r["peak_d"] / 1024, r["runs"], r.get("date", "?"), r.get("load", 0.0)))
    lines.append("")
    lines.append("Compressed size per category, % of the input:")
    lines.append("")
    lines.append("| category | input MB | " + " | ".join(all_codecs[k].name for k in results) + " |")
    lines.append("|---|---|" + "---|" * len(results))
    for c in cats:
        row = ["%s | %.1f" % (c, cat_in[c] / 1e6)]
        for key, r in results.items():
            out = sum(s[2] for s in r["sizes"].values() if s[0] == c)
            row.append("%.2f %%" % (100.0 * out / cat_in[c]))
        lines.append("| " + " | ".join(row) + " |")
    if "brevane" in results and "file_ccpu" in results["brevane"]:
        r = results["brevane"]
        lines.append("")
        lines.append("Brevane throughput per category, MB/s of CPU time (each file's best run), compress / decompress:")
        lines.append("")
        lines.append("| category | input MB | compress | decompress |")
        lines.append("|---|---|---|---|")
        for c in cats:
            fs = [f for cc, f in files if cc == c]
            tc = sum(r["file_ccpu"][f] for f in fs)
            td = sum(r["file_dcpu"][f] for f in fs)
            lines.append("| %s | %.1f | %.2f | %.2f |" % (c, cat_in[c] / 1e6, cat_in[c] / 1e6 / max(tc, 1e-9),
                                                        cat_in[c] / 1e6 / max(td, 1e-9)))
    comparison = mp4_against_adts(results, files)
    if comparison:
        lines.append("")
        lines.extend(comparison)
    if "brevane" in results:
        lines.append("")
        lines.append("Brevane rebuilt %d of %d files byte for byte; every file decodes to identical PCM." % (
            results["brevane"]["identical"], len(files)))
    if threads:
        lines.append("")
        lines.append("Several files in one call (%d files, %.1f MB; MB/s of wall time, best of %d; %d cores):" % (
            threads["files"], threads["mb"], args.runs, os.cpu_count() or 0))
        lines.append("")
        lines.append("| | -T 1 | -T 2 | -T 2 / -T 1 |")
        lines.append("|---|---|---|---|")
        for k, label in (("c", "compress"), ("d", "decompress")):
            lines.append("| %s | %.2f | %.2f | %.2f |" % (label, threads[k + "1"], threads[k + "2"],
                                                       threads[k + "2"] / threads[k + "1"]))
    text = "\n".join(lines)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
