#!/usr/bin/env python3
"""Runs one UEFI case under qemu-system-arm and checks what came out: the test kernel's
report of what the image handed over (expectations.py), the probe's report, the console's
messages and the status the firmware saw.

usage: uefi_test.py --list
       uefi_test.py --enrol --state DIR --probe P
       uefi_test.py CASE --image I --image-large L --image-over-32mib O --image-elf E
                    --kernel K --probe P --trees DIR --state DIR [--nm NM]

A case that boots through the image's UEFI entry exits with 77 (skipped) while the image has
no such entry."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib
from contextlib import ExitStack
from dataclasses import dataclass, field

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "boot"))

import uefi_cases as cases  # noqa: E402
import command_line  # noqa: E402
import expectations  # noqa: E402
import fake_firmware  # noqa: E402
import firmware  # noqa: E402
import qemu_boot  # noqa: E402
import report as report_line  # noqa: E402
import secure_boot  # noqa: E402
import uefi_report  # noqa: E402

SKIPPED = 77
ENTRY_SYMBOL = "uefi_image_entry"
SHELL_COUNTDOWN = "seconds to skip"  # the Shell's startup.nsh countdown
LASTERROR = re.compile(r"PELKO-LASTERROR (0x[0-9A-Fa-f]+)")
PROBE_REPORT = re.compile(r"PELKO-PROBE report((?: [a-z0-9]+=[0-9a-f]*)*)")
PROBE_TABLE = re.compile(r"PELKO-PROBE table guid=([0-9a-f-]+)")
PROBE_PCI = re.compile(r"PELKO-PROBE pci bus=([0-9a-f]+) device=([0-9a-f]+) function=[0-9a-f]+ "
                       r"class=([0-9a-f]+) command=([0-9a-f]+)")
INITRD_NAME = "initrd.img"
UBOOT_PROBE = "probe.efi"


@dataclass
class Run:
    """One case made concrete: QEMU's arguments, what to type, and what the program got."""
    args: list = field(default_factory=list)
    typed: list = field(default_factory=list)
    until: tuple = ()
    options: str = ""  # the load options the program was given
    initrd: bytes = None
    fake: fake_firmware.Layout = None


def has_entry(nm: str, elf: str) -> bool:
    out = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
    return any(line.split()[-1] == ENTRY_SYMBOL for line in out.splitlines() if line.strip())


def program_file(case, a, work: str) -> str:
    path = {"image": a.image, "image-large": a.image_large,
            "image-over-32mib": a.image_over_32mib, "probe": a.probe, "kernel": a.kernel}[
        case.program]
    if case.secure_boot == "signed":
        signed = os.path.join(work, "signed.efi")
        secure_boot.sign(a.state, path, signed)
        return signed
    return path


