#!/usr/bin/env python3
"""Seal, re-seal, unseal and verify-chain at every size, on one core and on two.

For each CPU set of --cpus, measures in the same run the key derivation's own time
(key_derivation_benchmark: the floor of every operation on a small file) and the
program's start (`cli -h`), then each operation on random and text files from 10 KB to
64 MiB (whole process, the fastest of --runs, which go round all files in turn: on a
shared machine other work only adds time), and checks on the last CPU set:
  - no cliff: no file takes longer than a larger one of its kind (beyond 10 % noise);
  - a 1 MB random file seals and unseals within 1.5 x the key derivation + 10 ms;
  - peak memory stays within 64 MiB above `cli -h` at every size.
Then a batch of --batch files of mixed small sizes is sealed and unsealed through the
command line, one process per file, as a script over a folder would.

    python3 bench/size_sweep_bench.py [--build build] [--cpus 0 0,1] [--runs 5]
                                      [--sizes 10K 1000K 64M] [--batch 1000]
                                      [--baseline OTHER_BUILD]
"""
import argparse
import os
import random
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

from seal_bench import make_text, program_environment

PASSWORD = b"bench-password"
RSS_ALLOWANCE_MIB = 64
NOISE = 1.10
DEFAULT_SIZES = ["10K", "100K", "500K", "1000K", "1100K", "2000K", "8M", "64M"]
OPERATIONS = ["seal", "re-seal", "unseal", "verify-chain"]


def parse_size(text):
    units = {"K": 1000, "M": 1 << 20}
    return int(text[:-1]) * units[text[-1]] if text[-1] in units else int(text)


