#!/usr/bin/env python3
"""Every write, flush, sync, rename, link and close failing in turn loses nothing.

For a seal, a seal over an existing container and an unseal, the Nth call of each file
operation (on regular files) fails with EIO, then with ENOSPC, for every N the operation
makes (fault_shim.c, loaded with LD_PRELOAD). After each run: the original file, the
container and every record are as before or the operation's whole result, a failure is
told on the error stream, and no temporary file is left. Then, with unnamed temporary
files taken away, seals and unseals killed with SIGKILL leave the old or the whole new
result, and named temporaries that the next operation in that folder removes.

    fault_sweep.py PROGRAM SHIM
"""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "crash_safety"))
from checks import CheckFailed, check, sha256_of  # noqa: E402

PASSWORD = b"fault sweep password\n"
OPERATIONS = ["fwrite", "fflush", "fsync", "rename", "linkat", "fclose"]
ERRORS = ["EIO", "ENOSPC"]


class Folder:
    def __init__(self, program, shim, root):
        self.program, self.shim, self.root = program, shim, root
        self.work = os.path.join(root, "work")
        appdata = os.path.join(root, "appdata")
        os.makedirs(os.path.join(appdata, "QUORB_Encryptor"))
        with open(os.path.join(appdata, "QUORB_Encryptor", "config.ini"), "w") as f:
            f.write("[general]\noverwrite_confirm = false\n")
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(APPDATA=appdata, HOME=root, QT_QPA_PLATFORM="offscreen")
        self.original = os.urandom(3000)

    def run(self, args, extra=None):
        env = dict(self.env, **(extra or {}))
        return subprocess.run([self.program, "cli"] + args, input=PASSWORD, env=env,
                              cwd=self.work, capture_output=True, timeout=120)

    def reset(self, with_container):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.write_original()
        if with_container:
            check(self.run(["encrypt", "data.bin", "--user", "first"]).returncode == 0, "setup seal")
            self.write_original()

    def write_original(self):
        with open(os.path.join(self.work, "data.bin"), "wb") as f:
            f.write(self.original)

    def records(self):
        if not os.path.exists(os.path.join(self.work, "data.png")):
            return None
        r = self.run(["tallyglass", "data.png", "--user", "x"])
        return len(json.loads(r.stdout)) if r.returncode == 0 else -1

    def state(self):
        return {n: sha256_of(os.path.join(self.work, n)) for n in sorted(os.listdir(self.work))}


def temporaries(work):
    return [n for n in os.listdir(work) if n.startswith(".quorb-") or n.endswith(".quorb-lock")]


def run_with_fault(folder, mode, op, n, error):
    args = (["encrypt", "data.bin"] if mode != "unseal" else ["decrypt", "data.png"]) + \
        ["--user", "u", "--memo", f"{op} {n}"]
    count_file = os.path.join(folder.root, "count")
    return folder.run(args, {"LD_PRELOAD": folder.shim, "QUORB_FAULT": f"{op}:{n}:{error}",
                             "QUORB_FAULT_COUNT": count_file}), count_file


def check_outcome(folder, mode, before, records_before, result, when):
    work = folder.work
    err = result.stderr.decode(errors="replace")
    check(not temporaries(work), f"{when}: left {temporaries(work)}")
    after = folder.state()
    records = folder.records()
    container_same = after.get("data.png") == before.get("data.png")
    if result.returncode != 0:
        check(err.strip() != "", f"{when}: failed without a word")
    if mode in ("seal", "seal over"):
        if container_same:
            check(result.returncode != 0, f"{when}: reported done, container unchanged")
            check(after.get("data.bin") == before["data.bin"], f"{when}: original lost")
        else:
            # A new container: whole, with one more record.
            check(records == (records_before or 0) + 1, f"{when}: {records} records")
            check(folder.run(["verify-chain", "data.png", "--user", "x"]).returncode == 0,
                  f"{when}: chain broken")
            if "data.bin" not in after:
                check(result.returncode == 0, f"{when}: original deleted after a failure")
    else:
        restored = after.get("data.bin_decrypted")
        if container_same:
            check(result.returncode != 0, f"{when}: reported done, container unchanged")
            if restored is not None:
                check("The file was restored to" in err, f"{when}: restore not told: {err}")
        else:
            check(records == records_before + 1, f"{when}: {records} records")
            check(restored == sha256_of_bytes(folder.original), f"{when}: recorded, not restored")
        if restored is not None:
            check(restored == sha256_of_bytes(folder.original), f"{when}: restored file wrong")


