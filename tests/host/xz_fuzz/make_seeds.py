#!/usr/bin/env python3
"""Turns the decoder fixtures in FIXTURE_DIR into fuzzer seeds in SEED_DIR: each small stream
behind the three-byte output size the fuzz target reads first (the stream's decoded size).
Usage: make_seeds.py FIXTURE_DIR SEED_DIR"""
import os
import sys

fixtures, seeds = sys.argv[1], sys.argv[2]
os.makedirs(seeds, exist_ok=True)
with open(os.path.join(fixtures, "fixtures.txt")) as manifest:
    for line in manifest:
        name = line.split()[0]
        with open(os.path.join(fixtures, name + ".xz"), "rb") as f:
            stream = f.read()
        expected_size = os.path.getsize(os.path.join(fixtures, name + ".expected"))
        if len(stream) > 64 * 1024 or expected_size >= 1 << 20:
            continue
        with open(os.path.join(seeds, name), "wb") as f:
            f.write(expected_size.to_bytes(3, "little") + stream)
