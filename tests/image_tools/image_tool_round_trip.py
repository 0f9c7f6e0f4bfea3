#!/usr/bin/env python3
"""Containers of each version passed through Debian's image optimisers with their
strip-all options, and through ImageMagick to another lossless format and back with
-strip, must unseal to the sealed file's bytes; a JPEG conversion must be refused with
a message that says the image was converted. Prints the table of results; a tool that
is not installed is left out of it.

    image_tool_round_trip.py QUORB_Encryptor
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

PASSWORD = "pw"
LOSSY_TEXT = "the image was converted to a lossy format (such as JPEG)"


def chunks(data):
    pos = 8
    while pos + 12 <= len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        yield data[pos + 4 : pos + 8], data[pos + 8 : pos + 8 + length]
        pos += 12 + length


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def pixels_of(path):
    """The pixel bytes of an 8-bit RGB, non-interlaced PNG written by the container writer."""
    data = open(path, "rb").read()
    width, height = struct.unpack(">II", data[16:24])
    raw = zlib.decompress(b"".join(body for kind, body in chunks(data) if kind == b"IDAT"))
    stride = width * 3
    rows = [raw[r * (stride + 1) + 1 : (r + 1) * (stride + 1)] for r in range(height)]
    assert all(raw[r * (stride + 1)] == 0 for r in range(height)), "filter None expected"
    return b"".join(rows), width, height


def image_size(protected):
    n = (protected + 2) // 3
    w = 0
    while w * w < n:
        w += 1
    return w, (n + w - 1) // w


def write_older_version(v3_path, out_path, encoder):
    """The v3 container's compressed stream laid out as a container without parity."""
    pixels, _, _ = pixels_of(v3_path)
    record = None
    for kind, body in chunks(open(v3_path, "rb").read()):
        if kind == b"tEXt" and body.startswith(b"Halvaren\0"):
            record = body[len(b"Halvaren\0") :].decode("latin-1")
    import json

    meta = json.loads(record)
    protected = pixels[: meta["protected_length"]]
    stream = b"".join(protected[i : i + 223] for i in range(0, len(protected), 255))
    stream = stream[: meta["compressed_length"]]
    w, h = image_size(len(stream))
    body = stream + bytes(w * h * 3 - len(stream))
    raw = b"".join(b"\0" + body[r * w * 3 : (r + 1) * w * 3] for r in range(h))
    text = json.dumps(
        {"protected_length": len(stream), "text_metadata": meta["text_metadata"],
         "encoder": encoder, "compressed_sha256": meta["compressed_sha256"]}
    )
    png = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += png_chunk(b"tEXt", b"Halvaren\0" + text.encode("latin-1"))
    png += png_chunk(b"IDAT", zlib.compress(raw, 6)) + png_chunk(b"IEND", b"")
    open(out_path, "wb").write(png)


def tools():
    found = []
    if shutil.which("optipng"):
        found.append(("optipng -o2 -strip all", lambda i, o: ["optipng", "-quiet", "-o2", "-strip", "all", "-out", o, i]))
    if shutil.which("pngcrush"):
        found.append(("pngcrush -rem alla -brute", lambda i, o: ["pngcrush", "-q", "-rem", "alla", "-brute", i, o]))
    if shutil.which("zopflipng"):
        found.append(("zopflipng (strips by default)", lambda i, o: ["zopflipng", "-y", "--iterations=1", i, o]))
    if shutil.which("oxipng"):
        found.append(("oxipng -o2 --strip all", lambda i, o: ["oxipng", "-q", "-o2", "--strip", "all", "--out", o, i]))
    convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
    if convert:
        for fmt in ("bmp", "tiff", "ppm"):
            found.append((f"ImageMagick -strip via {fmt.upper()}",
                          lambda i, o, f=fmt: [convert, i, "-strip", f"{o}.{f}", "&&", convert, f"{o}.{f}", "-strip", o]))
    return found, convert


def run(cmd, **kw):
    if "&&" in cmd:
        at = cmd.index("&&")
        first = subprocess.run(cmd[:at], capture_output=True, text=True)
        if first.returncode != 0:
            return first
        cmd = cmd[at + 1 :]
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def unseal(program, container, env):
    return subprocess.run([program, "cli", "decrypt", container, "--user", "u"],
                          input=PASSWORD + "\n", capture_output=True, text=True, env=env)


def main():
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="quorb_image_tools_")
    env = dict(os.environ, APPDATA=os.path.join(work, "appdata"))
    os.chdir(work)
    original = os.urandom(150000) + b"text " * 20000
    open("doc.pdf", "wb").write(original)
    r = subprocess.run([program, "cli", "encrypt", "doc.pdf", "--user", "u"],
                       input=PASSWORD + "\n", capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stderr
    shutil.copy("doc.png", "v3.png")
    write_older_version("v3.png", "v2.png", "Halvaren PNG v2")
    write_older_version("v3.png", "v1.png", "Halvaren PNG")
    found, convert = tools()
    failures = 0
    print(f"{'tool and options':34} {'v1':5} {'v2':5} {'v3':5}")
    for name, command in found:
        cells = []
        for version in ("v1", "v2", "v3"):
            out = f"{version}-{len(cells)}-{abs(hash(name))}.png"
            done = run(command(f"{version}.png", out))
            ok = done.returncode == 0 and os.path.exists(out)
            if ok:
                result = unseal(program, out, env)
                restored = [f for f in os.listdir(".") if f.startswith(out[:-4] + ".")
                            and f.endswith("_decrypted")]
                ok = result.returncode == 0 and len(restored) == 1 and \
                    open(restored[0], "rb").read() == original
                if not ok:
                    print(f"  {name} {version}: {result.stdout}{result.stderr}", file=sys.stderr)
            cells.append("yes" if ok else "NO")
            failures += not ok
        print(f"{name:34} {cells[0]:5} {cells[1]:5} {cells[2]:5}")
    if convert:
        for version in ("v1", "v2", "v3"):
            for route, cmd in (("JPEG", [convert, f"{version}.png", "-quality", "95", f"{version}.jpg"]),):
                run(cmd)
                shutil.copy(f"{version}.jpg", f"{version}-jpeg.png")  # a JPEG named .png
                run([convert, f"{version}.jpg", f"{version}-back.png"])
                for target in (f"{version}-jpeg.png", f"{version}-back.png"):
                    result = unseal(program, target, env)
                    refused = result.returncode != 0 and LOSSY_TEXT in result.stderr
                    last = result.stderr.strip().splitlines()[-1] if result.stderr.strip() else ""
                    print(f"{target}: {'refused' if refused else 'NOT REFUSED'}: {last}")
                    failures += not refused
    shutil.rmtree(work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
