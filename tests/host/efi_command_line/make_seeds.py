#!/usr/bin/env python3
"""Writes the seeds of the command-line fuzz targets into SEED_DIR/<target>/: load options as
UTF-16LE (some near and over the 1023-byte limit, with quotes, surrogates, line feeds and
NULs), command lines and "video" values as UTF-8.
Usage: make_seeds.py SEED_DIR"""
import os
import sys

root = sys.argv[1]

load_options = [
    "",
    "quiet efi=debug,novamap",
    "a b\nc",
    "a\0b",
    "x" * 1023,
    "x" * 1024,
    "a " * 520,
    'dtb="' + "a b " * 300 + '" quiet',
    "opt=\u00e9\u20ac " * 180,
    "\ud83d\ude00 " * 300,
    "a\ud800 b\udc00 \ud800",
    "\t\v\f\r \u00a0" * 200,
]
command_lines = [
    "",
    "   ",
    "quiet noinitrd nokaslr",
    "efi=novamap,disable_early_pci_dma,debug efi=nochunk",
    "efi=no_disable_early_pci_dma,disable_early_pci_dma -- quiet",
    "--=x quiet",
    '"efi=debug" "quiet arg" dtb="a b.dtb"',
    "video=efifb:1024x768-rgb,mode=0x10 video=efifb: video=efifbx",
    "QUIET efi efi= video",
]
video_values = [
    "",
    "mode=3",
    "mode=0x10,mode=010,mode=",
    "1024x768",
    "1024x768-rgb,1024x768-bgr,1024x768-24",
    "auto,list,autox,lists",
    "foo,,0x768,1024X768",
]


def write(target, items, encode):
    directory = os.path.join(root, target)
    os.makedirs(directory, exist_ok=True)
    for i, item in enumerate(items):
        with open(os.path.join(directory, "seed%02d" % i), "wb") as f:
            f.write(encode(item))


write("load_options", load_options, lambda s: s.encode("utf-16-le", "surrogatepass"))
write("boot_options", command_lines, lambda s: s.encode("utf-8"))
write("video_options", video_values, lambda s: s.encode("utf-8"))
