#!/usr/bin/env python3
"""Termination signals and kills leave no temporary file behind, and no core file can be written.

Sends SIGINT, SIGTERM and SIGHUP to `QUORB_Encryptor cli encrypt` and `cli decrypt` of a
large file while their temporary file is being written (for the unseal: the restored
plaintext), and checks that the signal ended the process, that no temporary file stayed
behind and that the files being replaced are unchanged. Then kills unseals with SIGKILL
at random moments: the container must stay a whole one, and what may stay (an empty lock
file, a complete file killed between its hidden name and its rename) the next unseal removes.
While they run, both programs must have a core file size limit of 0 (and, when this runs
unprivileged, be undumpable).

    signal_cleanup.py PROGRAM VIEWER [--size-mb N]
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from checks import CheckFailed, check, sha256_of

PASSWORD = b"signal test password"


def environment(root):
    appdata = os.path.join(root, "appdata")
    os.makedirs(os.path.join(appdata, "QUORB_Encryptor"))
    with open(os.path.join(appdata, "QUORB_Encryptor", "config.ini"), "w") as f:
        f.write("[general]\noverwrite_confirm = false\ndelete_original = false\n")
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["APPDATA"] = appdata
    env["HOME"] = root
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def check_no_core_dump(pid, what):
    """The running process has a core size limit of 0 and, seen unprivileged, is undumpable."""
    with open(f"/proc/{pid}/limits") as f:
        line = next(l for l in f if l.startswith("Max core file size"))
    check(line.split()[4:6] == ["0", "0"], f"{what}: core dumps are allowed: {line.strip()}")
    if os.getuid() != 0:
        # The files of an undumpable process belong to root.
        check(os.stat(f"/proc/{pid}/stat").st_uid == 0, f"{what}: the process is dumpable")


def start(program, env, mode, path):
    process = subprocess.Popen([program, "cli", mode, path, "--user", "u"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=env, cwd=os.path.dirname(path),
                               start_new_session=True)
    process.stdin.write(PASSWORD)
    process.stdin.close()
    return process


def files_being_written(pid, work):
    """The files in `work` that the process has open for writing: named temporary
    files, or unnamed ones (O_TMPFILE), which /proc shows as '#inode (deleted)'."""
    found = []
    fd_folder = f"/proc/{pid}/fd"
    try:
        fds = os.listdir(fd_folder)
    except FileNotFoundError:
        return found
    for fd in fds:
        try:
            target = os.readlink(os.path.join(fd_folder, fd))
        except OSError:
            continue
        name = os.path.basename(target)
        if os.path.dirname(target) == work and name not in ("data.bin", "data.png") \
                and not name.endswith(".quorb-lock"):
            found.append(os.path.basename(target))
    return found


def signal_mid_write(program, env, work, mode, signal_number):
    names = sorted(os.listdir(work))
    hashes = {n: sha256_of(os.path.join(work, n)) for n in names}
    target = os.path.join(work, "data.bin" if mode == "encrypt" else "data.png")
    process = start(program, env, mode, target)
    when = f"{mode} with {signal.Signals(signal_number).name}"
    deadline = time.monotonic() + 300
    temporary = []
    while not temporary:
        check(process.poll() is None, f"{when}: ended before a temporary file was seen")
        check(time.monotonic() < deadline, f"{when}: no temporary file appeared")
        temporary = files_being_written(process.pid, work)
        time.sleep(0.0005)
    check_no_core_dump(process.pid, when)
    process.send_signal(signal_number)
    status = process.wait(timeout=120)
    check(status == -signal_number, f"{when}: status {status}, expected {-signal_number}")
    check(sorted(os.listdir(work)) == names,
          f"{when}: left behind {sorted(set(os.listdir(work)) - set(names))}")
    for name, digest in hashes.items():
        check(sha256_of(os.path.join(work, name)) == digest, f"{when}: {name} changed")
    print(f"{when}: {temporary[0]} removed, nothing changed")


def kills_leave_nothing(program, env, work, count):
    """SIGKILL gives no chance to clean up: what is written must have no name until it is
    complete. Each kill comes at a random moment of an unseal."""
    began = time.monotonic()
    finished = subprocess.run([program, "cli", "decrypt", "data.png", "--user", "u"],
                              input=PASSWORD, env=env, cwd=work, capture_output=True)
    check(finished.returncode == 0, f"unseal failed: {finished.stderr}")
    whole = time.monotonic() - began
    names = sorted(os.listdir(work))  # the restored file among them from now on
    original = sha256_of(os.path.join(work, "data.bin"))
    rng = random.Random(20)
    for kill in range(count):
        process = start(program, env, "decrypt", os.path.join(work, "data.png"))
        time.sleep(rng.uniform(0, whole))
        process.kill()
        process.wait(timeout=120)
        when = f"kill {kill + 1} of {count}"
        # The container's empty lock file may stay, and so may a complete file killed in the
        # moment between its hidden name and its rename: the next operation removes both.
        lock = os.path.join(work, ".data.png.quorb-lock")
        check(not os.path.exists(lock) or os.path.getsize(lock) == 0, f"{when}: lock file written")
        hidden = [n for n in os.listdir(work) if n.endswith(".quorb-lock") or
                  (n.startswith(".quorb-") and n.endswith(".tmp"))]
        check(sorted(n for n in os.listdir(work) if n not in hidden) == names,
              f"{when}: left behind {sorted(set(os.listdir(work)) - set(names))}")
        for name in ("data.bin", "data.bin_decrypted"):
            check(sha256_of(os.path.join(work, name)) == original, f"{when}: {name} changed")
        if hidden:
            again = subprocess.run([program, "cli", "decrypt", "data.png", "--user", "u"],
                                   input=PASSWORD, env=env, cwd=work, capture_output=True)
            check(again.returncode == 0, f"{when}: the next unseal failed: {again.stderr}")
            check(sorted(os.listdir(work)) == names,
                  f"{when}: the next unseal left {sorted(set(os.listdir(work)) - set(names))}")
        chain = subprocess.run([program, "cli", "verify-chain", "data.png", "--user", "u"],
                               env=env, cwd=work, capture_output=True)
        check(chain.returncode == 0, f"{when}: the container is no longer whole: {chain.stdout}")
    finished = subprocess.run([program, "cli", "decrypt", "data.png", "--user", "u"],
                              input=PASSWORD, env=env, cwd=work, capture_output=True)
    check(finished.returncode == 0, f"unseal after the kills failed: {finished.stderr}")
    check(sorted(os.listdir(work)) == names, f"after the kills: left {sorted(os.listdir(work))}")
    print(f"{count} kills during unseals: nothing left behind, the container whole")


def viewer_cannot_dump_core(viewer, env):
    process = subprocess.Popen([viewer], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=env, start_new_session=True)
    try:
        time.sleep(1.0)
        check(process.poll() is None, "the viewer ended on its own")
        check_no_core_dump(process.pid, "viewer")
    finally:
        process.terminate()
        process.wait(timeout=30)
    print("viewer: no core dumps")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("viewer")
    parser.add_argument("--size-mb", type=int, default=100)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="quorb-signals-")
    try:
        env = environment(root)
        work = os.path.join(root, "work")
        os.makedirs(work)
        with open(os.path.join(work, "data.bin"), "wb") as f:
            for _ in range(args.size_mb):
                f.write(os.urandom(1 << 20))
        program = os.path.abspath(args.program)
        sealed = subprocess.run([program, "cli", "encrypt", "data.bin", "--user", "u"],
                                input=PASSWORD, env=env, cwd=work, capture_output=True)
        check(sealed.returncode == 0, f"first seal failed: {sealed.stderr}")
        for mode in ("encrypt", "decrypt"):
            for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                signal_mid_write(program, env, work, mode, signal_number)
        kills_leave_nothing(program, env, work, 20)
        viewer_cannot_dump_core(os.path.abspath(args.viewer), env)
    except CheckFailed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        print(f"(files kept in {root})", file=sys.stderr)
        return 1
    shutil.rmtree(root)
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
