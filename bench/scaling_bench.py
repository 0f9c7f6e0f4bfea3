#!/usr/bin/env python3
"""How close each operation comes to the hashing floor, on one core and on two.

For each file (random bytes of every --mib size, then --text-mib of compressible text)
and each CPU set of --cpus, prints the baselines measured in the same run (H =
`openssl dgst -sha256` of the same file, `cp`, `sha256sum`) and, for seal, re-seal
(over the container), unseal, verify-chain and tallyglass: wall time, CPU time (user +
sys), cores used (CPU / wall) and the ratio to H; then how much faster two cores are
than one, and each operation's peak memory above `cli -h`. The re-seal runs twice: over
a container in the page cache, and over one out of it ("cold"); the removal of a
container, which a re-seal pays within its time and a seal does not, is shown beside.

    python3 bench/scaling_bench.py [--build build] [--mib 1024 4096] [--text-mib 1024]
                                   [--cpus 0 0,1] [--runs 1]

More CPU sets (say --cpus 0 0,1 0-7) show how far each operation scales past two cores.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from seal_bench import make_text, program_environment

PASSWORD = b"bench-password"
RSS_ALLOWANCE_MIB = 64
# Targets on two cores at 1 GiB of random bytes, as ratios to H.
TARGETS = {"seal": 2.5, "re-seal": 2.9, "re-seal, cold": 2.9, "unseal": 3.0, "verify-chain": 1.5, "tallyglass": 1.5}
MIN_CORES_USED = {"seal": 1.6, "unseal": 1.6}
MIN_SCALING = 1.7
MAX_RESEAL_VS_SEAL = 1.15


def run(cmd, *, cpus, stdin=b"", env=None):
    """Runs cmd pinned to `cpus` under /usr/bin/time -v: (wall s, cpu s, peak RSS bytes)."""
    full = ["taskset", "-c", cpus, "/usr/bin/time", "-v"] + cmd
    proc = subprocess.run(full, input=stdin, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=False)
    err = proc.stderr.decode(errors="replace")
    if proc.returncode != 0:
        sys.exit(f"command failed ({proc.returncode}): {' '.join(cmd)}\n{err}")
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", err).group(1)
    seconds = sum(float(p) * 60 ** i for i, p in enumerate(reversed(wall.split(":"))))
    user = float(re.search(r"User time \(seconds\): (\S+)", err).group(1))
    system = float(re.search(r"System time \(seconds\): (\S+)", err).group(1))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1)) * 1024
    return seconds, user + system, rss


def median_run(runs, prepare, cmd, **kw):
    results = []
    for _ in range(runs):
        prepare()
        # The disk's writeback of earlier runs would otherwise share this run's disk.
        os.sync()
        results.append(run(cmd, **kw))
    wall = statistics.median(r[0] for r in results)
    cpu = statistics.median(r[1] for r in results)
    return wall, cpu, max(r[2] for r in results)


def make_random(path, mib):
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(os.urandom(1 << 20))


def measure_file(exe, env, work, data, label, args, baseline_rss):
    container = os.path.splitext(data)[0] + ".png"
    copy = data + ".copy"

    removals = []

    def fresh():
        if os.path.exists(container):
            # A re-seal frees the container it replaces inside its own time; a seal does
            # not, so the removal is timed here for the comparison.
            os.sync()
            start = time.perf_counter()
            os.remove(container)
            removals.append(time.perf_counter() - start)

    def evict():
        # The container sealed over, out of the page cache: as after a reboot, or when
        # other work pushed it out, its tail must come from the disk.
        os.sync()
        fd = os.open(container, os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)

    seal_cmd = [exe, "cli", "encrypt", data, "--user", "bench"]
    operations = [
        ("seal", fresh, seal_cmd, PASSWORD),
        ("re-seal", lambda: None, seal_cmd, PASSWORD),
        ("re-seal, cold", evict, seal_cmd, PASSWORD),
        ("unseal", lambda: None, [exe, "cli", "decrypt", container, "--user", "bench"], PASSWORD),
        ("verify-chain", lambda: None, [exe, "cli", "verify-chain", container, "--user", "bench"],
         b""),
        ("tallyglass", lambda: None, [exe, "cli", "tallyglass", container, "--user", "bench"], b""),
    ]
    walls = {}
    peaks = {}
    for cpus in args.cpus:
        h, _, _ = median_run(args.runs, lambda: None, ["openssl", "dgst", "-sha256", data],
                             cpus=cpus)
        cp, _, _ = median_run(args.runs, lambda: None, ["cp", data, copy], cpus=cpus)
        sha, _, _ = median_run(args.runs, lambda: None, ["sha256sum", data], cpus=cpus)
        os.remove(copy)
        print(f"\n## {label}, CPUs {cpus}: H = {h:.2f} s, cp {cp:.2f} s ({cp / h:.2f} x H), "
              f"sha256sum {sha:.2f} s ({sha / h:.2f} x H)")
        print(f"{'operation':<14}{'wall s':>9}{'CPU s':>9}{'cores':>8}{'x H':>8}   target")
        two_cores = "," in cpus
        for name, prepare, cmd, stdin in operations:
            wall, cpu, rss = median_run(args.runs, prepare, cmd, cpus=cpus, stdin=stdin, env=env)
            walls[(name, cpus)] = wall
            peaks[name] = max(peaks.get(name, 0), rss)
            ratio = wall / h
            verdict = ""
            if two_cores and name in TARGETS:
                ok = ratio <= TARGETS[name] and cpu / wall >= MIN_CORES_USED.get(name, 0)
                verdict = (f"<= {TARGETS[name]} x H"
                           + (f", >= {MIN_CORES_USED[name]} cores" if name in MIN_CORES_USED
                              else "") + ("  OK" if ok else "  MISSED"))
            print(f"{name:<14}{wall:>9.2f}{cpu:>9.2f}{cpu / wall:>8.2f}{ratio:>8.2f}   {verdict}")
        if two_cores:
            # A re-seal reads only the old container's tail: it costs about a seal, from
            # the page cache or from the disk.
            for name in ("re-seal", "re-seal, cold"):
                ratio = walls[(name, cpus)] / walls[("seal", cpus)]
                print(f"{name} vs seal: {ratio:.2f} x   target <= {MAX_RESEAL_VS_SEAL}  "
                      f"{'OK' if ratio <= MAX_RESEAL_VS_SEAL else 'MISSED'}")
            if removals:
                removal = statistics.median(removals)
                print(f"removing the old container (in a re-seal's time, not in a seal's): "
                      f"{removal:.2f} s; re-seal vs seal + removal: "
                      f"{walls[('re-seal', cpus)] / (walls[('seal', cpus)] + removal):.2f} x")
            removals.clear()
    # Each CPU set against the first: two cores against one is the target, more show
    # how far the stages keep scaling.
    one = args.cpus[0]
    for many in args.cpus[1:]:
        for name in ("seal", "unseal"):
            speedup = walls[(name, one)] / walls[(name, many)]
            print(f"{name} on CPUs {many} vs {one}: {speedup:.2f} x faster   target >= "
                  f"{MIN_SCALING}  {'OK' if speedup >= MIN_SCALING else 'MISSED'}")
    for name, rss in peaks.items():
        above = (rss - baseline_rss) / 2**20
        print(f"{name} peak memory above cli -h: {above:.1f} MiB   target <= {RSS_ALLOWANCE_MIB} "
              f"MiB  {'OK' if above <= RSS_ALLOWANCE_MIB else 'MISSED'}")
    fresh()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--mib", type=int, nargs="*", default=[1024])
    ap.add_argument("--text-mib", type=int, default=1024, help="0 to leave the text out")
    ap.add_argument("--cpus", nargs="+", default=["0", "0,1"],
                    help="CPU sets for taskset, fewest first")
    ap.add_argument("--runs", type=int, default=1)
    args = ap.parse_args()

    exe = os.path.abspath(os.path.join(args.build, "QUORB_Encryptor"))
    work = tempfile.mkdtemp(prefix="quorb_scaling_")
    env = program_environment(work)
    try:
        cpu_model = "unknown CPU"
        with open("/proc/cpuinfo") as f:
            for row in f:
                if row.startswith("model name"):
                    cpu_model = row.split(":", 1)[1].strip()
                    break
        sha_ni = "sha_ni" in open("/proc/cpuinfo").read()
        _, _, baseline_rss = median_run(args.runs, lambda: None, [exe, "cli", "-h"],
                                        cpus=args.cpus[-1], env=env)
        print(f"# {cpu_model}, SHA extensions: {'yes' if sha_ni else 'no'}; "
              f"cli -h peak memory {baseline_rss / 2**20:.1f} MiB")
        for mib in args.mib:
            data = os.path.join(work, "random.bin")
            make_random(data, mib)
            measure_file(exe, env, work, data, f"{mib} MiB of random bytes", args, baseline_rss)
            os.remove(data)
        if args.text_mib:
            data = os.path.join(work, "text.log")
            make_text(data, args.text_mib)
            measure_file(exe, env, work, data, f"{args.text_mib} MiB of compressible text", args,
                         baseline_rss)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
