"""What the image checks read from binutils over objects, archives and linked files: the
disassembly line by line with the function each line stands in, the relocations in it, and
each object's build attributes; and how a check reports its faults.

The checks of the directories below import it as code_listing, after
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
"""
import collections
import re
import subprocess

# The condition suffixes of A32 mnemonics.
CONDITIONS = "eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al"

FUNCTION = re.compile(r"^([0-9a-f]+) <([^>]+)>:$")
RELOCATION = re.compile(r"^\s+([0-9a-f]+):\s+(R_ARM_\w+)\s+(\S+)")
INSTRUCTION = re.compile(r"^\s+([0-9a-f]+):\s+(\S+)\s*(.*)$")
# With the raw encoding shown, the word stands between the address and the mnemonic.
RAW_INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+(\S+)\s*(.*)$")

# An instruction: its address, the function it stands in ("?" before the first), mnemonic,
# operands as objdump prints them, and the whole line without its outer white space.
Instruction = collections.namedtuple("Instruction", "address function mnemonic operands text")
# A relocation objdump -r prints below the instruction it applies to, and its symbol.
Relocation = collections.namedtuple("Relocation", "address function type symbol")


def tool_output(tool, *arguments):
    """What a binutils tool prints; a tool that fails stops the check."""
    return subprocess.run([tool, *arguments], check=True, capture_output=True,
                          text=True).stdout


def disassembly(objdump, path, raw=False, relocations=False):
    """The instructions of objdump -d over path, in order, with (relocations) the relocations
    among them. raw: objdump shows each instruction's word (A32 code only then)."""
    arguments = ["-dr" if relocations else "-d"]
    if not raw:
        arguments.append("--no-show-raw-insn")
    function = "?"
    for line in tool_output(objdump, *arguments, path).splitlines():
        m = FUNCTION.match(line)
        if m:
            function = m.group(2)
            continue
        if relocations:
            m = RELOCATION.match(line)
            if m:
                yield Relocation(int(m.group(1), 16), function, m.group(2), m.group(3))
                continue
        m = (RAW_INSTRUCTION if raw else INSTRUCTION).match(line)
        if m:
            yield Instruction(int(m.group(1), 16), function, m.group(2), m.group(3),
                              line.strip())


def build_attributes(readelf, path):
    """Each object's build attributes (readelf -A) as (object name, {tag: value}) pairs, in
    the order of path; a lone object is named path and listed only when it has attributes."""
    found, current = [], None
    for line in tool_output(readelf, "-A", path).splitlines():
        m = re.match(r"^File: (.+)$", line)
        if m:
            current = (m.group(1), {})
            found.append(current)
            continue
        m = re.match(r"^\s*(Tag_\w+): (.*)$", line)
        if m:
            if current is None:
                current = (path, {})
                found.append(current)
            current[1][m.group(1)] = m.group(2).strip()
    return found


def without_condition(mnemonic):
    """The mnemonic without a condition suffix."""
    return re.sub(rf"({CONDITIONS})$", "", mnemonic)


def no_code_fault(count, paths):
    """The fault of a check that found no instruction to check, or none."""
    return ["no code found in " + ", ".join(paths)] if count == 0 else []


def report(faults, summary, prefix=""):
    """Prints each fault (after prefix) and then the summary; the check's exit status."""
    for f in faults:
        print(prefix + f)
    print(summary)
    return 1 if faults else 0
