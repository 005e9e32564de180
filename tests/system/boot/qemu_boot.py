"""Starting QEMU for a boot case and collecting its output: through QEMU's own loader, the
boot shim, or U-Boot typed at over the serial console; and the case's verdict, as the boot
and UEFI drivers print it."""
import os
import re
import select
import struct
import subprocess
import time

import cases

QEMU = "qemu-system-arm"
COMMON = ("-nographic", "-monitor", "none", "-semihosting-config", "enable=on,target=native")
UBOOT = "/usr/lib/u-boot/qemu_arm/u-boot.bin"
SHIM_FLAG_USER_MODE = 1


def shim_copy(shim: str, workdir: str, case, image_size: int) -> str:
    with open(shim, "rb") as f:
        code = bytearray(f.read())
    if code[4:8] != b"PSHM":
        raise SystemExit(f"{shim} is not the boot shim")
    flags = SHIM_FLAG_USER_MODE if case.user_mode else 0
    length = (image_size + 3) & ~3 if case.staged else 0
    struct.pack_into("<6I", code, 8, case.image_at, case.staging_at, length, case.r1, case.r2,
                     flags)
    path = os.path.join(workdir, "shim.bin")
    with open(path, "wb") as f:
        f.write(code)
    return path


def command(case, machine, image: str, shim: str, tree: str, workdir: str) -> list:
    args = [QEMU, *machine.qemu_args, *COMMON]
    if case.loader == "qemu":
        args += ["-kernel", image]
        if tree:
            args += ["-dtb", tree]
    elif case.loader == "shim":
        shim_bin = shim_copy(shim, workdir, case, os.path.getsize(image))
        image_at = case.staging_at if case.staged else case.image_at
        args += ["-device", f"loader,file={image},addr={image_at:#x},force-raw=on"]
        if case.shim_at is None:  # a machine that wants a kernel: QEMU's loader starts the shim
            args += ["-kernel", shim_bin]
        else:
            args += ["-device", f"loader,file={shim_bin},addr={case.shim_at:#x},force-raw=on",
                     "-device", f"loader,addr={case.shim_at:#x},cpu-num=0"]
        if tree:
            args += ["-device", f"loader,file={tree},addr={case.tree_at:#x},force-raw=on"]
    elif case.loader == "uboot":
        args += ["-bios", UBOOT, "-device",
                 f"loader,file={image},addr={cases.UBOOT_IMAGE_AT:#x},force-raw=on"]
    return args


def run(args: list, env: dict, timeout: int, typed=(), until=()) -> str:
    """Runs QEMU until it ends or the timeout passes. `typed` are (awaited text, answer)
    pairs: each answer is typed once its text has appeared after the previous one. The run
    also ends once all answers are typed and one of the texts `until` has appeared."""
    proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env={**os.environ, **env})
    output = b""
    pending = list(typed)
    seen = 0
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stdout], [], [], 0.2)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                output += chunk
            while pending:
                awaited, answer = pending[0]
                at = output.find(awaited.encode(), seen)
                if at < 0:
                    break
                seen = at + len(awaited)
                proc.stdin.write(answer.encode())
                proc.stdin.flush()
                pending.pop(0)
            if not pending and any(output.find(u.encode(), seen) >= 0 for u in until):
                break
        else:
            output += b"\n[boot test: timed out]\n"
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
    return output.decode(errors="replace")


def verdict(name: str, faults: list) -> int:
    """Prints the case's result, each fault on a line of its own, and gives the driver's exit
    status: 1 when anything was found wrong, else 0."""
    if faults:
        print(f"FAIL {name}:")
        for fault in faults:
            print("  " + fault)
        return 1
    print(f"PASS {name}")
    return 0


UBOOT_MACHINE_NUMBER = 0x5A5A  # set through U-Boot's machid, so r1 shows it passed through


def uboot_dialogue(kernel_addr: int) -> list:
    return [("Hit any key to stop autoboot", " "),
            ("=> ", f"setenv machid {UBOOT_MACHINE_NUMBER:#x}\n"),
            ("=> ", f"bootz {kernel_addr:#x} - ${{fdtcontroladdr}}\n")]


def uboot_tree_address(output: str):
    """Where U-Boot put the device tree it passes: its message when it moved the tree, else
    the control tree's address it was told to pass."""
    moved = re.search(r"Loading Device Tree to ([0-9a-f]+)", output)
    if moved:
        return int(moved.group(1), 16)
    told = re.search(r"Using Device Tree in place at ([0-9a-f]+)", output)
    return int(told.group(1), 16) if told else None
