"""The UEFI cases: on which firmware, with which program and setup, and what must come out.

firmware "fake": the test kernel entered directly by QEMU's loader with a boot tree, system
table and memory map built by hand (fake_firmware.py). "edk2": EDK2 starts the program given
with -kernel (options through -append, the initrd through -initrd). "edk2-shell": EDK2's Shell
runs startup.nsh from a FAT volume holding the program and the case's tree files, typing the
program's name and the options, then shows %lasterror%. "uboot": U-Boot loads the program
from a FAT volume and starts it with bootefi and its device tree (options in bootargs).
"uboot-bootmgr": the probe writes Boot0001 for the program with an initrd, then bootefi
bootmgr starts it. "uboot-ram": U-Boot starts the program from RAM, where QEMU's loader put
it (no volume). "raspi": U-Boot on an ARM1176 board, typed at, starts the program from RAM.

program: "image" (the packed small test kernel), "image-large" (22 MB), "image-over-32mib"
(the large kernel declaring 12 MiB of zero-initialised memory), "probe" (the firmware probe),
"kernel" (the raw test kernel, for "fake").

`report` holds the fields of expectations.Expect the case sets (None: the kernel must not
report); the driver adds the firmware's facts, the command line and the initrd. `probe`
holds the fields the probe's report line must show. Cases with `needs_entry` boot through
the image's UEFI entry and are skipped while the image has none."""
from dataclasses import dataclass

from expectations import MODE_HYP as HYP, MODE_SVC as SVC
from uefi_report import DEVICE_TREE, PROCESSOR_STATE, RT_PROPERTIES

# What the firmware here gives every boot.
FIRMWARE_FACTS = {
    "edk2": dict(descriptor_size=48, compatible=b"linux,dummy-virt",
                 firmware_tables=(DEVICE_TREE,)),
    "uboot": dict(descriptor_size=40, compatible=b"linux,dummy-virt",
                  firmware_tables=(DEVICE_TREE, RT_PROPERTIES)),
}

# ramfb under EDK2: three modes, 800x600 current, blue-green-red with 8 bits each.
BGR = (8, 16, 8, 8, 8, 0, 8, 24)


def ramfb(width, height):
    return dict(width=width, height=height, depth=32, line_bytes=width * 4, colours=BGR)


@dataclass(frozen=True)
class Case:
    firmware: str
    machine: str = "virt"
    program: str = "image"
    options: str = None
    initrd: int = 0  # bytes of random initrd made for the case
    devices: tuple = ()
    tpm: bool = False
    secure_boot: str = None  # "signed" or "unsigned": the enrolled store, the program so
    dtb: tuple = ()  # files on the volume: trees/NAME.dts built with dtc, or "damaged:NAME"
    # (its magic broken) or "truncated:NAME" (cut to half its length)
    keys: tuple = ()  # (awaited text, answer) typed after the firmware's own dialogue
    report: dict = None
    probe: dict = None
    console: tuple = ()  # texts the console must show
    absent: tuple = ()  # texts it must not show
    lasterror: int = None  # the Shell's %lasterror% after the program
    until: tuple = ()  # texts after which the run ends (QEMU is stopped)
    # Bounds of the run's length in seconds, where a wait of the image shows in it: a key
    # that ends the mode list's ten-second wait, or the wait running out without one.
    within: float = None
    at_least: float = None
    needs_entry: bool = True
    timeout: int = 60


EFI_SUCCESS = 0
EFI_LOAD_ERROR = 0x80000001
EFI_UNSUPPORTED = 0x80000003
EFI_NOT_FOUND = 0x8000000E

BOOTING = "EFI stub: Booting Pelko Kernel..."
FIRMWARE_TREE = "EFI stub: Using DTB from configuration table"
TREE_FROM_FILES = "EFI stub: Using DTB from command line"
INITRD_LOADED = "EFI stub: Loaded initrd from PELKO_EFI_INITRD_MEDIA_GUID device path"
UNSUPPORTED_CPU = "EFI stub: ERROR: This LPAE kernel is not supported by your CPU"
ENTERING_SVC = "EFI stub: Entering in SVC mode with MMU enabled"
BDS_GAVE_UP = "BdsDxe: No bootable option or device was found."

