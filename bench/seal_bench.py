#!/usr/bin/env python3
"""Whole-process benchmark of sealing and unsealing large files.

Creates its own files, runs the built QUORB_Encryptor and the reference commands
(sha256sum, xz -6 -T1) in the same run, and prints each ratio and each operation's
peak memory next to its target; memory is compared with the program's own baseline
(`cli -h`) measured in the same run.

    python3 bench/seal_bench.py [--build build] [--mib 256 [4096 ...]] [--runs 3]
                                [--skip-xz-random] [--skip-text]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

PASSWORD = b"bench-password"


def timed(cmd, *, stdin=b"", env=None, cwd=None, stdout=subprocess.DEVNULL):
    """Runs cmd under /usr/bin/time -v; returns (seconds, peak RSS in bytes)."""
    proc = subprocess.run(["/usr/bin/time", "-v"] + cmd, input=stdin, env=env, cwd=cwd,
                          stdout=stdout, stderr=subprocess.PIPE, check=False)
    err = proc.stderr.decode(errors="replace")
    if proc.returncode != 0:
        sys.exit(f"command failed ({proc.returncode}): {' '.join(cmd)}\n{err}")
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", err).group(1)
    parts = [float(p) for p in wall.split(":")]
    seconds = sum(p * 60 ** i for i, p in enumerate(reversed(parts)))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1)) * 1024
    return seconds, rss


def median_run(runs, prepare, cmd, **kw):
    times, peaks = [], []
    for _ in range(runs):
        prepare()
        t, rss = timed(cmd, **kw)
        times.append(t)
        peaks.append(rss)
    return statistics.median(times), max(peaks)


def line(name, value, target, ok):
    print(f"{name:<44} {value:>12}   target {target:<16} {'OK' if ok else 'MISSED'}")


RSS_ALLOWANCE_MIB = 64


def rss_line(name, rss, baseline_rss):
    above = (rss - baseline_rss) / 2**20
    line(f"{name} peak RSS above cli -h", f"{above:.1f} MiB", f"<= {RSS_ALLOWANCE_MIB} MiB",
         above <= RSS_ALLOWANCE_MIB)


def random_file_pass(exe, env, work, mib, args, baseline_rss):
    size = mib << 20
    data = os.path.join(work, "random.bin")
    with open(data, "wb") as f:
        for _ in range(mib):
            f.write(os.urandom(1 << 20))
    container = os.path.join(work, "random.png")

    def fresh():
        if os.path.exists(container):
            os.remove(container)

    def seal_cmd():
        return [exe, "cli", "encrypt", data, "--user", "bench"]

    print(f"# {mib} MiB of random bytes, median of {args.runs} runs, whole process "
          "(two shared cores: expect noise)")
    sha, _ = median_run(args.runs, lambda: None, ["sha256sum", data])
    seal, seal_rss = median_run(args.runs, fresh, seal_cmd(), stdin=PASSWORD, env=env)
    # Sealing again over the container takes its history over.
    reseal, reseal_rss = median_run(args.runs, lambda: None, seal_cmd(), stdin=PASSWORD, env=env)
    unseal, unseal_rss = median_run(args.runs, lambda: None,
                                    [exe, "cli", "decrypt", container, "--user", "bench"],
                                    stdin=PASSWORD, env=env)
    verify, verify_rss = median_run(
        args.runs, lambda: None, [exe, "cli", "verify-chain", container, "--user", "bench"],
        env=env)
    listing, listing_rss = median_run(
        args.runs, lambda: None, [exe, "cli", "tallyglass", container, "--user", "bench"],
        env=env)
    # A seal that deletes its file reads its container back first: the same seal, with the
    # setting on, against the one above. Its input is a second name of the same file, so
    # that each run deletes only that name and the page cache holds the same bytes.
    deleting = os.path.join(work, "deleting.bin")
    deleting_container = os.path.join(work, "deleting.png")

    def fresh_deleting():
        for path in (deleting, deleting_container):
            if os.path.exists(path):
                os.remove(path)
        os.link(data, deleting)

    delete_env = dict(env, APPDATA=os.path.join(work, "appdata-deleting"))
    seal_deleting, seal_deleting_rss = median_run(
        args.runs, fresh_deleting, [exe, "cli", "encrypt", deleting, "--user", "bench"],
        stdin=PASSWORD, env=delete_env)
    print(f"seal keeping the file {seal:.2f} s, seal deleting it after the read-back "
          f"{seal_deleting:.2f} s (+{seal_deleting - seal:.2f} s)")
    line("seal with read-back / seal without", f"{seal_deleting / seal:.2f}x", "<= 2x",
         seal_deleting <= 2 * seal)
    if os.path.exists(deleting_container):
        os.remove(deleting_container)
    print(f"sha256sum {sha:.2f} s, seal {seal:.2f} s, re-seal {reseal:.2f} s, "
          f"unseal {unseal:.2f} s, verify-chain {verify:.2f} s, tallyglass {listing:.2f} s")
    line("seal / sha256sum", f"{seal / sha:.2f}x", "<= 1.5x", seal <= 1.5 * sha)
    line("re-seal over the container / sha256sum", f"{reseal / sha:.2f}x", "<= 2x",
         reseal <= 2 * sha)
    if not args.skip_xz_random:
        xz, _ = timed(["xz", "-6", "-T1", "-c", data])
        print(f"xz -6 -T1 {xz:.2f} s")
        line("xz -6 -T1 / seal", f"{xz / seal:.1f}x", ">= 50x", xz >= 50 * seal)
    line("unseal / sha256sum", f"{unseal / sha:.2f}x", "<= 3x", unseal <= 3 * sha)
    line("verify-chain / sha256sum", f"{verify / sha:.2f}x", "<= 1.5x", verify <= 1.5 * sha)
    line("tallyglass / sha256sum", f"{listing / sha:.2f}x", "<= 1.5x", listing <= 1.5 * sha)
    for name, rss in (("seal", seal_rss), ("seal with read-back", seal_deleting_rss),
                      ("re-seal", reseal_rss), ("unseal", unseal_rss),
                      ("verify-chain", verify_rss), ("tallyglass", listing_rss)):
        rss_line(name, rss, baseline_rss)
    os.remove(data)
    fresh()


def program_environment(work):
    """The program's environment in `work`: no display, and settings that never ask."""
    env = dict(os.environ, APPDATA=os.path.join(work, "appdata"), QT_QPA_PLATFORM="offscreen")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    # A second settings folder, whose seals delete the file they sealed.
    for folder, delete in (("appdata", "false"), ("appdata-deleting", "true")):
        cfg_dir = os.path.join(work, folder, "QUORB_Encryptor")
        os.makedirs(cfg_dir)
        with open(os.path.join(cfg_dir, "config.ini"), "w") as f:
            f.write("[general]\noutput_suffix = false\noverwrite_confirm = false\n"
                    f"delete_original = {delete}\n")
    return env


