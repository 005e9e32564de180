#!/usr/bin/env python3
"""Completes a test kernel: appends filler to its code and stores its size and checksum.

usage: stamp_kernel.py CODE OUTPUT [--filler FILE] [--filler-bytes N]

The kernel checks its own bytes against the stored checksum at its entry, so a fault of the
decoding or of the relocation shows in its report. The sum, h = w + ror(h, 27) over all
little-endian words with the checksum word itself counted as 0, depends on the order of the
words, so moved or swapped words are caught as well as changed ones.
"""
import argparse
import struct
import sys

MAGIC = b"PTKN"
SIZE_OFFSET = 8
SUM_OFFSET = 12


def checksum(data: bytes) -> int:
    h = 0
    for (w,) in struct.iter_unpack("<I", data):
        h = (w + ((h >> 27) | (h << 5))) & 0xFFFFFFFF
    return h


def stamp(code: bytes, filler: bytes) -> bytes:
    if code[4:8] != MAGIC:
        sys.exit("stamp_kernel: the code does not start with the test kernel's header")
    image = bytearray(code + filler)
    image += bytes(-len(image) % 4)
    struct.pack_into("<II", image, SIZE_OFFSET, len(image), 0)
    struct.pack_into("<I", image, SUM_OFFSET, checksum(bytes(image)))
    return bytes(image)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("code")
    parser.add_argument("output")
    parser.add_argument("--filler")
    parser.add_argument("--filler-bytes", type=int)
    args = parser.parse_args()
    with open(args.code, "rb") as f:
        code = f.read()
    filler = b""
    if args.filler:
        with open(args.filler, "rb") as f:
            filler = f.read(args.filler_bytes) if args.filler_bytes else f.read()
    with open(args.output, "wb") as f:
        f.write(stamp(code, filler))


if __name__ == "__main__":
    main()
