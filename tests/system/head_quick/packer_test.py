#!/usr/bin/env python3
"""tools/pelko-pack end to end: what it refuses, and that a packed image carries the kernel
(raw or ELF) with the right size word and zero-initialised size in its KLSZ entry.
    packer_test.py PACKER LOADER_DIR CROSS_PREFIX"""
import lzma
import os
import struct
import subprocess
import sys
import tempfile

ELF_KERNEL = """
	.section .text, "ax"
	.word 0xe1a00000, 0xe1a0f00e
	.section .bss, "aw", %nobits
	.space 0x2344
"""
ELF_WITHOUT_BYTES = """
	.section .bss, "aw", %nobits
	.space 0x100
"""
XZ_MAGIC = b"\xfd7zXZ\x00"


def build_elf(work, cross, name, source):
    path = os.path.join(work, name)
    with open(path + ".S", "w") as f:
        f.write(source)
    # -N: one segment, the bss directly behind the code
    subprocess.run([cross + "gcc", "-nostdlib", "-nostartfiles", "-static", "-Wl,-N",
                    "-Wl,-Ttext=0",
                    "-Wl,-e,0", "-Wl,--no-warn-rwx-segments", path + ".S", "-o", path],
                   check=True)
    return path


def unpack(image):
    """The kernel and KLSZ value 2, read the way a boot loader would."""
    table = struct.unpack_from("<I", image, 0x38)[0]
    length, tag, size_word_at, bss, _offset, _heap = struct.unpack_from("<I4s4I", image, table)
    assert (length, tag) == (6, b"KLSZ"), (length, tag)
    size = int.from_bytes(image[size_word_at:size_word_at + 4], "little")
    stream = image[image.rindex(XZ_MAGIC, 0, size_word_at):size_word_at]
    kernel = lzma.decompress(stream, format=lzma.FORMAT_XZ)
    assert len(kernel) == size, (len(kernel), size)
    assert len(image) == struct.unpack_from("<I", image, 0x2c)[0], "file size is not load_end"
    return kernel, bss


def main():
    packer, loader, cross = sys.argv[1:4]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        raw = os.path.join(work, "raw.bin")
        with open(raw, "wb") as f:
            f.write(bytes(range(256)) * 300)
        empty = os.path.join(work, "empty.bin")
        open(empty, "wb").close()
        huge = os.path.join(work, "huge.bin")
        with open(huge, "wb") as f:
            f.truncate(0x100000000)  # sparse: one byte beyond the size word
        elf = build_elf(work, cross, "kernel.elf", ELF_KERNEL)
        truncated = os.path.join(work, "truncated.elf")
        with open(elf, "rb") as f, open(truncated, "wb") as g:
            g.write(f.read(40))  # the program header table is cut off
        hollow = build_elf(work, cross, "hollow.elf", ELF_WITHOUT_BYTES)
        elf_text = subprocess.run([cross + "objcopy", "-O", "binary", elf, "/dev/stdout"],
                                  capture_output=True, check=True).stdout

        # name, kernel, options, expected kernel bytes and KLSZ value 2, or expected error
        cases = [
            ("raw kernel, default zero-initialised size", raw, [],
             (open(raw, "rb").read(), 0)),
            ("raw kernel with --bss-size", raw, ["--bss-size", "0x38f68"],
             (open(raw, "rb").read(), 0x38F68)),
            ("ELF kernel: loaded image and its bss", elf, [], (elf_text, 0x2344)),
            ("empty kernel", empty, [], "the kernel is empty"),
            ("ELF kernel without loaded bytes", hollow, [], "the kernel is empty"),
            ("truncated ELF file", truncated, [], "not a well-formed ELF file"),
            ("kernel beyond the 32-bit size word", huge, [], "do not fit"),
            ("--bss-size for an ELF kernel", elf, ["--bss-size", "1"], "for raw kernels"),
        ]
        for name, kernel, options, expected in cases:
            out = os.path.join(work, "image.bin")
            if os.path.exists(out):
                os.remove(out)
            result = subprocess.run([sys.executable, packer, "--loader", loader, "--cross",
                                     cross, *options, "-o", out, kernel],
                                    capture_output=True, text=True)
            if isinstance(expected, str):
                ok = (result.returncode != 0 and expected in result.stderr
                      and not os.path.exists(out))
            else:
                ok = result.returncode == 0 and unpack(open(out, "rb").read()) == expected
            print(f"{'ok  ' if ok else 'FAIL'} {name}")
            if not ok:
                failures += 1
                print(result.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
