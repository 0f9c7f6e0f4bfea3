#!/usr/bin/env python3
"""Many small files: the main window's batch path against one command-line process per file.

Makes FILES files of mixed sizes (1 KB to 2 MB, sizes spread evenly on a log scale, half of
them random bytes and half text), then in the same run seals a fresh copy of them
  - through the window's batch path (build/bench/batch_benchmark, offscreen), and
  - with one `QUORB_Encryptor cli encrypt` process per file, one after the other,
and prints each wall time, the ratio, the window's longest event-loop gap and each peak
memory. With --sweep it also runs the batch at 1, 2, 4, 8 items at once.

    python3 bench/batch_bench.py [--build build] [--files 1000] [--sweep 1,2,4,8]
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

PASSWORD = "bench-password"


def make_files(folder, count, seed=41):
    rng = random.Random(seed)
    os.makedirs(folder)
    total = 0
    words = [b"alpha", b"beta", b"gamma", b"delta", b"report", b"2027", b"\n"]
    for i in range(count):
        size = int(10 ** rng.uniform(3, 6.301))  # 1 KB to 2 MB
        if i % 2:
            data = rng.randbytes(size)
        else:
            parts = []
            n = 0
            while n < size:
                w = rng.choice(words)
                parts.append(w + b" ")
                n += len(w) + 1
            data = b"".join(parts)[:size]
        with open(os.path.join(folder, f"file{i:04d}.{'bin' if i % 2 else 'txt'}"), "wb") as f:
            f.write(data)
        total += size
    return total


def timed(cmd, env=None, stdin=None):
    proc = subprocess.run(["/usr/bin/time", "-v"] + cmd, env=env, input=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    err = proc.stderr.decode(errors="replace")
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(cmd)}\n{err}")
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1)) * 1024
    return proc.stdout.decode(errors="replace"), rss


def batch_run(build, folder, pace=None):
    cmd = [os.path.join(build, "bench", "batch_benchmark"), "seal", folder]
    if pace:
        cmd += [str(pace[0]), str(pace[1])]
    out, rss = timed(cmd)
    figures = dict(line.split(" ", 1) for line in out.strip().splitlines())
    return float(figures["seconds"]), int(figures["longest_event_loop_gap_ms"]), rss, figures["summary"]


def cli_run(build, folder, env):
    program = os.path.join(build, "QUORB_Encryptor")
    names = sorted(os.listdir(folder))
    peak = 0
    start = time.monotonic()
    for name in names:
        _, rss = timed([program, "cli", "encrypt", os.path.join(folder, name), "--user", "bench"],
                       env=env, stdin=(PASSWORD + "\n").encode())
        peak = max(peak, rss)
    return time.monotonic() - start, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--sweep", default="")
    parser.add_argument("--skip-cli", action="store_true")
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory(prefix="batch-bench-", dir=os.environ.get("TMPDIR")) as tmp:
        source = os.path.join(tmp, "source")
        total = make_files(source, args.files)
        print(f"{args.files} files, {total / 1e6:.1f} MB, {cores} cores")
        env = dict(os.environ, APPDATA=os.path.join(tmp, "appdata"))
        os.makedirs(env["APPDATA"])

        def fresh():
            work = os.path.join(tmp, "work")
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(source, work)
            subprocess.run(["sync"], check=False)
            return work

        runs = [None] + [(int(p), max(1, cores // int(p))) for p in args.sweep.split(",") if p]
        batch_seconds = None
        for pace in runs:
            seconds, gap, rss, summary = batch_run(args.build, fresh(), pace)
            label = "window batch, own pace" if pace is None else f"window batch, {pace[0]} at once x {pace[1]} threads"
            print(f"{label:<44} {seconds:8.2f} s  {args.files / seconds:7.1f} files/s  "
                  f"longest event-loop gap {gap} ms  peak {rss / 2**20:.0f} MiB  [{summary}]")
            if pace is None:
                batch_seconds = seconds
        if not args.skip_cli:
            seconds, rss = cli_run(args.build, fresh(), env)
            print(f"{'one cli process per file':<44} {seconds:8.2f} s  {args.files / seconds:7.1f} files/s  "
                  f"peak {rss / 2**20:.0f} MiB (largest single process)")
            print(f"batch / cli wall time: {batch_seconds / seconds:.3f}")


if __name__ == "__main__":
    main()
