"""The boot side's constants as boot/layout.h and boot/arch.h define them, for the models of
the system tests, so that they restate none of them.

Reads the headers' object-like `#define NAME value` lines whose value is a number or an
expression over numbers, U(...) and names defined before; everything else (the
assembly-only register names, function-like macros) is passed over.
"""
import os
import re

BOOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "boot")
HEADERS = ("layout.h", "arch.h")
DEFINE = re.compile(r"^#define\s+([A-Z][A-Z0-9_]*)\s+(.+?)\s*(?:/\*.*)?$")
EXPRESSION = re.compile(r"^[\sA-Za-z0-9_()+\-*|&~<>]+$")


def read(boot=BOOT) -> dict:
    values = {}
    for header in HEADERS:
        with open(os.path.join(boot, header)) as f:
            for line in f:
                m = DEFINE.match(line)
                if not m or not EXPRESSION.match(m.group(2)):
                    continue
                try:
                    value = eval(m.group(2), {"__builtins__": {}, "U": lambda x: x}, values)
                except (NameError, SyntaxError, TypeError):
                    continue
                values[m.group(1)] = value & 0xFFFFFFFF
    return values


CONSTANTS = read()


def __getattr__(name):
    try:
        return CONSTANTS[name]
    except KeyError:
        raise AttributeError(f"boot/layout.h and boot/arch.h define no {name}") from None
