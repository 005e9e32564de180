"""Watching a boot that must end in the fatal halt, which writes nothing anywhere: QEMU runs
with its monitor on a socket, and the probe reads the program counter through it ("info
registers") until the PC stays inside halt_with_message, or QEMU ends, or time runs out.
"""
import os
import re
import socket
import subprocess
import tempfile
import time

PROMPT = b"(qemu) "


class Monitor:
    def __init__(self, path: str, deadline: float):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        while True:
            try:
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.settimeout(5)
        self._until_prompt()

    def _until_prompt(self) -> str:
        data = b""
        while not data.endswith(PROMPT):
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the monitor closed")
            data += chunk
        return data.decode(errors="replace")

    def command(self, text: str) -> str:
        self.sock.sendall(text.encode() + b"\n")
        return self._until_prompt()

    def pc(self) -> int:
        m = re.search(r"R15=([0-9a-f]{8})", self.command("info registers"))
        if not m:
            raise ConnectionError("no R15 in the monitor's register dump")
        return int(m.group(1), 16)

    def words(self, address: int, count: int) -> list:
        out = self.command(f"xp /{count}wx {address:#x}")
        return [int(w, 16) for w in re.findall(r"0x([0-9a-f]{8})(?!:)", out.split("\n", 1)[1])]

    def close(self):
        self.sock.close()


def symbol_range(nm: str, elf: str, name: str) -> tuple:
    """[start, end) of a sized symbol of the image ELF, as link-time offsets."""
    out = subprocess.run([nm, "-S", elf], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[3] == name:
            start = int(parts[0], 16)
            return start, start + int(parts[1], 16)
    raise SystemExit(f"{elf} has no sized symbol {name}")


def run_until_halt(qemu_args: list, halt: tuple, timeout: float, watch=None):
    """Runs QEMU; returns (halted, detail). halted is True once two readings of the PC, a
    tenth of a second apart, lie in [halt[0], halt[1]); watch(monitor) is then asked for
    anything wrong besides (a text, or None). Otherwise detail says what happened."""
    with tempfile.TemporaryDirectory(prefix="halt-probe.") as work:
        path = os.path.join(work, "monitor")
        args = [*qemu_args, "-monitor", f"unix:{path},server=on,wait=off"]
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        deadline = time.monotonic() + timeout
        monitor = None
        try:
            monitor = Monitor(path, deadline)
            inside, pc = 0, None
            while time.monotonic() < deadline and proc.poll() is None:
                pc = monitor.pc()
                inside = inside + 1 if halt[0] <= pc < halt[1] else 0
                if inside == 2:
                    return True, watch(monitor) if watch else None
                time.sleep(0.1)
            if proc.poll() is not None:
                return False, "QEMU ended instead of halting:\n" + proc.stdout.read().decode(
                    errors="replace")
            return False, f"no halt within {timeout} s; the PC was last at {pc:#x}"
        except (ConnectionError, OSError) as e:
            if proc.poll() is not None:
                return False, "QEMU ended instead of halting:\n" + proc.stdout.read().decode(
                    errors="replace")
            return False, f"monitor: {e}"
        finally:
            if monitor:
                monitor.close()
            if proc.poll() is None:
                proc.kill()
            proc.wait()
