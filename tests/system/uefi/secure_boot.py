"""Secure Boot on EDK2: test keys made with openssl, their signed variables (PK and KEK signed
by PK, db by KEK), written by the probe into a copy of the variable store. The keys and the
enrolled store are kept in a state directory of the build tree, so one test enrols and every
Secure Boot case starts from a copy of its result."""
import os
import re
import shutil
import struct
import subprocess

import firmware

OWNER = "a9e3c6b2-5f1d-4d8e-9c7a-2b4f6e8d0c13"
GLOBAL_VARIABLE = "8be4df61-93ca-11d2-aa0d-00e098032b8c"
IMAGE_SECURITY_DATABASE = "d719b2cb-3d3a-4596-a3bc-dad00e67656f"
# Non-volatile, boot and runtime access, time-based authenticated write.
AUTHENTICATED_ATTRIBUTES = 0x27
# The order the firmware accepts them in: db and KEK while in setup mode, PK last.
VARIABLES = (("db", IMAGE_SECURITY_DATABASE, "KEK"), ("KEK", GLOBAL_VARIABLE, "PK"),
             ("PK", GLOBAL_VARIABLE, "PK"))
ENROLLED_VARS = "vars-enrolled.fd"


def _run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_keys(state: str):
    for name, _, _ in VARIABLES:
        key, cert = os.path.join(state, f"{name}.key"), os.path.join(state, f"{name}.crt")
        der, esl = os.path.join(state, f"{name}.der"), os.path.join(state, f"{name}.esl")
        _run("openssl", "req", "-new", "-x509", "-newkey", "rsa:2048", "-nodes",
             "-subj", f"/CN=Pelko test {name}/", "-days", "3650", "-keyout", key, "-out", cert)
        _run("openssl", "x509", "-in", cert, "-outform", "DER", "-out", der)
        _run("sbsiglist", "--owner", OWNER, "--type", "x509", "--output", esl, der)
    for name, guid, signer in VARIABLES:
        _run("sbvarsign", "--key", os.path.join(state, f"{signer}.key"),
             "--cert", os.path.join(state, f"{signer}.crt"), "--guid", guid,
             "--attr", "NON_VOLATILE,BOOTSERVICE_ACCESS,RUNTIME_ACCESS",
             "--output", os.path.join(state, f"{name}.auth"), name,
             os.path.join(state, f"{name}.esl"))


def bundle(state: str) -> bytes:
    """The probe's enrolment input: per variable its UTF-16 name, vendor, attributes and
    the signed data."""
    out = b""
    for name, guid, _ in VARIABLES:
        with open(os.path.join(state, f"{name}.auth"), "rb") as f:
            data = f.read()
        encoded = (name + "\0").encode("utf-16-le")
        out += struct.pack("<I", len(encoded)) + encoded + firmware.guid_bytes(guid)
        out += struct.pack("<II", AUTHENTICATED_ATTRIBUTES, len(data)) + data
    return out


def enrolled_store(state: str) -> str:
    return os.path.join(state, ENROLLED_VARS)


def sign(state: str, image: str, output: str):
    _run("sbsign", "--key", os.path.join(state, "db.key"), "--cert",
         os.path.join(state, "db.crt"), "--output", output, image)


def enrol(state: str, probe: str, run) -> str:
    """Makes the keys and enrols them with the probe under EDK2, unless the state directory
    already holds the result. `run(args, timeout)` runs QEMU and gives its output."""
    store = enrolled_store(state)
    if os.path.exists(store):
        return "reused the enrolled variable store"
    os.makedirs(state, exist_ok=True)
    make_keys(state)
    work = os.path.join(state, "enrolling")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    keys = os.path.join(work, "keys.bin")
    with open(keys, "wb") as f:
        f.write(bundle(state))
    args = ["qemu-system-arm", *firmware.MACHINES["virt"], *firmware.COMMON,
            *firmware.edk2_flash(work), "-kernel", probe, "-initrd", keys,
            "-append", "probe=enroll exit"]
    output = run(args, 60)
    results = re.findall(r"PELKO-PROBE enroll name=[0-9a-f]+ status=([0-9a-f]+)", output)
    if results != ["00000000"] * len(VARIABLES):
        raise SystemExit("enrolment failed:\n" + output[-3000:])
    os.replace(os.path.join(work, "vars.fd"), store)
    shutil.rmtree(work)
    return output
