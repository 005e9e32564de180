#!/usr/bin/env python3
"""tools/pelko-pack end to end: that a packed image carries the kernel (raw or ELF) with the
right size word and zero-initialised size in its KLSZ entry, and what it refuses: each
refusal one line naming the file and the reason, exit status 1, and nothing written,
replaced or left behind.
    packer_test.py PACKER LOADER_DIR CROSS_PREFIX"""
import lzma
import os
import shutil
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
GIB = 1 << 30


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


def elf_file(segments, elf_class=1, data=1, machine=40, phentsize=32):
    """An ELF32 executable of PT_LOAD segments (paddr, bytes, memsz), each segment's bytes
    behind the program header table."""
    phoff = 52
    offset = phoff + len(segments) * 32
    table, contents = b"", b""
    for paddr, content, memsz in segments:
        table += struct.pack("<8I", 1, offset + len(contents), paddr, paddr, len(content),
                             memsz, 7, 4)
        contents += content
    header = struct.pack("<4sBBBB8xHHIIIIIHHHHHH", b"\x7fELF", elf_class, data, 1, 0, 2,
                         machine, 1, 0, phoff, 0, 0, 52, phentsize, len(segments), 40, 0,
                         0)
    return header + table + contents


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


def snapshot(root):
    """Every file under root and what would show it written, replaced or removed."""
    files = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            st = os.lstat(path)
            files[path] = (st.st_ino, st.st_size, st.st_mtime_ns)
    return files


def run_packer(packer, loader, cross, options, output, kernel):
    return subprocess.run([sys.executable, packer, "--loader", loader, "--cross", cross,
                           *options, "-o", output, kernel],
                          capture_output=True, text=True, timeout=60)


