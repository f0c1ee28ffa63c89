#!/usr/bin/env python3
"""Reads what one `bazel test //:live_suite` left and checks its shards.

    check_shards.py CASES TESTLOGS SHARDS BAZEL_OUTPUT BAZEL_STATUS [FAILING_CASE]

CASES is what `live-suite --list` printed, TESTLOGS the target's directory in
bazel-testlogs, BAZEL_OUTPUT and BAZEL_STATUS what `bazel test` printed and
its exit status. Without FAILING_CASE every shard must have passed; with it,
exactly the shard that ran that case must have failed, on that case alone.

Checked: each shard's test.xml is the suite's own JUnit document (not the one
Bazel writes for a test that leaves none), and Bazel counted the cases in
them; the shards' cases are disjoint and together the listed cases; each
shard made its shard status file (test.shard), and its log says that the
premature-exit file was there while its cases ran and gone after, and that
the cases' homes were below TEST_TMPDIR. Prints the shard of each case.
Ends with 0 when everything holds, else 1 with a line for each fault.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

# Printed by live_suite_test.sh at the end of a shard.
PREMATURE_EXIT_GONE = "live-suite-bazel: the premature-exit file is there while the cases ran and gone after"
PREMATURE_EXIT_UNUSED = "live-suite-bazel: the premature-exit file is not seen while the cases ran and gone after"
HOMES_BELOW_TEST_TMPDIR = "live-suite-bazel: the cases' homes were below TEST_TMPDIR"


def listed_cases(path):
    with open(path, encoding="utf-8") as listing:
        return [line[: -len(": test")] for line in listing.read().splitlines() if line.endswith(": test")]


def read_shard(directory, faults):
    """The shard's cases in its test.xml, the failed ones and its log's text."""
    cases, failed = [], []
    try:
        document = ElementTree.parse(f"{directory}/test.xml").getroot()
    except (OSError, ElementTree.ParseError) as error:
        faults.append(f"{directory}/test.xml cannot be read as XML: {error}")
        document = None
    if document is not None:
        suites = document.findall("testsuite")
        if document.tag != "testsuites" or len(suites) != 1:
            faults.append(f"{directory}/test.xml is not one <testsuites> holding one <testsuite>")
        for suite in suites:
            if (suite.get("name"), suite.get("package")) != ("test", "test"):
                faults.append(
                    f"{directory}/test.xml is not the suite's JUnit document: its <testsuite> is named "
                    f"'{suite.get('name')}' (Bazel writes its own document when the test leaves none)")
            for case in suite.findall("testcase"):
                cases.append(case.get("name"))
                if case.find("failure") is not None:
                    failed.append(case.get("name"))
            if suite.get("tests") != str(len(suite.findall("testcase"))):
                faults.append(f"{directory}/test.xml: tests=\"{suite.get('tests')}\" but "
                              f"{len(suite.findall('testcase'))} <testcase> elements")
            if suite.get("failures") != str(len(failed)):
                faults.append(f"{directory}/test.xml: failures=\"{suite.get('failures')}\" but "
                              f"{len(failed)} failed <testcase> elements")
    try:
        with open(f"{directory}/test.log", encoding="utf-8", errors="replace") as log:
            text = log.read()
    except OSError as error:
        faults.append(f"{directory}/test.log cannot be read: {error}")
        text = ""
    return cases, failed, text


def main(arguments):
    if len(arguments) not in (5, 6):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    cases_file, testlogs, shards, bazel_output_file, bazel_status = arguments[:5]
    failing_case = arguments[5] if len(arguments) == 6 else None
    shards, bazel_status = int(shards), int(bazel_status)
    faults = []

    listed = listed_cases(cases_file)
    if not listed:
        faults.append(f"live-suite --list named no case ({cases_file})")
    shard_of, failed_shards = {}, set()
    for shard in range(1, shards + 1):
        directory = f"{testlogs}/shard_{shard}_of_{shards}"
        cases, failed, log = read_shard(directory, faults)
        for case in cases:
            if case in shard_of:
                faults.append(f"{case} ran in shard {shard_of[case]} and in shard {shard} of {shards}")
            elif case not in listed:
                faults.append(f"shard {shard} of {shards} ran {case}, which live-suite --list does not name")
            else:
                shard_of[case] = shard
        if failed:
            failed_shards.add(shard)
        expected_failed = [failing_case] if failing_case in cases else []
        if failed != expected_failed:
            faults.append(f"shard {shard} of {shards} failed {failed or 'no case'}, expected "
                          f"{expected_failed or 'no failure'}")
        # Bazel's name for the file in TEST_SHARD_STATUS_FILE.
        if not os.path.exists(f"{directory}/test.shard"):
            faults.append(f"shard {shard} of {shards} did not make its shard status file {directory}/test.shard")
        for expected_line in [PREMATURE_EXIT_GONE, HOMES_BELOW_TEST_TMPDIR] if cases else [PREMATURE_EXIT_UNUSED]:
            if expected_line not in log:
                faults.append(f"{directory}/test.log lacks the line '{expected_line}...'")
        print(f"shard {shard} of {shards}: {len(cases)} cases, {len(failed)} failed")
    for case in listed:
        if case not in shard_of:
            faults.append(f"{case} ran in no shard")

    with open(bazel_output_file, encoding="utf-8", errors="replace") as output:
        bazel_output = output.read()
    bazel_failed = {int(shard) for shard in re.findall(r"^FAIL: //:live_suite \(shard (\d+) of \d+\)",
                                                       bazel_output, re.MULTILINE)}
    # Bazel's own count, from the shards' test.xml (--test_summary=detailed).
    counted = re.search(r"^Test cases: finished with (\d+) passing and (\d+) failing out of (\d+) test cases$",
                        bazel_output, re.MULTILINE)
    expected_count = (len(listed) - (failing_case is not None), int(failing_case is not None), len(listed))
    if not counted or tuple(map(int, counted.groups())) != expected_count:
        faults.append(f"bazel test counted {'no case' if not counted else counted.group(0)!r}; expected "
                      f"{expected_count[0]} passing and {expected_count[1]} failing out of {expected_count[2]}")
    if failing_case is None:
        if bazel_status != 0 or bazel_failed:
            faults.append(f"bazel test ended with status {bazel_status} and failed the shards "
                          f"{sorted(bazel_failed)}, expected status 0 and no failed shard")
    else:
        expected = {shard_of[failing_case]} if failing_case in shard_of else set()
        if not expected:
            faults.append(f"no shard ran {failing_case}, the case the fault aims at")
        # Status 3: the build went well and some test failed.
        if bazel_status != 3 or bazel_failed != expected or failed_shards != expected:
            faults.append(f"bazel test ended with status {bazel_status}, its failed shards {sorted(bazel_failed)}, "
                          f"those with a failed case in test.xml {sorted(failed_shards)}; expected status 3 and "
                          f"only shard {sorted(expected)} of {shards}, the one that ran {failing_case}")

    width = max(map(len, listed), default=0)
    for case in listed:
        shard = shard_of.get(case)
        print(f"  {case:<{width}}  {f'shard {shard} of {shards}' if shard else 'no shard'}"
              f"{'  (failed)' if case == failing_case else ''}")
    for fault in faults:
        print(f"check_shards: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
