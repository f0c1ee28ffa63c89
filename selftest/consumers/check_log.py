"""One line per check ("ok" or "FAIL" and why) for the Python checks of
selftest/, and the exit status they end with; also what the checks of a
built suite share: their arguments and Wine's form of a path."""

import argparse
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


def suite_arguments():
    """--suite LIVE_SUITE --tool BRIX_STAND_IN [--windows EMULATOR...]"""
    parser = argparse.ArgumentParser()
    parser.add_argument("--suite", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--windows", metavar="EMULATOR", nargs="+")
    return parser.parse_args()


def windows_path(path):
    # Wine shows the build machine's / as the drive Z:.
    return "Z:" + path.replace("/", "\\")