def run(cmd, *, cpus, stdin=b"", env=None):
    """Runs cmd pinned to `cpus` under /usr/bin/time -v: (wall s, peak RSS bytes, stdout),
    and its CPU time (user + sys, in microseconds' steps) in run.cpu_seconds. The wall time
    is taken here, finer than time's 10 ms; the peak comes from time, whose child starts
    small (a child of this process would inherit its peak)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.run(["taskset", "-c", cpus, "/usr/bin/time", "-v"] + cmd, input=stdin,
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    err = proc.stderr.decode(errors="replace")
    if proc.returncode != 0:
        sys.exit(f"command failed ({proc.returncode}): {' '.join(cmd)}\n{err}")
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1)) * 1024
    run.cpu_seconds = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return seconds, rss, proc.stdout.decode(errors="replace")


def key_derivation_ms(build, cpus):
    exe = os.path.join(build, "bench", "key_derivation_benchmark")
    out = run([exe, "15"], cpus=cpus)[2]
    program = float(re.search(r"side by side\)\s+([\d.]+) ms", out).group(1))
    one_thread = float(re.search(r"one thread\)\s+([\d.]+) ms", out).group(1))
    return program, one_thread


def make_file(path, size, kind):
    if kind == "random":
        with open(path, "wb") as f:
            f.write(os.urandom(size))
    else:
        make_text(path, 1 + size // (1 << 20))
        with open(path, "r+b") as f:
            f.truncate(size)


def measure(exe, env, data, cpus):
    """Wall time and peak RSS of each operation on `data`, once."""
    container = os.path.splitext(data)[0] + ".png"
    seal = [exe, "cli", "encrypt", data, "--user", "bench"]
    commands = {
        "seal": seal,
        "re-seal": seal,
        "unseal": [exe, "cli", "decrypt", container, "--user", "bench"],
        "verify-chain": [exe, "cli", "verify-chain", container, "--user", "bench"],
    }
    walls = {}
    peak = 0
    if os.path.exists(container):
        os.remove(container)
    for name in OPERATIONS:
        # The writeback of the files the last operation wrote would share this one's disk.
        os.sync()
        stdin = b"" if name == "verify-chain" else PASSWORD
        wall, rss, _ = run(commands[name], cpus=cpus, stdin=stdin, env=env)
        walls[name] = wall
        walls["cpu " + name] = run.cpu_seconds
        peak = max(peak, rss)
    os.remove(container)
    return walls, peak


def sweep(exe, env, work, args, sizes, cpus, baseline_rss):
    """The fastest of the runs of each file. The runs go round all files in turn, so that
    a moment of load elsewhere on the machine falls on one run of many sizes rather than
    on every run of one size (which made equal-cost sizes look like a cliff)."""
    files = {}
    for kind in ("random", "text"):
        for label in sizes:
            size = parse_size(label)
            data = os.path.join(work, f"{kind}-{label}.bin")
            make_file(data, size, kind)
            runs = args.runs if size <= (8 << 20) else max(1, args.runs // 2)
            files[(kind, size)] = (label, data, runs)
    results = {key: {} for key in files}
    peaks = {key: 0 for key in files}
    for round_number in range(args.runs):
        for key, (label, data, runs) in files.items():
            if round_number >= runs:
                continue
            times, peak = measure(exe, env, data, cpus)
            for name, value in times.items():
                results[key][name] = min(results[key].get(name, value), value)
            peaks[key] = max(peaks[key], peak)
    for key, (label, data, runs) in files.items():
        os.remove(data)
        kind = key[0]
        times = results[key]
        print(f"{kind:<7}{label:>7} " + "".join(f"{times[n] * 1000:>13.0f}" for n in OPERATIONS)
              + f"{(peaks[key] - baseline_rss) / 2**20:>12.1f}"
              + "   CPU ms " + " ".join(f"{times['cpu ' + n] * 1000:.0f}" for n in OPERATIONS))
    return results, peaks


def check(results, peaks, baseline_rss, kdf_ms):
    failures = 0

    def verdict(ok):
        nonlocal failures
        failures += 0 if ok else 1
        return "OK" if ok else "MISSED"

    def worst_pair(kind, name):
        sizes = sorted(s for k, s in results if k == kind)
        pairs = [(results[(kind, small)][name] / results[(kind, large)][name], small, large)
                 for i, small in enumerate(sizes) for large in sizes[i + 1:]]
        return max(pairs) if pairs else None

    for kind in ("random", "text"):
        for name in OPERATIONS:
            worst = worst_pair(kind, name)
            if worst:
                ratio, small, large = worst
                print(f"no cliff, {kind} {name}: worst {small} B / {large} B = {ratio:.2f}   "
                      f"target <= {NOISE:.2f}  {verdict(ratio <= NOISE)}")
    # Beside the wall times, the CPU times: on a machine where other work holds one of the
    # two cores for part of most runs, they still show each size's own cost (not a target).
    for kind in ("random", "text"):
        for name in ("seal", "unseal"):
            worst = worst_pair(kind, "cpu " + name)
            if worst:
                ratio, small, large = worst
                print(f"no cliff in CPU time, {kind} {name}: worst {small} B / {large} B = "
                      f"{ratio:.2f}")
    limit = 1.5 * kdf_ms + 10
    if ("random", 1000 * 1000) in results:
        for name in ("seal", "unseal"):
            ms = results[("random", 1000 * 1000)][name] * 1000
            print(f"1 MB random {name}: {ms:.0f} ms   target <= 1.5 x {kdf_ms:.1f} + 10 = "
                  f"{limit:.0f} ms  {verdict(ms <= limit)}")
    worst_rss = max(peaks.values()) - baseline_rss
    print(f"peak memory above cli -h, worst size: {worst_rss / 2**20:.1f} MiB   target <= "
          f"{RSS_ALLOWANCE_MIB} MiB  {verdict(worst_rss <= RSS_ALLOWANCE_MIB << 20)}")
    return failures


def batch(exe, env, work, count, cpus):
    """Seals and unseals `count` files of mixed small sizes, one process per file."""
    folder = os.path.join(work, "batch")
    os.makedirs(folder)
    rng = random.Random(39)
    files = []
    total = 0
    for i in range(count):
        size = int(10 ** rng.uniform(3, 5.7))  # 1 KB to 500 KB, as documents are
        path = os.path.join(folder, f"doc{i:04d}.bin")
        make_file(path, size, "random" if i % 2 else "text")
        files.append(path)
        total += size
    timings = {}
    for name, cmd_of in (
            ("seal", lambda p: [exe, "cli", "encrypt", p, "--user", "bench"]),
            ("unseal", lambda p: [exe, "cli", "decrypt", os.path.splitext(p)[0] + ".png",
                                  "--user", "bench"])):
        start = time.monotonic()
        for path in files:
            subprocess.run(["taskset", "-c", cpus] + cmd_of(path), input=PASSWORD, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        timings[name] = time.monotonic() - start
    shutil.rmtree(folder)
    return timings, total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--cpus", nargs="+", default=["0", "0,1"],
                    help="CPU sets for taskset; the targets are checked on the last")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--sizes", nargs="+", default=DEFAULT_SIZES)
    ap.add_argument("--batch", type=int, default=1000, help="0 to leave the batch out")
    ap.add_argument("--baseline", help="another build folder, swept in the same run for comparison")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    exe = os.path.join(build, "QUORB_Encryptor")
    work = tempfile.mkdtemp(prefix="quorb_sweep_")
    env = program_environment(work)
    failures = 0
    try:
        cpuinfo = open("/proc/cpuinfo").read()
        model = re.search(r"model name\s*:\s*(.*)", cpuinfo)
        print(f"# {model.group(1) if model else 'unknown CPU'}, SHA extensions: "
              f"{'yes' if 'sha_ni' in cpuinfo else 'no'}; load average "
              f"{os.getloadavg()[0]:.1f}")
        for cpus in args.cpus:
            kdf, kdf_one_thread = key_derivation_ms(build, cpus)
            start_s, baseline_rss, _ = run([exe, "cli", "-h"], cpus=cpus, env=env)
            print(f"\n## CPUs {cpus}: key derivation {kdf:.1f} ms (one thread {kdf_one_thread:.1f}"
                  f" ms), program start (cli -h) {start_s * 1000:.0f} ms")
            programs = [("this build", exe)]
            if args.baseline:
                programs.append((f"baseline {args.baseline}",
                                 os.path.join(os.path.abspath(args.baseline), "QUORB_Encryptor")))
            for label, program in programs:
                print(f"### {label}")
                print(f"{'file':<14} " + "".join(f"{n + ' ms':>13}" for n in OPERATIONS)
                      + f"{'MiB > -h':>12}")
                results, peaks = sweep(program, env, work, args, args.sizes, cpus, baseline_rss)
                if cpus == args.cpus[-1] and program == exe:
                    failures += check(results, peaks, baseline_rss, kdf)
        if args.batch:
            cpus = args.cpus[-1]
            timings, total = batch(exe, env, work, args.batch, cpus)
            kdf, _ = key_derivation_ms(build, cpus)
            for name, seconds in timings.items():
                print(f"batch of {args.batch} files ({total / 1e6:.0f} MB), {name} on CPUs {cpus}: "
                      f"{seconds:.1f} s, {seconds / args.batch * 1000:.0f} ms per file "
                      f"(key derivation {kdf:.0f} ms)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
