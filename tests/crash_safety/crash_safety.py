#!/usr/bin/env python3
"""Crash safety of the command line's seal and unseal over an existing container.

Kills `QUORB_Encryptor cli encrypt` and `cli decrypt` with SIGKILL at seeded random
moments while they replace a container of a file of a few MB, and checks after each
kill that the container path holds the old or the new container, either of them
readable (the history checks out and an unseal restores the exact original). Normal
runs and failing runs must leave no temporary file behind, and replacing a file must
keep its permissions.

    crash_safety.py PROGRAM [--seed N] [--kills N] [--size-mb N]
"""

import argparse
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

from checks import CheckFailed, check, sha256_of

PASSWORD = b"correct horse battery staple"
USER = "crash-tester"
CHAIN_VALID = "ブロックチェーンは整合しています。"
ENCRYPTED = "Encryption completed: "
RESTORED = "data.bin_decrypted"  # the unseal's name for data.png with output_suffix false


def file_mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def listing(folder):
    return sorted(os.listdir(folder))


class Program:
    """Runs the command line with its own settings folder, no display, password on stdin,
    and no controlling terminal (so no prompt can wait for a key)."""

    def __init__(self, executable, root):
        self.executable = executable
        appdata = os.path.join(root, "appdata")
        settings_folder = os.path.join(appdata, "QUORB_Encryptor")
        os.makedirs(settings_folder)
        with open(os.path.join(settings_folder, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[general]\noutput_suffix = false\noverwrite_confirm = false\n"
                    "delete_original = false\n")
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.env["APPDATA"] = appdata
        self.env["HOME"] = root

    def command(self, mode, path):
        return [self.executable, "cli", mode, path, "--user", USER]

    def run(self, mode, path, password=PASSWORD):
        result = subprocess.run(self.command(mode, path), input=password, env=self.env,
                                cwd=os.path.dirname(path), capture_output=True, timeout=600,
                                start_new_session=True)
        return result.returncode, result.stdout.decode("utf-8", "replace"), \
            result.stderr.decode("utf-8", "replace")

    def start(self, mode, path):
        process = subprocess.Popen(self.command(mode, path), stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=self.env, cwd=os.path.dirname(path),
                                   start_new_session=True)
        process.stdin.write(PASSWORD)
        process.stdin.close()
        return process


def make_original(path, size, rng):
    """Text-like bytes with some random runs: compressible, but not trivially."""
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(2000)]
    parts, total = [], 0
    while total < size:
        part = rng.randbytes(512) if rng.random() < 0.3 else \
            b" ".join(rng.choice(words) for _ in range(60)) + b"\n"
        parts.append(part)
        total += len(part)
    with open(path, "wb") as f:
        f.write(b"".join(parts)[:size])


