"""The README's CI recipes, run as written: scripts/ci-linux.sh (or, with
--windows, scripts/ci-windows.cmd through Wine's cmd) must appear verbatim in
the README, and run in a fresh directory against the stand-in it must show
the human report (with the failure's text) in its output, leave a JUnit
document in live-suite.xml and end with the suite's status: 0 for a clean
run, 101 when a case fails (with the failure in the document).

    ci_recipe_check.py --suite LIVE_SUITE --tool BRIX_STAND_IN [--windows EMULATOR]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_log import check, exit_status  # noqa: E402
from suite_cases import listed_cases  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def windows_path(path):
    # Wine shows the build machine's / as the drive Z:.
    return "Z:" + path.replace("/", "\\")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--suite", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--windows", metavar="EMULATOR", nargs="+")
    args = parser.parse_args()
    args.suite, args.tool = os.path.abspath(args.suite), os.path.abspath(args.tool)

    recipe = os.path.join(ROOT, "scripts", "ci-windows.cmd" if args.windows else "ci-linux.sh")
    with open(recipe, encoding="utf-8", newline="") as f:
        text = f.read().replace("\r\n", "\n")
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    check(f"README shows {os.path.basename(recipe)} verbatim", text in readme)

    count = len(listed_cases((args.windows or []) + [args.suite]))
    summaries = {"": f"test result: ok. {count} passed; 0 failed;",
                 "list-exit-1": f"test result: FAILED. {count - 1} passed; 1 failed;"}
    for fault, status, failures in (("", 0, "0"), ("list-exit-1", 101, "1")):
        label = f"{os.path.basename(recipe)} {'with fault ' + fault if fault else 'clean'}"
        with tempfile.TemporaryDirectory() as workdir:
            env = dict(os.environ, BRIX_STAND_IN_FAULT=fault, TMPDIR=workdir)
            for name in ("LIVE_SUITE_KEEP_SANDBOX", "LIVE_SUITE_EXPERIMENTAL_BUILD"):
                env.pop(name, None)
            if args.windows:
                env.update(LIVE_SUITE=windows_path(args.suite), BRIX_BINARY=windows_path(args.tool))
                command = args.windows + ["cmd", "/c", windows_path(recipe)]
            else:
                env.update(LIVE_SUITE=args.suite, BRIX_BINARY=args.tool)
                command = ["sh", recipe]
            done = subprocess.run(command, cwd=workdir, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=600)
            check(f"{label}: status {status}", done.returncode == status,
                  f"{done.returncode}\n{done.stdout.decode(errors='replace')}"
                  f"{done.stderr.decode(errors='replace')}")
            check(f"{label}: says where the JUnit document is",
                  f"live-suite: status {status}, JUnit in live-suite.xml"
                  in done.stdout.decode(errors="replace"), done.stdout.decode(errors="replace"))
            out = done.stdout.decode(errors="replace")
            check(f"{label}: the job log shows the human report",
                  summaries[fault] in out and ("---- golden_list_empty stdout ----" in out) == bool(fault),
                  out)
            path = os.path.join(workdir, "live-suite.xml")
            try:
                suite = ElementTree.parse(path).getroot().find("testsuite")
                got = (suite.get("tests"), suite.get("failures"))
            except (OSError, ElementTree.ParseError, AttributeError) as error:
                got = str(error)
            check(f"{label}: live-suite.xml holds {count} tests, {failures} failed",
                  got == (str(count), failures), str(got))

    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
