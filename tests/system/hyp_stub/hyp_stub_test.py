#!/usr/bin/env python3
"""The HYP stub's effects in HYP mode, seen by hyp_probe.S on virt with virtualization=on:
hyp_mode_setup installs the stub's vectors, clears HCR, HCPTR, HSTR and HSCTLR, keeps only
HDCR's HPMN field, sets CP15BEN and clears ITD, SED, WXN and UWXN in SCTLR, makes VPIDR and
VMPIDR the real MIDR and MPIDR (so SVC reads the real ones), with a GICv3 system-register
interface sets ICC_HSRE's SRE and Enable and clears ICH_HCR, and keeps every register but
r4 and r7; service 0 sets HVBAR and returns 0 with r1 = the base, service 1 continues in HYP
mode at r1, and an unknown service returns 0x0badca11 with every other register kept.
    hyp_stub_test.py PROBE_BIN PROBE_ELF NM GIC_VERSION
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "boot"))
import layout_constants as L  # noqa: E402

PATTERN = 0x01010101  # rN holds N + 1 times this when a call is made
BAD_HYP_CALL_RESULT = 0x0BADCA11
STRAY_SCTLR = L.SCTLR_ITD | L.SCTLR_SED | L.SCTLR_WXN | L.SCTLR_UWXN


def report(probe, gic):
    args = ["qemu-system-arm", "-M", f"virt,virtualization=on,gic-version={gic}", "-cpu",
            "cortex-a15", "-m", "256", "-nographic", "-monitor", "none", "-nic", "none",
            "-semihosting-config", "enable=on,target=native", "-kernel", probe]
    run = subprocess.run(args, capture_output=True, text=True, timeout=30)
    output = run.stdout + run.stderr
    line = re.search(r"hyp-probe:(.*)", output)
    if run.returncode != 0 or not line:
        raise SystemExit(f"no report from the probe (status {run.returncode}):\n{output}")
    return {k: int(v, 16) for k, v in re.findall(r"(\w+)=([0-9a-f]{8})", line.group(1))}


def symbol(nm, elf, name):
    out = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16)
    raise SystemExit(f"{elf} has no symbol {name}")


def expectations(r, vectors):
    """(what, holds) pairs; the stray values must have stuck, or a check would prove
    nothing."""
    gic = r["id_pfr1"] & L.ID_PFR1_GIC_SYSREGS != 0
    setup_kept = [n for n in (0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12)
                  if r[f"setup_r{n}"] != PATTERN * (n + 1)]
    bad_kept = [n for n in range(1, 13) if r[f"bad_r{n}"] != PATTERN * (n + 1)]
    checks = [
        ("stray values stuck before the setup",
         r["hcr_before"] and r["hcptr_before"] and r["hstr_before"] and
         r["hsctlr_before"] & L.SCTLR_I and r["hdcr_before"] & ~L.HDCR_HPMN_MASK and
         r["sctlr_before"] & STRAY_SCTLR == STRAY_SCTLR and
         not r["sctlr_before"] & L.SCTLR_CP15BEN and r["vpidr_before"] != r["midr"] and
         r["vmpidr_before"] != r["mpidr"]),
        ("HVBAR = hyp_vector_table", r["hvbar"] == vectors),
        ("HCR cleared", r["hcr"] == r["hcr_zero"]),
        ("HCPTR cleared", r["hcptr"] == r["hcptr_zero"]),
        ("HSTR cleared", r["hstr"] == r["hstr_zero"]),
        ("HSCTLR cleared", r["hsctlr"] == r["hsctlr_zero"]),
        ("HDCR keeps only HPMN", r["hdcr"] == r["hdcr_before"] & L.HDCR_HPMN_MASK),
        ("SCTLR: CP15BEN set, ITD, SED, WXN and UWXN clear, the rest kept",
         r["sctlr"] == (r["sctlr_before"] | L.SCTLR_CP15BEN) & ~STRAY_SCTLR),
        ("VPIDR = MIDR", r["vpidr"] == r["midr"]),
        ("VMPIDR = MPIDR", r["vmpidr"] == r["mpidr"]),
        ("SVC reads the real MIDR and MPIDR",
         r["svc_midr"] == r["midr"] and r["svc_mpidr"] == r["mpidr"]),
        (f"hyp_mode_setup keeps every register but r4 and r7 (changed: {setup_kept})",
         not setup_kept),
        ("an unknown service returns 0x0badca11", r["bad_r0"] == BAD_HYP_CALL_RESULT),
        (f"an unknown service keeps r1-r12 (changed: {bad_kept})", not bad_kept),
        ("service 0 returns 0 and the base in r1",
         r["set_r0"] == 0 and r["set_r1"] == r["set_base"]),
        ("service 1 continues in HYP mode", r["jump_mode"] == L.PSR_MODE_HYP),
        ("service 0 made the base HVBAR", r["jump_hvbar"] == r["set_base"]),
    ]
    if gic:
        checks += [
            ("GICv3: stray ICH_HCR stuck", r["ich_hcr_before"] != 0),
            ("GICv3: ICC_HSRE SRE and Enable set",
             r["icc_hsre"] & (L.ICC_HSRE_SRE | L.ICC_HSRE_ENABLE) ==
             L.ICC_HSRE_SRE | L.ICC_HSRE_ENABLE),
            ("GICv3: ICH_HCR cleared", r["ich_hcr"] == 0),
        ]
    return gic, checks


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    probe, elf, nm, gic_version = sys.argv[1:]
    r = report(probe, gic_version)
    gic, checks = expectations(r, symbol(nm, elf, "hyp_vector_table"))
    if gic != (gic_version == "3"):
        print(f"GIC system registers {'present' if gic else 'absent'} with gic-version="
              f"{gic_version}: the machine is not what the case wants")
        return 1
    failed = [what for what, holds in checks if not holds]
    for what, holds in checks:
        print(("ok   " if holds else "FAIL ") + what)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