def tree_files(case, trees: str, directory: str):
    """The case's "dtb=" files, built with dtc, whole, damaged or cut short."""
    for item in case.dtb:
        kind, _, name = item.rpartition(":")
        blob = subprocess.run(["dtc", "-q", "-I", "dts", "-O", "dtb",
                               os.path.join(trees, f"{name}.dts")],
                              check=True, capture_output=True).stdout
        if kind == "damaged":
            blob = b"\xde\xad" + blob[2:]
        elif kind == "truncated":
            blob = blob[:len(blob) // 2]
        with open(os.path.join(directory, f"{name}.dtb"), "wb") as f:
            f.write(blob)


def make_initrd(case, work: str):
    if not case.initrd:
        return None, None
    data = os.urandom(case.initrd)
    path = os.path.join(work, INITRD_NAME)
    with open(path, "wb") as f:
        f.write(data)
    return data, path


def prepare(case, a, work: str, tpm) -> Run:
    run = Run(until=case.until)
    program = program_file(case, a, work)
    run.initrd, initrd_path = make_initrd(case, work)
    devices = [arg for d in case.devices for arg in firmware.DEVICES[d]]
    devices += tpm.arguments() if tpm else []
    volume = os.path.join(work, "volume")
    os.makedirs(volume)
    program_name = "probe.efi" if case.program == "probe" else "pelko.efi"

    if case.firmware == "fake":
        run.fake = fake_firmware.layout(novamap=bool((case.report or {}).get("novamap")))
        run.args = ["qemu-system-arm", *firmware.MACHINES["virt-256"], *firmware.COMMON,
                    "-kernel", program, *devices,
                    *fake_firmware.qemu_arguments(run.fake, work, case.report is not None)]
        return run

    if case.firmware == "raspi":
        pi = firmware.RASPBERRY_PIS[case.machine]
        run.args = ["qemu-system-arm", *pi.arguments(), "-device",
                    f"loader,file={program},addr={firmware.RASPBERRY_PI_IMAGE_AT:#x},"
                    "force-raw=on"]
        run.options = case.options or ""
        run.typed = [("Hit any key to stop autoboot", " "),
                     ("U-Boot> ", f"setenv bootargs {run.options}\n"),
                     ("U-Boot> ", f"bootefi {firmware.RASPBERRY_PI_IMAGE_AT:#x}:"
                                  f"{os.path.getsize(program):#x}\n")]
        if case.program != "probe":
            run.args += ["-device", f"loader,file={a.probe},"
                                    f"addr={firmware.RASPBERRY_PI_PROBE_AT:#x},force-raw=on"]
            run.typed += [("U-Boot> ", "setenv bootargs probe=report\n"),
                          ("U-Boot> ", f"bootefi {firmware.RASPBERRY_PI_PROBE_AT:#x}:"
                                       f"{os.path.getsize(a.probe):#x}\n")]
        run.until = run.until or ("PELKO-PROBE done",)
        return run

    machine = [*firmware.MACHINES[case.machine], *firmware.COMMON]
    if case.firmware == "edk2":
        store = secure_boot.enrolled_store(a.state) if case.secure_boot else firmware.EDK2_VARS
        run.args = ["qemu-system-arm", *machine, *firmware.edk2_flash(work, store),
                    "-kernel", program, *devices]
        if case.options is not None:
            run.args += ["-append", case.options]
        run.options = case.options or ""
        if initrd_path:
            run.args += ["-initrd", initrd_path]
            run.options += " initrd=initrd"
    elif case.firmware == "edk2-shell":
        shutil.copyfile(program, os.path.join(volume, program_name))
        tree_files(case, a.trees, volume)
        run.options = program_name + (f" {case.options}" if case.options else "")
        script = ["fs0:", run.options, "echo PELKO-LASTERROR %lasterror%", "reset -s"]
        with open(os.path.join(volume, "startup.nsh"), "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in script))
        run.args = ["qemu-system-arm", *machine, *firmware.edk2_flash(work),
                    *firmware.fat_volume(volume), *devices]
        run.typed = [(SHELL_COUNTDOWN, "\r")]
    elif case.firmware in ("uboot", "uboot-bootmgr", "uboot-ram"):
        shutil.copyfile(program, os.path.join(volume, program_name))
        tree_files(case, a.trees, volume)
        load = f"virtio scan; load virtio 0:1 {firmware.UBOOT_KERNEL_ADDR:#x}"
        start = f"bootefi {firmware.UBOOT_KERNEL_ADDR:#x} ${{fdtcontroladdr}}"
        run.options = case.options or ""
        if case.firmware == "uboot-ram":
            # Put there by QEMU's loader: U-Boot needs the size, and the image gets no volume.
            devices += ["-device", f"loader,file={program},addr={firmware.UBOOT_KERNEL_ADDR:#x},"
                                   "force-raw=on"]
            env = {"bootargs": run.options,
                   "bootcmd": f"bootefi {firmware.UBOOT_KERNEL_ADDR:#x}:"
                              f"{os.path.getsize(program):#x} ${{fdtcontroladdr}}; poweroff"}
        elif case.firmware == "uboot":
            env = {"bootargs": run.options, "bootcmd": f"{load} {program_name}; {start}; poweroff"}
        else:
            shutil.copyfile(a.probe, os.path.join(volume, UBOOT_PROBE))
            shutil.copyfile(initrd_path, os.path.join(volume, INITRD_NAME))
            env = {"bootargs": f"probe=bootoption image=/{program_name} initrd=/{INITRD_NAME}"
                               f" -- {run.options}",
                   "bootcmd": f"{load} {UBOOT_PROBE}; {start}; "
                              "bootefi bootmgr ${fdtcontroladdr}; poweroff"}
        # An empty bootargs would reach /chosen as an empty property: leave it unset.
        env = {"bootdelay": 0, **{k: v for k, v in env.items() if v}}
        run.args = ["qemu-system-arm", *machine, *firmware.uboot_flash(work, env),
                    *firmware.fat_volume(volume), *devices]
    else:
        raise SystemExit(f"unknown firmware {case.firmware}")
    run.typed += list(case.keys)
    return run


def expected_report(case, run: Run) -> expectations.Expect:
    if case.firmware == "fake":
        lay = run.fake
        return expectations.Expect(
            bootargs=fake_firmware.BOOTARGS, initrd=lay.initrd, tree_id=fake_firmware.TREE_ID,
            reservations=2, compatible=b"pelko,fake-firmware",
            system_table=fake_firmware.SYSTEM_TABLE_AT,
            descriptor_size=fake_firmware.DESCRIPTOR_SIZE, novamap=lay.novamap,
            through_image=False, processor_state=fake_firmware.PROCESSOR_STATE,
            framebuffer=fake_firmware.FRAMEBUFFER, seed_length=len(lay.seed),
            event_log_format=2,
            pci_bus_master=fake_firmware.PCI_BUS_MASTER if case.devices else None)
    family = "uboot" if case.firmware.startswith("uboot") else "edk2"
    fields = {**cases.FIRMWARE_FACTS[family], **case.report}
    text = command_line.command_line(run.options)
    fields.setdefault("bootargs", text.encode() if text else None)
    fields.setdefault("initrd", run.initrd)
    return expectations.Expect(**fields)


def probe_faults(case, run: Run, output: str) -> list:
    match = PROBE_REPORT.search(output)
    if not match:
        return ["no report from the probe"]
    got = {}
    for item in match.group(1).split():
        key, _, value = item.partition("=")
        got[key] = value
    faults = []
    for key, expected in case.probe.items():
        if key == "without_table":
            if expected in PROBE_TABLE.findall(output):
                faults.append(f"probe: configuration table {expected} is installed")
            continue
        if key == "pci":
            found = {(int(b, 16), int(d, 16)): (int(c, 16), bool(int(m, 16) & 0x4))
                     for b, d, c, m in PROBE_PCI.findall(output)}
            for where, (class_code, bus_master) in expected.items():
                if found.get(where) != (class_code, bus_master):
                    faults.append(f"probe: PCI function {where}: {found.get(where)}, expected "
                                  f"class {class_code:#06x} with bus mastering "
                                  f"{'on' if bus_master else 'off'}")
            continue
        if key == "initrd":
            want = run.initrd
            crc = got.get("initrdcrc")
            if crc is None or int(crc, 16) != zlib.crc32(want):
                faults.append(f"probe: initrd checksum {crc}, expected "
                              f"{zlib.crc32(want):08x}")
            continue
        if key == "mode":
            value = int(got.get("cpsr", "0"), 16) & expectations.MODE_MASK
        else:
            value = int(got[key], 16) if key in got else None
        if value != expected:
            faults.append(f"probe: {key} {value}, expected {expected}")
    if case.program == "probe":
        options = bytes.fromhex(got.get("options", "")).decode("utf-16-le").rstrip("\0")
        if options != run.options:
            faults.append(f"probe: load options {options!r}, expected {run.options!r}")
    return faults


def check(case, run: Run, output: str, seconds: float) -> list:
    faults = []
    if case.within is not None and seconds > case.within:
        faults.append(f"the run took {seconds:.1f} s, more than {case.within} s")
    if case.at_least is not None and seconds < case.at_least:
        faults.append(f"the run took {seconds:.1f} s, less than {case.at_least} s")
    if case.report is not None:
        faults += expectations.check(report_line.find_report(output),
                                     uefi_report.find_firmware_report(output),
                                     expected_report(case, run))
    if case.probe is not None:
        faults += probe_faults(case, run, output)
    for text in case.console:
        if text not in output:
            faults.append(f"the console does not show {text!r}")
    for text in case.absent:
        if text in output:
            faults.append(f"the console shows {text!r}")
    if case.lasterror is not None:
        found = LASTERROR.search(output)
        got = int(found.group(1), 16) if found else None
        if got != case.lasterror:
            faults.append(f"%lasterror% {got if got is None else hex(got)}, "
                          f"expected {case.lasterror:#x}")
    return faults


def shown(output: str, lines=200, width=400) -> str:
    """The end of the output for the log, its long lines (hex of whole tables) cut."""
    cut = [line if len(line) <= width else f"{line[:width]} [{len(line) - width} more]"
           for line in output.splitlines()[-lines:]]
    return "\n".join(cut)


def run_qemu(args, timeout, typed=(), until=()):
    return qemu_boot.run(args, {}, timeout, typed, until)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--enrol", action="store_true")
    for option in ("image", "image-large", "image-over-32mib", "image-elf", "kernel", "probe",
                   "trees", "state"):
        parser.add_argument(f"--{option}")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    a = parser.parse_args()

    if a.list:
        for name, case in cases.CASES.items():
            print(name, case.timeout, int(case.secure_boot is not None))
        return 0
    if a.enrol:
        print(secure_boot.enrol(a.state, a.probe, run_qemu)[-3000:])
        return 0

    case = cases.CASES[a.case]
    if case.needs_entry and not has_entry(a.nm, a.image_elf):
        print(f"SKIP {a.case}: the image has no UEFI entry ({ENTRY_SYMBOL}) yet")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="pelko-uefi-") as work, ExitStack() as stack:
        tpm = stack.enter_context(firmware.Swtpm(work)) if case.tpm else None
        run = prepare(case, a, work, tpm)
        started = time.monotonic()
        output = run_qemu(run.args, case.timeout, run.typed, run.until)
        seconds = time.monotonic() - started
    faults = check(case, run, output, seconds)
    print(" ".join(run.args))
    print(shown(output))
    return qemu_boot.verdict(a.case, faults)


if __name__ == "__main__":
    sys.exit(main())