LONG_OPTIONS = " ".join(f"pelko.word{i:03}=" + "x" * 12 for i in range(60))
LIST_PROMPT = "Press any key to continue (or wait 10 seconds)"

CASES = {
    # The test kernel's firmware mode against a boot that was built by hand.
    "fake-firmware": Case("fake", program="kernel", needs_entry=False, report={},
                          devices=("pcie-bridge",)),
    "fake-firmware-novamap": Case("fake", program="kernel", needs_entry=False,
                                  report=dict(novamap=True)),
    "fake-not-a-boot-tree": Case("fake", program="kernel", needs_entry=False,
                                 console=("PELKO-TEST-KERNEL pc=",), absent=("PELKO-UEFI",)),

    # The harness on real firmware, proven with the probe.
    "edk2-probe": Case("edk2", program="probe", options="probe=report exit", initrd=5000,
                       needs_entry=False,
                       probe=dict(secureboot=0, setupmode=1, rng=0, tcg2=0, gop=0, initrd=True)),
    "edk2-probe-devices": Case("edk2", program="probe", options="probe=report exit",
                               devices=("rng", "ramfb"), tpm=True, needs_entry=False,
                               probe=dict(rng=1, tcg2=1, gop=2, initrdstatus=EFI_NOT_FOUND)),
    "edk2-probe-pci": Case("edk2", program="probe", options="probe=report exit",
                           devices=("pcie-bridge",), needs_entry=False,
                           probe=dict(pci={(0, 1): (0x0604, True), (1, 0): (0x00FF, True)})),
    "edk2-probe-key": Case("edk2", program="probe", options="probe=key exit",
                           keys=(("PELKO-PROBE key waiting=1", "x"),), needs_entry=False),
    "edk2-shell-probe": Case("edk2-shell", program="probe",
                             options="probe=report status=80000003", needs_entry=False,
                             dtb=("tree_a",), lasterror=EFI_UNSUPPORTED, probe=dict()),
    "edk2-secure-boot-probe": Case("edk2", program="probe", options="probe=report exit",
                                   secure_boot="signed", needs_entry=False,
                                   probe=dict(secureboot=1, setupmode=0)),
    "edk2-secure-boot-refuses-unsigned": Case(
        "edk2", secure_boot="unsigned", needs_entry=False, console=(BDS_GAVE_UP,),
        until=(BDS_GAVE_UP,), absent=("PELKO-TEST-KERNEL", "EFI stub:")),
    "uboot-probe": Case("uboot", program="probe", options="probe=report", needs_entry=False,
                        devices=("rng",), probe=dict(secureboot=0, rng=1, tcg2=0, gop=0,
                                                      initrdstatus=EFI_NOT_FOUND, mode=SVC)),
    "uboot-probe-from-ram": Case("uboot-ram", program="probe", options="probe=report",
                                 needs_entry=False, probe=dict(mode=SVC)),
    "uboot-probe-bootmgr-initrd": Case("uboot-bootmgr", program="probe",
                                       options="probe=report", initrd=7000, needs_entry=False,
                                       probe=dict(initrd=True)),
    "uboot-probe-hyp": Case("uboot", machine="virt-hyp", program="probe",
                            options="probe=report", tpm=True, needs_entry=False,
                            probe=dict(mode=HYP, tcg2=1, rng=1)),
    "raspi0-probe": Case("raspi", machine="raspi0", program="probe", options="probe=report",
                         needs_entry=False, probe=dict(mode=SVC, gop=1)),
    "raspi1ap-probe": Case("raspi", machine="raspi1ap", program="probe",
                           options="probe=report", needs_entry=False, probe=dict(mode=SVC)),

    # EDK2 starting the image from QEMU's -kernel.
    "edk2-kernel": Case("edk2", options="console=ttyAMA0 pelko.case=edk2", initrd=65536,
                        report=dict(), console=(BOOTING, FIRMWARE_TREE, INITRD_LOADED)),
    "edk2-kernel-no-initrd": Case("edk2", options="pelko.case=no-initrd", report=dict(),
                                  absent=(INITRD_LOADED,)),
    "edk2-kernel-no-options": Case("edk2", report=dict()),
    "edk2-kernel-long-options": Case("edk2", options=LONG_OPTIONS, report=dict(),
                                     console=("EFI stub: ERROR: Command line is too long: "
                                              "truncated to ",)),
    # The firmware offers the initrd, "noinitrd" keeps it from /chosen.
    "edk2-kernel-noinitrd": Case("edk2", options="noinitrd", initrd=4096,
                                 report=dict(initrd=None), absent=(INITRD_LOADED,)),
    "edk2-kernel-large": Case("edk2", program="image-large", options="pelko.case=large",
                              report=dict(), timeout=180),
    "edk2-kernel-over-32mib": Case("edk2", program="image-over-32mib", report=dict(),
                                   timeout=180),
    "edk2-kernel-novamap": Case("edk2", options="efi=novamap", report=dict(novamap=True)),
    # The platform check's message comes before the options are parsed: "quiet" cannot
    # hide it.
    "edk2-kernel-quiet": Case("edk2", options="quiet", report=dict(), absent=(BOOTING,),
                              console=(ENTERING_SVC,)),
    "edk2-kernel-debug": Case("edk2", options="efi=debug", report=dict(),
                              console=(BOOTING, "EFI stub: DEBUG: image addr == 0x")),
    "edk2-kernel-rng": Case("edk2", devices=("rng",), report=dict(seed_length=32)),
    "edk2-kernel-tpm": Case("edk2", tpm=True, report=dict(event_log_format=2)),
    "edk2-kernel-ramfb": Case("edk2", devices=("ramfb",),
                              report=dict(framebuffer=ramfb(800, 600))),
    "edk2-kernel-ramfb-mode": Case("edk2", devices=("ramfb",), options="video=efifb:mode=2",
                                   report=dict(framebuffer=ramfb(1024, 768))),
    "edk2-kernel-ramfb-resolution": Case("edk2", devices=("ramfb",),
                                         options="video=efifb:1024x768",
                                         report=dict(framebuffer=ramfb(1024, 768))),
    "edk2-kernel-ramfb-auto": Case("edk2", devices=("ramfb",), options="video=efifb:auto",
                                   report=dict(framebuffer=ramfb(1024, 768))),
    "edk2-kernel-ramfb-list": Case(
        "edk2", devices=("ramfb",), options="video=efifb:list",
        keys=((LIST_PROMPT, "a"),), report=dict(framebuffer=ramfb(800, 600)), within=8,
        console=("Available graphics modes are 0-2", "Mode   1 * : Resolution 800x600-bgr",
                 "Mode   2   : Resolution 1024x768-bgr")),
    "edk2-kernel-ramfb-list-timeout": Case(
        "edk2", devices=("ramfb",), options="video=efifb:list",
        report=dict(framebuffer=ramfb(800, 600)), console=(LIST_PROMPT,), at_least=10,
        timeout=90),
    "edk2-kernel-virtio-gpu": Case("edk2", devices=("virtio-gpu",), report=dict()),
    # The device behind the bridge is a virtio RNG: the seed comes from it.
    "edk2-kernel-pci-dma-off": Case("edk2", devices=("pcie-bridge",),
                                    options="efi=disable_early_pci_dma",
                                    report=dict(pci_bus_master={(0, 1): False}, seed_length=32)),
    "edk2-kernel-pci-dma-on": Case("edk2", devices=("pcie-bridge",),
                                   report=dict(pci_bus_master={(0, 1): True}, seed_length=32)),

    # EDK2's Shell with "dtb=" files on its volume.
    "edk2-shell-dtb": Case("edk2-shell", options="dtb=tree_a.dtb", dtb=("tree_a",),
                           report=dict(tree_id=0xA, compatible=b"pelko,test-tree-a",
                                       kept_chosen={"pelko,from-tree": b"a\0"}),
                           console=(TREE_FROM_FILES,)),
    "edk2-shell-two-dtb": Case("edk2-shell", options="dtb=tree_a.dtb dtb=/tree_b.dtb",
                               dtb=("tree_a", "tree_b"),
                               report=dict(tree_id=0xA, compatible=b"pelko,test-tree-a"),
                               console=(TREE_FROM_FILES,)),
    "edk2-shell-damaged-dtb": Case(
        "edk2-shell", options="dtb=tree_a.dtb", dtb=("damaged:tree_a",),
        lasterror=EFI_LOAD_ERROR,
        console=("EFI stub: ERROR: Device Tree header not valid!",
                 "EFI stub: ERROR: Unable to construct new device tree.",
                 "EFI stub: ERROR: Failed to update FDT and exit boot services")),
    "edk2-shell-truncated-dtb": Case(
        "edk2-shell", options="dtb=tree_a.dtb", dtb=("truncated:tree_a",),
        lasterror=EFI_LOAD_ERROR,
        console=("EFI stub: ERROR: Truncated device tree! foo!",
                 "EFI stub: ERROR: Failed to update FDT and exit boot services")),
    "edk2-shell-missing-dtb": Case(
        "edk2-shell", options="dtb=absent.dtb", lasterror=EFI_NOT_FOUND,
        console=("EFI stub: ERROR: Failed to open file: absent.dtb",
                 "EFI stub: ERROR: Failed to load device tree!")),

    # Secure Boot on EDK2: the signed image boots and ignores "dtb=".
    "edk2-secure-boot": Case("edk2", secure_boot="signed", options="dtb=tree_a.dtb",
                             report=dict(),
                             console=("EFI stub: UEFI Secure Boot is enabled.",
                                      "EFI stub: ERROR: Ignoring DTB from command line.",
                                      FIRMWARE_TREE)),

    # U-Boot's bootefi.
    "uboot-bootefi": Case("uboot", options="console=ttyAMA0 pelko.case=uboot", report=dict(),
                          console=(BOOTING, FIRMWARE_TREE)),
    "uboot-bootmgr-initrd": Case("uboot-bootmgr", options="pelko.case=bootmgr", initrd=32768,
                                 report=dict(), console=(INITRD_LOADED,)),
    "uboot-dtb": Case("uboot", options="dtb=tree_a.dtb", dtb=("tree_a",),
                      report=dict(tree_id=0xA, compatible=b"pelko,test-tree-a"),
                      console=(TREE_FROM_FILES,)),
    # Started from RAM, the image has no volume to read "dtb=" files from: the boot fails.
    "uboot-dtb-without-volume": Case(
        "uboot-ram", options="dtb=tree_a.dtb",
        console=("EFI stub: ERROR: Failed to handle fs_proto",
                 "EFI stub: ERROR: Failed to load device tree!", "## Application failed, r = 3"),
        absent=("PELKO-TEST-KERNEL",)),
    "uboot-hyp": Case("uboot", machine="virt-hyp", options="pelko.case=hyp",
                      report=dict(entry_mode=HYP, kernel_mode=HYP)),
    "uboot-rng": Case("uboot", devices=("rng",), report=dict(seed_length=32)),
    "uboot-tpm": Case("uboot", tpm=True, report=dict(event_log_format=2, seed_length=32)),
    "uboot-novamap": Case("uboot", options="efi=novamap", report=dict(novamap=True)),

    # The LPAE refusal on an ARM1176 under U-Boot: the image refuses, leaves no
    # processor-state table (the probe, started next, lists the tables) and returns.
    "raspi0-lpae-refusal": Case("raspi", machine="raspi0", options="pelko.case=raspi",
                                console=(ENTERING_SVC, UNSUPPORTED_CPU,
                                         "## Application failed, r = 3"),
                                probe=dict(mode=SVC, without_table=PROCESSOR_STATE)),
    "raspi1ap-lpae-refusal": Case("raspi", machine="raspi1ap", options="pelko.case=raspi",
                                  console=(ENTERING_SVC, UNSUPPORTED_CPU,
                                           "## Application failed, r = 3"),
                                  probe=dict(mode=SVC, without_table=PROCESSOR_STATE)),
}
