"""The test kernel's report line: finding it in the emulator's output and reading it."""
import re

BANNER = "PELKO-TEST-KERNEL"
_LINE = re.compile(BANNER + r"( [a-z0-9]+=[0-9a-f:,more]*)+")


def find_report(output: str):
    """The report as a dict of its fields (numbers as int, pt as runs), or None."""
    match = _LINE.search(output)
    if not match:
        return None
    fields = {}
    for item in match.group(0).split()[1:]:
        key, _, value = item.partition("=")
        fields[key] = value
    report = {k: int(v, 16) for k, v in fields.items() if k != "pt"}
    runs = []
    for run in fields.get("pt", "").split(","):
        if run == "more":
            runs.append("more")
        elif run:
            first, count, distance = run.split(":")
            runs.append((int(first, 16), int(count, 16), int(distance, 16)))
    report["pt"] = runs
    return report
