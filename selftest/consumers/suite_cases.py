"""The suite's cases as the built live-suite lists them (`--list`): where the
Python checks take the case names, and so their count, from."""

import subprocess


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
