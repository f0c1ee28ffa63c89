"""Checks one junit document (NAME.xml), given as the first argument: one
physical line and counters that agree. Well-formedness and the schema are
checked by xmllint (scripts/check-machine-reports.sh). Prints one line per
problem; exits 1 when there is one."""

import re, sys
import xml.etree.ElementTree as tree

path = sys.argv[1]
data = open(path, "rb").read()
problems = []
if data.count(b"\n") != 1 or not data.endswith(b"\n"):
    problems.append("the document is not one line followed by one line break")
if not data.startswith(b'<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="'):
    problems.append("the document does not open with the declaration and the suite element")
if not data.endswith(b"<system-out/><system-err/></testsuite></testsuites>\n"):
    problems.append("the document does not end with the closing pieces")
root = tree.fromstring(data)
suites = list(root)
if root.tag != "testsuites" or len(suites) != 1 or suites[0].tag != "testsuite":
    problems.append("expected one testsuite inside testsuites")
else:
    suite = suites[0]
    cases = suite.findall("testcase")
    failed = sum(1 for c in cases if c.find("failure") is not None)
    if int(suite.get("failures")) != failed:
        problems.append(f"failures={suite.get('failures')} but {failed} failed cases")
    if int(suite.get("tests")) < len(cases) + int(suite.get("skipped")):
        problems.append("tests is smaller than the cases written plus skipped")
    for case in cases:
        if not case.get("classname") or not case.get("name"):
            problems.append(f"case without class or name: {case.attrib}")
        time = case.get("time", "")
        if not re.fullmatch(r"(0|[1-9][0-9]*)(\.[0-9]*[1-9])?", time):
            problems.append(f"time {time!r} is not plain decimal seconds")
        failure = case.find("failure")
        if failure is not None and failure.get("type") not in ("assert", "timeout"):
            problems.append(f"failure type {failure.get('type')!r}")
for problem in problems:
    print(f"{path}: {problem}")
sys.exit(1 if problems else 0)
