#!/usr/bin/env python3
"""The build check over a linked image must reject every stored address outside
rebase_table, and only those: each case links a small image-like ELF with one planted
word and runs the check on it.   check_absolute_words_test.py CHECK CROSS_PREFIX"""
import os
import subprocess
import sys
import tempfile

FRAME = """
	.syntax unified
	.arm
	.section .header, "ax"
	.global image_start
image_start:
	.word load_end		@ header words hold offsets on purpose
	.section .text, "ax"
	.global code
code:
	mov pc, lr
{text}
	.section .data, "aw"
	.global rebase_table, rebase_table_end, __stack_chk_guard, other_object
rebase_table:
	.word code
{table}
rebase_table_end:
{data}
__stack_chk_guard:
	.word 0
other_object:
	.word 0
load_end:
	.set plain_number, 0x1234
"""

# name, text, table, data, whether the check passes
CASES = [
    ("address inside rebase_table", "", ".word other_object", "", True),
    ("address stored in the code", ".word other_object", "", "", False),
    ("address stored in .data behind the table", "", "", ".word code", False),
    ("movw/movt of an absolute address", ".arch armv7-a\n\tmovw r0, #:lower16:code\n"
     "\tmovt r0, #:upper16:code", "", "", False),
    ("absolute number, no address", ".word plain_number", "", "", True),
    ("libfdt's stack guard through the GOT", "ldr r0, 1f\n1:\t.word __stack_chk_guard(GOT)",
     "", "", True),
    ("another object through the GOT", "ldr r0, 1f\n1:\t.word other_object(GOT)", "", "",
     False),
]


def main():
    check, cross = sys.argv[1], sys.argv[2]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for i, (name, text, table, data, passes) in enumerate(CASES):
            source = os.path.join(work, f"case{i}.S")
            elf = os.path.join(work, f"case{i}.elf")
            with open(source, "w") as f:
                f.write(FRAME.format(text=text, table=table, data=data))
            subprocess.run([cross + "gcc", "-marm", "-nostdlib", "-nostartfiles", "-static",
                            "-Wl,--emit-relocs", "-Wl,-e,image_start",
                            "-Wl,--section-start=.header=0", "-Wl,-Ttext=0x1000",
                            "-Wl,--no-warn-rwx-segments", source, "-o", elf], check=True)
            result = subprocess.run([sys.executable, check, "--readelf", cross + "readelf",
                                     elf], capture_output=True, text=True)
            if (result.returncode == 0) != passes:
                failures += 1
                print(f"FAIL {name}: the check {'rejected' if passes else 'accepted'} it\n"
                      f"{result.stderr}")
            else:
                print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
