"""The suite's cases as the built live-suite lists them (`--list`): where the
Python checks take the case names, and so their count, from."""

import os
import re
import subprocess

SPECIFIED_CASES_HEADER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                      "specified_cases.h")


def listed_cases(command):
    """The names that `command` (what starts live-suite, an emulator first
    where there is one) lists, in registry order."""
    listing = subprocess.run(list(command) + ["--list"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=600)
    if listing.returncode != 0:
        raise SystemExit(f"{command} --list: exit status {listing.returncode}\n"
                         + listing.stderr.decode(errors="replace"))
    names = [line[:-len(": test")] for line in listing.stdout.decode(errors="replace").splitlines()
             if line.endswith(": test")]
    if not names:
        raise SystemExit(f"{command} --list names no case")
    return names


def specified_cases():
    """The fourteen specified cases, as selftest/specified_cases.h lists them."""
    with open(SPECIFIED_CASES_HEADER, encoding="utf-8") as f:
        table = re.search(r"case_names = \{(.*?)\};", f.read(), re.S)
    names = re.findall(r'"([^"]+)"', table.group(1)) if table else []
    if len(names) != 14:
        raise SystemExit(f"{SPECIFIED_CASES_HEADER}: expected 14 case names, read {names}")
    return names


def specified_selection():
    """The arguments that run the specified cases alone (`--exact` and each
    name): for a run whose stand-in fault aims at one of them, so that a case
    the suite adds that meets the same fault cannot change what is checked."""
    return ["--exact"] + specified_cases()
