#!/usr/bin/env python3
"""Writes a test kernel and the payloads made from it, packed as the image packs its
kernel: one .xz stream (ARM branch converter, LZMA2 with a 32 MiB dictionary, CRC32 check)
followed by the kernel's length as a little-endian u32.

Usage: make_payload.py XZ OUTPUT_DIR
Writes kernel.bin, payload.bin and payload-crc64.bin (the same with a CRC64 check)."""
import os
import random
import struct
import subprocess
import sys


def test_kernel():
    # Mostly A32 branch-and-link words with scattered targets, as compiled code has, with
    # runs of data and text between them; about 192 KiB, several LZMA2 chunks.
    rng = random.Random(0x9e11c0)
    words = []
    for i in range(48 * 1024):
        kind = rng.random()
        if kind < 0.3:
            words.append(0xEB000000 | rng.randrange(1 << 24))
        elif kind < 0.6:
            words.append(0xE5900000 | rng.randrange(1 << 20))
        elif kind < 0.8:
            words.append(i & 0xFF)
        else:
            words.append(rng.randrange(1 << 32))
    body = struct.pack("<%dI" % len(words), *words)
    text = b"Pelko test kernel: nothing here runs. " * 64
    # The last byte is not the guard byte the tests place behind the output.
    return body + text + b"\x55"


def pack(xz, kernel, check):
    stream = subprocess.run(
        [xz, "--format=xz", "--check=" + check, "--arm", "--lzma2=preset=6,dict=32MiB",
         "--stdout", "--no-sparse", "-T1"],
        input=kernel, check=True, capture_output=True).stdout
    return stream + struct.pack("<I", len(kernel))


def main():
    xz, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    kernel = test_kernel()
    files = {
        "kernel.bin": kernel,
        "payload.bin": pack(xz, kernel, "crc32"),
        "payload-crc64.bin": pack(xz, kernel, "crc64"),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