def sha256_of_bytes(data):
    import hashlib
    return hashlib.sha256(data).hexdigest()


def sweep(folder):
    tried = {}
    for mode in ("seal", "seal over", "unseal"):
        for op in OPERATIONS:
            for error in ERRORS:
                folder.reset(mode != "seal")
                result, count_file = run_with_fault(folder, mode, op, 0, error)
                check(result.returncode == 0, f"{mode} without a fault: {result.stderr}")
                with open(count_file) as f:
                    calls = int(f.read())
                for n in range(1, calls + 1):
                    folder.reset(mode != "seal")
                    before, records_before = folder.state(), folder.records()
                    result, _ = run_with_fault(folder, mode, op, n, error)
                    check_outcome(folder, mode, before, records_before, result,
                                  f"{mode}, {op} {n} of {calls} failing with {error}")
                tried[(mode, op, error)] = calls
    for (mode, op, error), calls in sorted(tried.items()):
        print(f"{mode}: {op} failing with {error}: {calls} calls, each failed in turn")
    print(f"{sum(tried.values())} runs with a failure, nothing lost")


def kills_without_unnamed_temporaries(folder, count):
    """Each kill at a spread moment of a seal, a seal over a container or an unseal; named
    temporaries, as the shim takes unnamed ones away. After each: the original and the
    container are the old ones or the whole new result, and the next operation in the
    folder removes what the kill left."""
    env = {"LD_PRELOAD": folder.shim, "QUORB_NO_TMPFILE": "1"}
    left_over = 0
    for mode in ("seal", "seal over", "unseal"):
        args = ["encrypt", "data.bin"] if mode != "unseal" else ["decrypt", "data.png"]
        folder.reset(mode != "seal")
        began = time.monotonic()
        check(folder.run(args + ["--user", "timed"], env).returncode == 0, f"{mode} failed")
        whole = time.monotonic() - began
        rng = random.Random(35)
        for kill in range(count):
            when = f"{mode}, kill {kill + 1} of {count}"
            folder.reset(mode != "seal")
            before, records_before = folder.state(), folder.records()
            process = subprocess.Popen([folder.program, "cli"] + args + ["--user", "killed"],
                                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, cwd=folder.work,
                                       env=dict(folder.env, **env))
            process.stdin.write(PASSWORD)
            process.stdin.close()
            time.sleep(whole * (kill + rng.random()) / count)
            process.kill()
            process.wait(timeout=60)
            left_over += len([n for n in os.listdir(folder.work) if n.endswith(".tmp")])
            after = {n: d for n, d in folder.state().items() if not n.startswith(".")}
            records = folder.records()
            if after.get("data.png") == before.get("data.png"):
                check(after.get("data.bin") == before["data.bin"], f"{when}: original lost")
            else:
                check(records == (records_before or 0) + 1, f"{when}: {records} records")
            if mode == "unseal" and "data.bin_decrypted" in after:
                check(after["data.bin_decrypted"] == sha256_of_bytes(folder.original),
                      f"{when}: a partial restored file")
            # The next operation in the folder removes what the kill left.
            if "data.bin" not in after:
                folder.write_original()
            check(folder.run(args + ["--user", "next"], env).returncode == 0,
                  f"{when}: the next operation failed")
            check(not temporaries(folder.work), f"{when}: left {temporaries(folder.work)}")
    print(f"{3 * count} kills of seals, seals over a container and unseals without unnamed "
          f"temporaries: {left_over} named temporaries left by a kill, each removed by the "
          "next operation in the folder")


def main():
    program, shim = sys.argv[1], sys.argv[2]
    root = tempfile.mkdtemp(prefix="quorb-faults-")
    try:
        folder = Folder(program, shim, root)
        sweep(folder)
        kills_without_unnamed_temporaries(folder, 10)
    except CheckFailed as failure:
        print(f"FAILED: {failure}\n(files kept in {root})")
        return 1
    shutil.rmtree(root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