def make_text(path, mib):
    """Compressible text: JSON-like lines with some variety."""
    size = mib << 20
    with open(path, "w") as f:
        i = written = 0
        while written < size:
            row = (f'{{"id": {i}, "user": "user{i % 97:02d}", "event": '
                   f'"{["open", "save", "close", "sync"][i % 4]}", '
                   f'"value": {(i * 7919) % 100003}}}\n')
            f.write(row)
            written += len(row)
            i += 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--mib", type=int, nargs="+", default=[256],
                    help="sizes of the random file, one pass each")
    ap.add_argument("--text-mib", type=int, default=64)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--skip-xz-random", action="store_true",
                    help="skip xz -6 on the random file (takes minutes)")
    ap.add_argument("--skip-text", action="store_true",
                    help="skip the compressible-text comparison with xz")
    args = ap.parse_args()

    exe = os.path.abspath(os.path.join(args.build, "QUORB_Encryptor"))
    work = tempfile.mkdtemp(prefix="quorb_bench_")
    env = program_environment(work)
    try:

        _, baseline_rss = median_run(args.runs, lambda: None, [exe, "cli", "-h"], env=env)
        print(f"# baseline: cli -h peak RSS {baseline_rss / 2**20:.1f} MiB; memory target: "
              f"every operation within {RSS_ALLOWANCE_MIB} MiB of it")
        for mib in args.mib:
            random_file_pass(exe, env, work, mib, args, baseline_rss)
        if args.skip_text:
            return

        text = os.path.join(work, "text.log")
        make_text(text, args.text_mib)
        text_container = os.path.join(work, "text.png")
        print(f"# {args.text_mib} MiB of compressible text")
        xz_text, _ = median_run(args.runs, lambda: None, ["xz", "-6", "-T1", "-c", text])
        seal_text, _ = median_run(
            args.runs, lambda: os.path.exists(text_container) and os.remove(text_container),
            [exe, "cli", "encrypt", text, "--user", "bench"], stdin=PASSWORD, env=env)
        print(f"xz -6 -T1 {xz_text:.2f} s, seal {seal_text:.2f} s")
        line("text seal / xz -6 -T1", f"{seal_text / xz_text:.2f}x", "<= 1.10x",
             seal_text <= 1.10 * xz_text)
        container_size = os.path.getsize(text_container)
        line("text container / file size", f"{container_size / os.path.getsize(text):.3f}",
             "< 1", container_size < os.path.getsize(text))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
