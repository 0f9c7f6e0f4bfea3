#!/usr/bin/env python3
"""Seals, checks and unseals a file of 4 GiB + 12,345 bytes, so that every length and
offset passes 2^31 and 2^32, with the program's address space limited to far less than
the file. Marks written at offsets around those powers of two must come back in place,
and the peak resident memory of each run must stay within 64 MiB of `cli -h`'s.

    large_file_round_trip.py QUORB_Encryptor
"""
import hashlib
import os
import resource
import subprocess
import sys
import tempfile

SIZE = (4 << 30) + 12345
ADDRESS_SPACE_LIMIT = 1 << 30
RSS_ALLOWANCE = 64 << 20
MARKS = [0, (1 << 31) - 3, 1 << 31, (1 << 32) - 5, 1 << 32, SIZE - 100]


def make_input(path):
    with open(path, "wb") as f:
        f.truncate(SIZE)
        for offset in MARKS:
            f.seek(offset)
            f.write(f"mark at {offset}".encode()[:100])


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT))


def run(exe, args, cwd, env):
    """Runs one command in a child of its own; returns its output and peak RSS in bytes."""
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(reader)
        os.chdir(cwd)
        limited()
        stdin = os.open(os.devnull, os.O_RDONLY)
        os.dup2(stdin, 0)
        os.dup2(writer, 1)
        os.dup2(writer, 2)
        os.execve(exe, [exe] + args, env)
    os.close(writer)
    output = b""
    while chunk := os.read(reader, 65536):
        output += chunk
    os.close(reader)
    _, status, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    text = output.decode(errors="replace")
    if code != 0:
        sys.exit(f"{' '.join(args)} ended with {code}:\n{text}")
    return text, usage.ru_maxrss * 1024


def main():
    exe = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
        env = dict(os.environ, APPDATA=os.path.join(work, "appdata"))
        _, baseline = run(exe, ["cli", "-h"], work, env)
        make_input(os.path.join(work, "big.bin"))
        original = file_sha256(os.path.join(work, "big.bin"))
        failures = []
        password = ["--password", "large-file-test"]
        for name, args in [
            ("seal", ["cli", "encrypt", "big.bin", "--user", "u"] + password),
            ("verify-chain", ["cli", "verify-chain", "big.png", "--user", "u"]),
            ("unseal", ["cli", "decrypt", "big.png", "--user", "u"] + password),
        ]:
            output, peak = run(exe, args, work, env)
            above = (peak - baseline) / 2**20
            print(f"{name}: peak RSS {above:.1f} MiB above cli -h")
            if peak - baseline > RSS_ALLOWANCE:
                failures.append(f"{name} used {above:.1f} MiB more than cli -h")
            if name == "verify-chain" and "ブロックチェーンは整合しています。" not in output:
                failures.append(f"verify-chain did not find the history valid:\n{output}")
        # The settings in use decide whether the restored file gets a suffix.
        restored = os.path.join(work, "big.bin_decrypted")
        if not os.path.exists(restored):
            restored = os.path.join(work, "big.bin")
        if os.path.getsize(restored) != SIZE or file_sha256(restored) != original:
            failures.append("the restored file differs from the original")
        leftovers = [n for n in os.listdir(work) if n.endswith(".tmp")]
        if leftovers:
            failures.append(f"temporary files left: {leftovers}")
        if failures:
            sys.exit("\n".join(failures))
        print("a file of", SIZE, "bytes came back exact")


if __name__ == "__main__":
    main()