def main():
    packer, loader, cross = sys.argv[1:4]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        def fixture(name, content):
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(content)
            return path

        raw = fixture("raw.bin", bytes(range(256)) * 300)
        empty = fixture("empty.bin", b"")
        huge = os.path.join(work, "huge.bin")
        with open(huge, "wb") as f:
            f.truncate(0x100000000)  # sparse: one byte beyond the size word
        elf = build_elf(work, cross, "kernel.elf", ELF_KERNEL)
        with open(elf, "rb") as f:
            cut_header = fixture("cut_header.elf", f.read(40))
        hollow = build_elf(work, cross, "hollow.elf", ELF_WITHOUT_BYTES)
        elf_text = subprocess.run([cross + "objcopy", "-O", "binary", elf, "/dev/stdout"],
                                  capture_output=True, check=True).stdout
        code, data = b"\x00\x00\xa0\xe1" * 8, bytes(range(1, 17))
        two_segments = fixture("two_segments.elf", elf_file(
            [(0x8000, code, len(code)), (0x9000, data, 0x400)]))
        gap_3mib = fixture("gap_3mib.elf", elf_file([(0, code, 32), (0x300020, data, 16)]))

        # name, kernel, options, expected kernel bytes and KLSZ value 2
        packed = [
            ("raw kernel, default zero-initialised size", raw, [],
             (open(raw, "rb").read(), 0)),
            ("raw kernel with --bss-size", raw, ["--bss-size", "0x38f68"],
             (open(raw, "rb").read(), 0x38F68)),
            ("raw kernel with a decimal --bss-size", raw, ["--bss-size", "010"],
             (open(raw, "rb").read(), 10)),
            ("ELF kernel: loaded image and its bss", elf, [], (elf_text, 0x2344)),
            ("ELF kernel: two segments, the padding between them",
             two_segments, [], (code + bytes(0x1000 - len(code)) + data, 0x400 - 16)),
            ("ELF kernel: a gap of 3 MiB with --allow-gaps", gap_3mib, ["--allow-gaps"],
             (code + bytes(0x300000) + data, 0)),
        ]
        for name, kernel, options, expected in packed:
            out_dir = tempfile.mkdtemp(dir=work)
            out = os.path.join(out_dir, "image.bin")
            keep = os.path.join(out_dir, "image.elf")
            result = run_packer(packer, loader, cross, [*options, "--elf", keep], out,
                                kernel)
            ok = (result.returncode == 0 and unpack(open(out, "rb").read()) == expected
                  and sorted(os.listdir(out_dir)) == ["image.bin", "image.elf",
                                                      "image.elf.map"])
            print(f"{'ok  ' if ok else 'FAIL'} {name}")
            if not ok:
                failures += 1
                print(result.stderr)

        out_dir = os.path.join(work, "out")
        os.mkdir(out_dir)
        out = os.path.join(out_dir, "image.bin")
        kernel_link = os.path.join(out_dir, "kernel-link.bin")
        os.symlink(raw, kernel_link)
        # A loader whose link fails: the linker has begun its map by then.
        broken_loader = os.path.join(work, "broken_loader")
        shutil.copytree(loader, broken_loader)
        fixture("broken_loader/broken.a", b"not an archive\n")
        with open(os.path.join(broken_loader, "loader.conf"), "r+") as f:
            conf = f.read().replace("\nobjects=", "\nobjects=broken.a ")
            f.seek(0)
            f.write(conf)

        def broken_elf(name, *segments, **header):
            return fixture(name, elf_file(list(segments), **header))

        # name, kernel, options, -o, the file the message names, its reason
        refused = [
            ("empty kernel", empty, [], out, empty, "the kernel is empty"),
            ("ELF kernel without loaded bytes", hollow, [], out, hollow,
             "the kernel is empty"),
            ("kernel beyond the 32-bit size word", huge, [], out, huge, "do not fit"),
            ("--bss-size for an ELF kernel", elf, ["--bss-size", "1"], out, elf,
             "for raw kernels"),
            ("kernel is a directory", out_dir, [], out, out_dir, "is a directory"),
            ("kernel missing", os.path.join(work, "missing.bin"), [], out,
             os.path.join(work, "missing.bin"), "no such kernel file"),
            ("-o is the kernel", raw, [], raw, raw, "would overwrite the kernel"),
            ("-o is the kernel under another name", raw, [], kernel_link, kernel_link,
             "would overwrite the kernel"),
            ("--elf is the kernel", raw, ["--elf", raw], out, raw,
             "would overwrite the kernel"),
            ("--elf is -o", raw, ["--elf", out], out, out, "would overwrite the image"),
            ("-o into a missing directory", raw, [],
             os.path.join(work, "nowhere", "image.bin"),
             os.path.join(work, "nowhere", "image.bin"), "no directory"),
            ("--bss-size not a number", raw, ["--bss-size", "abc"], out, raw,
             "not a decimal or 0x-hexadecimal number"),
            ("--bss-size in binary", raw, ["--bss-size", "0b11"], out, raw,
             "not a decimal or 0x-hexadecimal number"),
            ("ELF header cut short", cut_header, [], out, cut_header, "cut short"),
            ("big-endian ELF", broken_elf("big_endian.elf", (0, code, 32), data=2), [], out,
             os.path.join(work, "big_endian.elf"), "not a 32-bit little-endian ELF"),
            ("ELF for x86", broken_elf("x86.elf", (0, code, 32), machine=3), [], out,
             os.path.join(work, "x86.elf"), "machine 3, not ARM"),
            ("program header entries of 0 bytes",
             broken_elf("phentsize0.elf", (0, code, 32), phentsize=0), [], out,
             os.path.join(work, "phentsize0.elf"), "entries of 0 bytes"),
            ("program header table cut off", fixture("cut_table.elf", elf_file(
                [(0, code, 32)])[:60]), [], out, os.path.join(work, "cut_table.elf"),
             "program header table reaches past the end"),
            ("more file bytes than memory", broken_elf("filesz.elf", (0, code, 16)), [],
             out, os.path.join(work, "filesz.elf"), "32 bytes in the file but 16"),
            ("overlapping segments",
             broken_elf("overlap.elf", (0, code, 32), (0x10, data, 16)), [], out,
             os.path.join(work, "overlap.elf"), "segments 0 and 1 overlap at 0x10"),
            ("segment crossing 4 GiB",
             broken_elf("wraps.elf", (0xFFFFF000, code, 0x2000)), [], out,
             os.path.join(work, "wraps.elf"), "crosses 4 GiB"),
            ("segments 1 GiB apart",
             broken_elf("gap.elf", (0, code, 32), (GIB, data, 16)), [], out,
             os.path.join(work, "gap.elf"),
             f"{GIB - 32} bytes of zeros before segment 1 at 0x40000000 would make a "
             f"{GIB + 16}-byte kernel image; --allow-gaps"),
            ("a span of exactly 2^32 bytes",
             broken_elf("span.elf", (0, data, 16), (0xFFFFFFF0, data, 16)),
             ["--allow-gaps"], out, os.path.join(work, "span.elf"),
             "(4294967296 bytes) does not fit the image's 32-bit size word"),
            ("the link fails", raw, ["--elf", os.path.join(out_dir, "image.elf")], out, out,
             "gcc failed"),
        ]
        for name, kernel, options, output, named, reason in refused:
            before = snapshot(work)
            loader_used = broken_loader if name == "the link fails" else loader
            try:
                result = run_packer(packer, loader_used, cross, options, output, kernel)
            except subprocess.TimeoutExpired:
                print(f"FAIL {name}: no answer within the timeout")
                failures += 1
                continue
            lines = result.stderr.splitlines()
            # The linker speaks for itself before the packer's own line.
            own = lines[-1:] if name == "the link fails" else lines
            ok = (result.returncode == 1 and len(own) == 1
                  and own[0].startswith(f"pelko-pack: {named}: ") and reason in own[0]
                  and snapshot(work) == before)
            print(f"{'ok  ' if ok else 'FAIL'} {name}")
            if not ok:
                failures += 1
                print(f"exit status {result.returncode}\n{result.stderr}")
                after = snapshot(work)
                print("changed:", sorted(p for p in before.keys() | after.keys()
                                         if before.get(p) != after.get(p)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
