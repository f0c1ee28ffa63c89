"""Reads live-suite's JUnit documents with junitparser, the parser behind
common CI result publishers, and checks that what it reads is what we wrote:
suite counts, case names and classnames, the failure's type, message and
text, and the captured output (where a failed case's message is), for a passing run, a failing run whose tool
printed hostile bytes, and a filtered run. With retries: a flaky case reads
as passed and one that failed every try as failed, the counts unchanged,
while the flakyFailure and rerunFailure elements junitparser does not know
hold each try's message and output (read with the standard XML parser).

Run with Debian's /usr/bin/python3 (python3-junitparser):
    junit_consumer_check.py --suite LIVE_SUITE --tool BRIX_STAND_IN
Every check is reported; the exit status is 1 when any failed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from junitparser import Failure, JUnitXml, TestSuite

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_log import check, exit_status  # noqa: E402
from suite_cases import listed_cases  # noqa: E402


# What the list-stderr-hostile stand-in prints on stderr, as the captured
# failure report shows it: invalid UTF-8 as U+FFFD (one per maximal bad sequence),
# C0 controls that XML cannot carry as the visible text \xNN, the NUL
# included; CR, LF, "]]>", "<?" and markup come back as themselves.
HOSTILE_AS_READ = (
    "no live agents.\\x01\\x1b[31m]]><?x?>\ufffd\ufffd(\r\n"
    "<script>alert(1)</script></pre>&amp;\"'\\x00tail\n"
)
HOSTILE_MESSAGE = "list_empty stderr should contain 'No live agents.', got: " + HOSTILE_AS_READ
HOSTILE_OUTPUT_HEAD = re.compile(r"thread 'golden_list_empty' failed at tests/live_cases\.cpp:\d+:\d+:\n")
HOSTILE_OUTPUT_TAIL = (
    HOSTILE_MESSAGE
    # The message shows the tool's stderr; the notes add its stdout.
    + "\nnote: the tool's stdout (1 line, 13 bytes):\n  | AGENT\\tSTATUS\\n"
    + "\nnote: run with `LIVE_SUITE_BACKTRACE=1` environment variable to display a backtrace\n"
)


def run_junit(args, suite, tool, workdir, name, arguments, fault="", extra_env=None):
    env = dict(os.environ)
    env.update({
        "BRIX_BINARY": tool,
        "BRIX_STAND_IN_FAULT": fault,
        "LIVE_SUITE_EXPERIMENTAL_BUILD": "1",
        "LIVE_SUITE_BACKTRACE": "0",
        "TMPDIR": workdir,
    })
    env.pop("LIVE_SUITE_KEEP_SANDBOX", None)
    env.update(extra_env or {})
    done = subprocess.run([suite, "-X", "experimental", "--format", "junit"] + arguments,
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    path = os.path.join(workdir, name + ".xml")
    with open(path, "wb") as out:
        out.write(done.stdout)
    return done.returncode, path


def only_suite(path):
    xml = JUnitXml.fromfile(path)
    suites = [xml] if isinstance(xml, TestSuite) else list(xml)
    check(f"{path}: one testsuite", len(suites) == 1, f"{len(suites)} suites")
    return suites[0]


def check_counts(label, suite, tests, failures, skipped=0):
    got = (suite.tests, suite.failures, suite.errors, suite.skipped)
    check(f"{label}: tests/failures/errors/skipped", got == (tests, failures, 0, skipped),
          f"read {got}, wrote {(tests, failures, 0, skipped)}")


def check_cases(label, suite, names, failing=()):
    cases = list(suite)
    check(f"{label}: case names", sorted(c.name for c in cases) == sorted(names),
          f"read {sorted(c.name for c in cases)}")
    check(f"{label}: classnames", all(c.classname == "integration" for c in cases),
          f"read {sorted(set(c.classname for c in cases))}")
    check(f"{label}: times", all(c.time == 0 for c in cases), f"read {[c.time for c in cases]}")
    for case in cases:
        failed = any(isinstance(r, Failure) for r in case.result)
        check(f"{label}: {case.name} {'failed' if case.name in failing else 'passed'}",
              failed == (case.name in failing), f"results {case.result}")
    return {c.name: c for c in cases}


def tries_of(path, name, element):
    """The message and system-out text of each `element` child of case `name`."""
    root = ElementTree.parse(path).getroot()
    for case in root.iter("testcase"):
        if case.get("name") == name:
            return [(e.get("message"), "".join(e.find("system-out").itertext()))
                    for e in case.findall(element)]
    return []


def check_well_formed(label, path):
    """libxml2's reader too, where it is installed (libxml2-utils)."""
    if shutil.which("xmllint"):
        done = subprocess.run(["xmllint", "--noout", path], stderr=subprocess.PIPE)
        check(f"{label}: well-formed (xmllint)", done.returncode == 0, done.stderr.decode(errors="replace"))


