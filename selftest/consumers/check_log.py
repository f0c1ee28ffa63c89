"""One line per check ("ok" or "FAIL" and why) for the Python checks of
selftest/, and the exit status they end with."""

import sys

_failed = []


def check(label, ok, detail=""):
    print(("ok    " if ok else "FAIL  ") + label + ("" if ok else ": " + detail))
    if not ok:
        _failed.append(label)


def exit_status():
    if _failed:
        print(f"{len(_failed)} check(s) failed", file=sys.stderr)
        return 1
    return 0