class Scenario:
    def __init__(self, program, root, original):
        self.program = program
        self.root = root
        self.original = original
        self.original_hash = sha256_of(original)
        self.work = os.path.join(root, "work")
        os.makedirs(self.work)
        self.data = os.path.join(self.work, "data.bin")
        self.container = os.path.join(self.work, "data.png")
        self.restored = os.path.join(self.work, RESTORED)
        self.names = ["data.bin", "data.png", RESTORED]
        shutil.copyfile(original, self.data)
        self.scratch_count = 0

    def expect_only(self, folder, names, when):
        extra = sorted(set(listing(folder)) - set(names))
        check(not extra, f"{when}: files left behind in {folder}: {extra}")

    def seal(self, when):
        status, out, err = self.program.run("encrypt", self.data)
        check(status == 0 and ENCRYPTED in out,
              f"{when}: seal failed (status {status}): {out}{err}")

    def assert_readable(self, container, when):
        """The history checks out and an unseal of a copy restores the original."""
        self.scratch_count += 1
        scratch = os.path.join(self.root, f"scratch-{self.scratch_count}")
        os.makedirs(scratch)
        copy = os.path.join(scratch, "data.png")
        shutil.copyfile(container, copy)
        status, out, err = self.program.run("verify-chain", copy)
        check(status == 0 and CHAIN_VALID in out,
              f"{when}: verify-chain does not accept the container: {out}{err}")
        status, out, err = self.program.run("decrypt", copy)
        restored = os.path.join(scratch, RESTORED)
        check(status == 0 and os.path.isfile(restored),
              f"{when}: unseal of the container failed (status {status}): {out}{err}")
        check(sha256_of(restored) == self.original_hash,
              f"{when}: the unsealed file differs from the original")
        self.expect_only(scratch, ["data.png", RESTORED], when)
        shutil.rmtree(scratch)

    def timed(self, mode, when):
        start = time.monotonic()
        status, out, err = self.program.run(mode, self.data if mode == "encrypt" else self.container)
        elapsed = time.monotonic() - start
        check(status == 0, f"{when}: {mode} failed (status {status}): {out}{err}")
        return elapsed

    def normal_runs(self):
        """Replacing keeps permissions; nothing stays behind. Returns the run times."""
        self.seal("first seal")
        self.assert_readable(self.container, "first seal")

        os.chmod(self.container, 0o640)
        before = sha256_of(self.container)
        seal_time = self.timed("encrypt", "seal over a container")
        check(sha256_of(self.container) != before, "seal over a container: nothing was replaced")
        check(file_mode(self.container) == 0o640,
              f"seal over a container: mode {oct(file_mode(self.container))}, expected 0o640")
        self.expect_only(self.work, self.names, "seal over a container")

        os.chmod(self.container, 0o604)
        with open(self.restored, "wb") as f:
            f.write(b"an older restored file")
        os.chmod(self.restored, 0o600)
        before = sha256_of(self.container)
        unseal_time = self.timed("decrypt", "unseal")
        check(sha256_of(self.container) != before, "unseal: the container was not rewritten")
        check(file_mode(self.container) == 0o604,
              f"unseal: container mode {oct(file_mode(self.container))}, expected 0o604")
        check(file_mode(self.restored) == 0o600,
              f"unseal: restored file mode {oct(file_mode(self.restored))}, expected 0o600")
        check(sha256_of(self.restored) == self.original_hash, "unseal: restored file differs")
        self.expect_only(self.work, self.names, "unseal")
        self.assert_readable(self.container, "unseal")
        os.chmod(self.container, 0o644)
        os.chmod(self.restored, 0o644)
        print(f"normal runs: seal {seal_time:.2f} s, unseal {unseal_time:.2f} s; "
              "permissions kept, no file left behind")
        return seal_time, unseal_time

    def error_runs(self):
        """Failing runs change nothing and leave nothing behind."""
        cases = 0

        def failing(mode, path, folder, expected_names, when, password=PASSWORD):
            nonlocal cases
            hashes = {n: sha256_of(os.path.join(folder, n)) for n in expected_names
                      if os.path.isfile(os.path.join(folder, n))}
            status, out, err = self.program.run(mode, path, password)
            check(status != 0, f"{when}: expected a failure, got status 0: {out}{err}")
            check(password.decode() not in out + err, f"{when}: the password was printed")
            self.expect_only(folder, expected_names, when)
            for name, digest in hashes.items():
                check(sha256_of(os.path.join(folder, name)) == digest, f"{when}: {name} changed")
            cases += 1

        failing("decrypt", self.container, self.work, self.names,
                "unseal with a wrong password", password=b"wrong password")

        other = os.path.join(self.root, "errors")
        os.makedirs(other)
        damaged = os.path.join(other, "damaged.png")
        with open(self.container, "rb") as f:
            head = f.read(4096)
        with open(damaged, "wb") as f:
            f.write(head)  # a container cut short
        failing("decrypt", damaged, other, ["damaged.png"], "unseal of a truncated container")

        blocked = os.path.join(other, "blocked.bin")
        shutil.copyfile(self.original, blocked)
        os.mkdir(os.path.join(other, "blocked.png"))  # the container path is taken by a folder
        failing("encrypt", blocked, other, ["damaged.png", "blocked.bin", "blocked.png"],
                "seal onto a folder")

        restore = os.path.join(self.root, "restore-blocked")
        os.makedirs(os.path.join(restore, RESTORED))  # the restored file's path is a folder
        shutil.copyfile(self.container, os.path.join(restore, "data.png"))
        failing("decrypt", os.path.join(restore, "data.png"), restore, ["data.png", RESTORED],
                "unseal onto a folder")

        failing("encrypt", os.path.join(other, "missing.bin"), other,
                ["damaged.png", "blocked.bin", "blocked.png"], "seal of a missing file")
        print(f"error runs: {cases} failing runs changed nothing and left nothing behind")

    def kill_runs(self, kills, rng, durations):
        outcomes = {"old": 0, "new": 0}
        finished = 0
        leftovers = 0
        for i in range(kills):
            mode = rng.choice(["encrypt", "decrypt"])
            target = self.data if mode == "encrypt" else self.container
            before = sha256_of(self.container)
            delay = rng.uniform(0.0, durations[mode] * 1.15)
            process = self.program.start(mode, target)
            time.sleep(delay)
            process.send_signal(signal.SIGKILL)
            status = process.wait()
            if status == 0:
                finished += 1
            when = f"kill {i + 1} ({mode} after {delay:.2f} s)"

            check(os.path.isfile(self.container) and not os.path.islink(self.container),
                  f"{when}: no regular file at the container path")
            check(sha256_of(self.data) == self.original_hash, f"{when}: the sealed file changed")
            # The restored file is replaced by each unseal as well: old or new, never partial.
            check(not os.path.lexists(self.restored) or
                  sha256_of(self.restored) == self.original_hash,
                  f"{when}: a half-written restored file of {os.path.getsize(self.restored)} "
                  f"bytes stands at {self.restored}")
            if sha256_of(self.container) == before:
                outcomes["old"] += 1
            else:
                outcomes["new"] += 1
                self.assert_readable(self.container, when)
            # A killed writer cannot remove its temporary file; it must never be the target.
            stray = set(listing(self.work)) - set(self.names)
            leftovers += len(stray)
            for name in stray:
                os.remove(os.path.join(self.work, name))
        print(f"kill runs: {kills} (seed {self.seed}): old container {outcomes['old']}, "
              f"new container {outcomes['new']}, runs that ended before the kill {finished}, "
              f"temporary files left by killed runs {leftovers}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--seed", type=int, default=20240607)
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--size-mb", type=float, default=3.0)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    root = tempfile.mkdtemp(prefix="quorb-crash-")
    started = time.monotonic()
    try:
        original = os.path.join(root, "original.bin")
        make_original(original, int(args.size_mb * 1024 * 1024), rng)
        scenario = Scenario(Program(os.path.abspath(args.program), root), root, original)
        scenario.seed = args.seed
        seal_time, unseal_time = scenario.normal_runs()
        scenario.error_runs()
        scenario.kill_runs(args.kills, rng, {"encrypt": seal_time, "decrypt": unseal_time})
    except CheckFailed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        print(f"(files kept in {root})", file=sys.stderr)
        return 1
    print(f"all checks passed in {time.monotonic() - started:.1f} s")
    shutil.rmtree(root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