def check_retried_runs(args, workdir, all_cases):
    count = os.path.join(workdir, "flaky-count")
    os.mkdir(count)
    flaky_env = {"BRIX_STAND_IN_FLAKY": "list:1", "BRIX_STAND_IN_FLAKY_COUNT": count}
    status, path = run_junit(args, args.suite, args.tool, workdir, "flaky", ["--retries", "2"],
                             extra_env=flaky_env)
    check("flaky run: status 0", status == 0, str(status))
    check_well_formed("flaky run", path)
    suite = only_suite(path)
    check_counts("flaky run", suite, len(all_cases), 0)
    check_cases("flaky run", suite, all_cases)
    tries = tries_of(path, "golden_list_empty", "flakyFailure")
    check("flaky run: one flakyFailure", len(tries) == 1, repr(tries))
    if tries:
        message, out = tries[0]
        wanted = "assertion `left == right` failed: exit code mismatch for list_empty\n  left: 1\n right: 0"
        check("flaky run: flakyFailure message", message == wanted, repr(message))
        check("flaky run: flakyFailure output is the try's failure report",
              out.startswith("thread 'golden_list_empty' failed at ") and wanted in out, repr(out))

    status, path = run_junit(args, args.suite, args.tool, workdir, "hostile-retried", ["--retries", "2"],
                             fault="list-stderr-hostile")
    check("hostile retried run: status 101", status == 101, str(status))
    check_well_formed("hostile retried run", path)
    suite = only_suite(path)
    check_counts("hostile retried run", suite, len(all_cases), 1)
    check_cases("hostile retried run", suite, all_cases, failing={"golden_list_empty"})
    tries = tries_of(path, "golden_list_empty", "rerunFailure")
    check("hostile retried run: two rerunFailure", len(tries) == 2, repr(tries))
    for number, (message, out) in enumerate(tries, start=2):
        check(f"hostile retried run: try {number} message, every byte", message == HOSTILE_MESSAGE,
              f"\n  read  {message!r}\n  wrote {HOSTILE_MESSAGE!r}")
        head = HOSTILE_OUTPUT_HEAD.match(out)
        check(f"hostile retried run: try {number} output, every byte",
              head is not None and out[head.end():] == HOSTILE_OUTPUT_TAIL, repr(out))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--suite", required=True)
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()
    all_cases = listed_cases([args.suite])
    pick_cases = [name for name in all_cases if "pick_spec" in name]  # what the filter selects

    with tempfile.TemporaryDirectory() as workdir:
        status, path = run_junit(args, args.suite, args.tool, workdir, "passing", [])
        check("passing run: status 0", status == 0, str(status))
        suite = only_suite(path)
        check_counts("passing run", suite, len(all_cases), 0)
        check_cases("passing run", suite, all_cases)

        status, path = run_junit(args, args.suite, args.tool, workdir, "filtered", ["pick_spec"])
        check("filtered run: status 0", status == 0, str(status))
        suite = only_suite(path)
        check_counts("filtered run", suite, len(pick_cases), 0)
        check_cases("filtered run", suite, pick_cases)

        status, path = run_junit(args, args.suite, args.tool, workdir, "hostile", [],
                                 fault="list-stderr-hostile")
        check("hostile run: status 101", status == 101, str(status))
        suite = only_suite(path)
        check_counts("hostile run", suite, len(all_cases), 1)
        cases = check_cases("hostile run", suite, all_cases, failing={"golden_list_empty"})
        case = cases.get("golden_list_empty")
        failures = [r for r in case.result if isinstance(r, Failure)] if case else []
        if failures:
            failure = failures[0]
            check("hostile run: failure type", failure.type == "assert", repr(failure.type))
            # A case's own failure carries its message in the captured output
            # only; the element has no message attribute.
            check("hostile run: failure message (none written)", failure.message is None,
                  repr(failure.message))
            check("hostile run: failure text (none written)", not failure.text, repr(failure.text))
            out = case.system_out or ""
            head = HOSTILE_OUTPUT_HEAD.match(out)
            check("hostile run: captured output starts with the failure report line", head is not None,
                  repr(out[:120]))
            tail = out[head.end():] if head else out
            before_nul = HOSTILE_OUTPUT_TAIL[:HOSTILE_OUTPUT_TAIL.index("\\x00")]
            check("hostile run: captured output up to the NUL, CR read back as CR",
                  tail.startswith(before_nul),
                  f"\n  read  {tail[:len(before_nul)]!r}\n  wrote {before_nul!r}")
            check("hostile run: captured output, whole (past the NUL)",
                  tail == HOSTILE_OUTPUT_TAIL,
                  f"\n  read  {tail!r}\n  wrote {HOSTILE_OUTPUT_TAIL!r}")
        for name, other in cases.items():
            if name != "golden_list_empty" and other.system_out:
                check(f"hostile run: {name} has no captured output", False, repr(other.system_out))

        check_retried_runs(args, workdir, all_cases)

    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
