"""Usage: junit_round_trip_check.py NAME.xml NAME.xml.expected
The text an XML reader gets back from each case of a junit document (its
captured output, or else its failure message) equals the text in the
expectations (a JSON object: case name -> text). Prints one line per
problem; exits 1 when there is one."""

import json, sys
import xml.dom.minidom as minidom
import xml.etree.ElementTree as tree

path, expected_path = sys.argv[1], sys.argv[2]
expected = json.load(open(expected_path, encoding="utf-8"))
problems = []

def text_of(case):
    out = case.find("system-out")
    if out is not None:
        return out.text or ""
    failure = case.find("failure")
    return None if failure is None else failure.get("message")

# Two readers: the element tree and the DOM must both give the text back.
cases = {c.get("name"): text_of(c) for c in tree.parse(path).getroot().iter("testcase")}
dom_cases = {}
for case in minidom.parse(path).getElementsByTagName("testcase"):
    outs = case.getElementsByTagName("system-out")
    if outs:
        dom_cases[case.getAttribute("name")] = "".join(n.data for n in outs[0].childNodes)
    else:
        dom_cases[case.getAttribute("name")] = case.getElementsByTagName("failure")[0].getAttribute("message")
for name, want in expected.items():
    for reader, got in (("etree", cases.get(name)), ("minidom", dom_cases.get(name))):
        if got != want:
            problems.append(f"{name} ({reader}): read back {got!r}, written {want!r}")
if set(cases) != set(expected):
    problems.append(f"cases {sorted(set(cases) ^ set(expected))} are not in both the document and the expectations")
for problem in problems:
    print(f"{path}: {problem}")
sys.exit(1 if problems else 0)
