"""The firmware the UEFI cases run on, as QEMU options: EDK2 (Debian's AAVMF32 with a copy of
its variable store per test), U-Boot for virt (its environment in flash, programs on a FAT
volume), U-Boot for the Raspberry Pi machines (typed at its prompt), the devices a case adds,
swtpm behind a TPM device, and a GUID's bytes as firmware keeps them."""
import os
import shutil
import struct
import subprocess
import time
import zlib

# U-Boot for virt and the options of every QEMU run (console, semihosting) are the boot
# tests' (tests/system/boot, on the drivers' path).
from qemu_boot import COMMON, UBOOT as UBOOT_VIRT

EDK2_CODE = "/usr/share/AAVMF/AAVMF32_CODE.fd"
EDK2_VARS = "/usr/share/AAVMF/AAVMF32_VARS.fd"
FLASH_SIZE = 64 << 20
UBOOT_ENV_SIZE = 0x40000
UBOOT_KERNEL_ADDR = 0x40400000

MACHINES = {
    # The hand-built boots of fake_firmware.py lay out 256 MiB and read PCIe where firmware
    # finds it.
    "virt-256": ("-M", "virt,highmem=off", "-cpu", "cortex-a15", "-m", "256", "-nic", "none"),
    "virt": ("-M", "virt", "-cpu", "cortex-a15", "-m", "1024", "-nic", "none"),
    "virt-hyp": ("-M", "virt,virtualization=on", "-cpu", "cortex-a15", "-m", "1024", "-nic",
                 "none"),
}


class RaspberryPi:
    """U-Boot for an ARM1176 board, started as the machine's kernel; its console is on the
    UART the board's tree names."""

    def __init__(self, machine, uboot, serial):
        self.machine, self.uboot, self.serial = machine, uboot, serial

    def arguments(self):
        return ["-M", self.machine, "-kernel", self.uboot, "-display", "none", "-monitor",
                "none", *self.serial, "-semihosting-config", "enable=on,target=native"]


RASPBERRY_PIS = {
    "raspi0": RaspberryPi("raspi0", "/usr/lib/u-boot/rpi_0_w/uboot.elf",
                          ("-serial", "null", "-serial", "stdio")),
    "raspi1ap": RaspberryPi("raspi1ap", "/usr/lib/u-boot/rpi/uboot.elf", ("-serial", "stdio")),
}
RASPBERRY_PI_IMAGE_AT = 0x01000000
RASPBERRY_PI_PROBE_AT = 0x02000000


def guid_bytes(text: str) -> bytes:
    """A GUID as firmware keeps it in memory and in its variables, from its text form."""
    a, b, c, d, e = text.split("-")
    return struct.pack("<IHH", int(a, 16), int(b, 16), int(c, 16)) + bytes.fromhex(d + e)


def edk2_flash(workdir: str, variables: str = EDK2_VARS) -> list:
    """The firmware and a private copy of a variable store (the template, or one with keys
    enrolled), so tests running side by side never share one."""
    copy = os.path.join(workdir, "vars.fd")
    shutil.copyfile(variables, copy)
    return ["-drive", f"if=pflash,format=raw,file={EDK2_CODE},readonly=on",
            "-drive", f"if=pflash,format=raw,file={copy}"]


def uboot_environment(path: str, variables: dict):
    """U-Boot's environment in flash: a CRC-32 over the rest of the 256 KiB, then the
    NUL-separated name=value strings and an empty one. It replaces the built-in default."""
    text = b"".join(f"{k}={v}".encode() + b"\0" for k, v in variables.items()) + b"\0"
    if len(text) > UBOOT_ENV_SIZE - 4:
        raise SystemExit("the U-Boot environment does not fit its flash area")
    body = text.ljust(UBOOT_ENV_SIZE - 4, b"\0")
    with open(path, "wb") as f:
        f.write(struct.pack("<I", zlib.crc32(body)) + body)
        f.truncate(FLASH_SIZE)


def uboot_flash(workdir: str, variables: dict) -> list:
    env = os.path.join(workdir, "uboot-env.img")
    uboot_environment(env, variables)
    return ["-bios", UBOOT_VIRT, "-drive", f"if=pflash,unit=1,format=raw,file={env}"]


def fat_volume(directory: str) -> list:
    """A FAT volume made by QEMU from a directory, on virtio: EDK2's FS0: and U-Boot's
    virtio 0:1."""
    return ["-drive", f"file=fat:{directory},format=raw,if=virtio,readonly=on"]


DEVICES = {
    "rng": ("-device", "virtio-rng-device"),
    "ramfb": ("-device", "ramfb"),
    "virtio-gpu": ("-device", "virtio-gpu-pci"),
    # A device behind a root port: bus 1 below the bridge at 00:01.0.
    "pcie-bridge": ("-device", "pcie-root-port,id=rp1,chassis=1",
                    "-device", "virtio-rng-pci,bus=rp1"),
}


class Swtpm:
    """A software TPM 2.0 for one QEMU, on a socket in the work directory. It ends when
    QEMU closes the socket; whatever still runs when the case is over is stopped here."""

    def __init__(self, workdir: str):
        self.state = os.path.join(workdir, "tpm")
        os.makedirs(self.state, exist_ok=True)
        self.socket = os.path.join(self.state, "sock")
        self.process = None

    def __enter__(self):
        self.process = subprocess.Popen(
            ["swtpm", "socket", "--tpm2", "--tpmstate", f"dir={self.state}",
             "--ctrl", f"type=unixio,path={self.socket}", "--terminate"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("swtpm did not open its socket")
            time.sleep(0.02)
        return self

    def arguments(self) -> list:
        return ["-chardev", f"socket,id=chrtpm,path={self.socket}",
                "-tpmdev", "emulator,id=tpm0,chardev=chrtpm",
                "-device", "tpm-tis-device,tpmdev=tpm0"]

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return False
