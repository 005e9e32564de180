#!/usr/bin/env python3
"""Writes the decoder's conformance fixtures into OUTDIR: for every case a stream made by the
xz command (NAME.xz), the bytes xz itself decodes from it (NAME.expected), and a manifest
(fixtures.txt) of 'NAME OUTCOME' lines, OUTCOME being 'decodes' or 'refused'.

Usage: make_fixtures.py OUTDIR ARM_CODE [XZ]
ARM_CODE is an ARM binary (the cross toolchain's armel C library); the inputs are cut from it
or made by a fixed pseudo-random generator, so every build makes the same fixtures.
"""
import os
import random
import subprocess
import sys

out_dir, arm_code_path = sys.argv[1], sys.argv[2]
xz = sys.argv[3] if len(sys.argv) > 3 else "xz"
os.makedirs(out_dir, exist_ok=True)

with open(arm_code_path, "rb") as f:
    arm_code = f.read()


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def text(size, seed):
    """Word salad: compressible, with repeats at every distance."""
    rnd = random.Random(seed)
    words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9)))
             for _ in range(3000)]
    out = bytearray()
    while len(out) < size:
        out += rnd.choice(words) + b" "
    return bytes(out[:size])


def mixed(size, seed):
    """Alternating stretches of noise and text, so LZMA2 switches between stored and LZMA
    chunks and resets its state in between."""
    rnd = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += noise(rnd.randint(20000, 90000), rnd.random())
        out += text(rnd.randint(20000, 200000), rnd.random())
    return bytes(out[:size])


arm_1m = arm_code[:1 << 20]
arm_small = arm_code[-96 * 1024:]
text_512k = text(512 * 1024, 1)

# name, input, xz options, outcome
cases = [
    ("empty", b"", ["--check=crc32"], "decodes"),
    ("one_byte", b"\x5a", ["--check=crc32"], "decodes"),
    ("one_byte_no_check", b"\x00", ["--check=none"], "decodes"),
    ("incompressible", noise(300 * 1024, 2), ["--check=crc32"], "decodes"),
    ("long_repeats", b"\xab" * (3 << 20) + b"pelko" * 40000, ["--check=crc32"], "decodes"),
    ("arm_code_plain", arm_1m, ["--check=crc32", "--lzma2=preset=6"], "decodes"),
    ("arm_code_branch_filter", arm_1m, ["--check=crc32", "--arm", "--lzma2=preset=6"], "decodes"),
    ("arm_code_filter_start_offset", arm_small,
     ["--check=crc32", "--arm=start=32768", "--lzma2=preset=6"], "decodes"),
    ("arm_code_filter_odd_length", arm_small[:4099],
     ["--check=none", "--arm", "--lzma2=preset=1"], "decodes"),
    ("payload_settings", arm_small,
     ["--check=crc32", "--arm", "--lzma2=preset=9,dict=32MiB"], "decodes"),
    ("dictionary_4k", text_512k, ["--check=crc32", "--lzma2=dict=4KiB"], "decodes"),
    ("dictionary_64k", text_512k, ["--check=crc32", "--lzma2=dict=64KiB"], "decodes"),
    ("dictionary_3m", text_512k, ["--check=crc32", "--lzma2=dict=3MiB"], "decodes"),
    ("dictionary_64m", text_512k, ["--check=crc32", "--lzma2=preset=1,dict=64MiB"], "decodes"),
    ("literals_lc0_lp0_pb0", text_512k, ["--check=crc32", "--lzma2=lc=0,lp=0,pb=0"], "decodes"),
    ("literals_lc4_lp0_pb2", text_512k, ["--check=crc32", "--lzma2=lc=4,lp=0,pb=2"], "decodes"),
    ("literals_lc0_lp4_pb4", arm_small, ["--check=crc32", "--lzma2=lc=0,lp=4,pb=4"], "decodes"),
    ("literals_lc1_lp3_pb1", arm_small, ["--check=crc32", "--lzma2=lc=1,lp=3,pb=1"], "decodes"),
    ("many_chunks_and_resets", mixed(3 << 20, 3), ["--check=crc32", "--lzma2=preset=2"],
     "decodes"),
    ("several_blocks", text_512k, ["--check=crc32", "--block-size=100000"], "decodes"),
    ("several_blocks_with_sizes", mixed(1 << 20, 4),
     ["--check=crc32", "-T2", "--block-size=200000"], "decodes"),
    ("several_blocks_branch_filter", arm_small,
     ["--check=crc32", "--arm", "--lzma2=preset=6", "--block-size=30000"], "decodes"),
    ("block_list_no_check", text_512k,
     ["--check=none", "--block-list=1,4000,70000,0"], "decodes"),
    # Small multi-block streams whose every byte the damage tests alter.
    ("damage_blocks", arm_small[:7000],
     ["--check=crc32", "--arm", "--lzma2=preset=6", "--block-size=2500"], "decodes"),
    ("damage_blocks_with_sizes", text(6000, 8),
     ["--check=crc32", "-T2", "--block-size=2000"], "decodes"),
    # One block of one LZMA chunk, which the container tests take apart.
    ("single_lzma_chunk", text(3000, 9), ["--check=crc32", "--lzma2=preset=6"], "decodes"),
    ("check_crc64", text(5000, 5), ["--check=crc64"], "refused"),
    ("check_sha256", text(5000, 6), ["--check=sha256"], "refused"),
    ("filter_delta", text(5000, 7), ["--check=crc32", "--delta", "--lzma2"], "refused"),
    ("filter_x86", arm_small[:5000], ["--check=crc32", "--x86", "--lzma2"], "refused"),
    ("filter_arm_thumb", arm_small[:5000], ["--check=crc32", "--armthumb", "--lzma2"],
     "refused"),
]

manifest = []
for name, data, options, outcome in cases:
    stream = subprocess.run([xz, "--format=xz", "--stdout", "--no-warn"] + options,
                            input=data, stdout=subprocess.PIPE, check=True).stdout
    decoded = subprocess.run([xz, "--decompress", "--stdout"], input=stream,
                             stdout=subprocess.PIPE, check=True).stdout
    if decoded != data:
        sys.exit(f"make_fixtures: xz does not round-trip {name}")
    with open(os.path.join(out_dir, name + ".xz"), "wb") as f:
        f.write(stream)
    with open(os.path.join(out_dir, name + ".expected"), "wb") as f:
        f.write(decoded)
    manifest.append(f"{name} {outcome}\n")

with open(os.path.join(out_dir, "fixtures.txt"), "w") as f:
    f.writelines(manifest)
