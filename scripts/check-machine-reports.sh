#!/usr/bin/env bash
# Checks outputs of the machine-readable reports with readers of their own:
#   NAME.jsonl  the json event stream: every line parses as one JSON object,
#               is laid out and escaped exactly as the writer must lay it out,
#               has its fields in the fixed order, and the counters agree;
#   NAME.xml    the junit document: one physical line, well-formed (xmllint),
#               valid against selftest/data/junit-10.xsd, counters agree; with
#               NAME.xml.expected beside it (a JSON object: case name -> text),
#               the text a reader gets back from each case's captured output,
#               or else from its failure message, equals the expected text.
# Usage: check-machine-reports.sh FILE...
#        check-machine-reports.sh --samples PROGRAM
#   --samples runs "PROGRAM DIR" in a private temporary directory, checks every
#   file it wrote there and removes the directory.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
schema="$root/selftest/data/junit-10.xsd"

die() { echo "check-machine-reports: $*" >&2; exit 1; }

command -v python3 >/dev/null || die "python3 not found"
command -v xmllint >/dev/null || die "xmllint not found (package libxml2-utils)"

read -r -d '' json_checker <<'PY' || true
import json, re, sys
from decimal import Decimal

path = sys.argv[1]
failures = []

def fail(where, text):
    failures.append(f"{path}:{where}: {text}")

class Raw(str):
    """A number exactly as written."""

NUMBER = re.compile(r"0|[1-9][0-9]*")
SECONDS = re.compile(r"(0|[1-9][0-9]*)(\.[0-9]*[1-9])?")

def reject_constant(name):
    raise ValueError(f"non-standard constant {name}")

def render(value):
    if isinstance(value, Raw):
        return str(value)
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        # The writer's rule escapes DEL too; the reader's own writer does not.
        return json.dumps(value, ensure_ascii=False).replace("\x7f", "\\u007f")
    raise ValueError(f"unexpected value {value!r}")

DISCOVERED = ["type", "event", "name", "ignore", "ignore_message", "source_path",
              "start_line", "start_col", "end_line", "end_col"]
FINISH = ["type", "event", "passed", "failed", "ignored", "measured", "filtered_out", "exec_time"]
NUMBERS = {"start_line", "start_col", "end_line", "end_col", "tests", "benchmarks", "total",
           "ignored", "test_count", "shuffle_seed", "passed", "failed", "measured",
           "filtered_out"}
TEXTS = {"type", "event", "name", "ignore_message", "source_path", "stdout", "message", "reason"}

def expected_keys(keys, fields):
    kind, event = fields.get("type"), fields.get("event")
    if kind == "suite":
        return {
            "discovery": ["type", "event"],
            "completed": ["type", "event", "tests", "benchmarks", "total", "ignored"],
            "started": ["type", "event", "test_count"] + (["shuffle_seed"] if "shuffle_seed" in fields else []),
            "ok": FINISH,
            "failed": FINISH,
        }.get(event)
    if kind not in ("test", "benchmark"):
        return None
    if event in ("discovered", "started", "timeout"):
        return {"discovered": DISCOVERED, "started": ["type", "event", "name"],
                "timeout": ["type", "event", "name"]}[event]
    if event not in ("ok", "failed", "ignored"):
        return None
    order = ["type", "name", "event"]
    for optional in ("exec_time", "stdout"):
        if optional in fields:
            order.append(optional)
    if "message" in fields:
        order.append("message")
    elif "reason" in fields:
        order.append("reason")
    return order

try:
    data = open(path, "rb").read().decode("utf-8")
except UnicodeDecodeError as error:
    print(f"{path}: not valid UTF-8: {error}")
    sys.exit(1)
if data and not data.endswith("\n"):
    fail("end", "last line lacks its line break")
lines = data.split("\n")[:-1] if data.endswith("\n") else data.split("\n")
events = []
for number, line in enumerate(lines, 1):
    if "\r" in line:
        fail(number, "carriage return inside a line")
    if not (line.startswith("{ ") and line.endswith(" }")):
        fail(number, "line is not laid out as '{ ... }'")
    try:
        pairs = json.loads(line, object_pairs_hook=lambda p: p, parse_int=Raw,
                           parse_float=Raw, parse_constant=reject_constant)
    except ValueError as error:
        fail(number, f"not JSON: {error}")
        continue
    if not isinstance(pairs, list):
        fail(number, "not a JSON object")
        continue
    keys = [k for k, _ in pairs]
    fields = dict(pairs)
    if len(fields) != len(keys):
        fail(number, f"repeated key in {keys}")
    try:
        again = "{ " + ", ".join(json.dumps(k) + ": " + render(v) for k, v in pairs) + " }"
        if again != line:
            fail(number, f"layout or escaping differs; expected {again!r}")
    except ValueError as error:
        fail(number, str(error))
    want = expected_keys(keys, fields)
    if want is None:
        fail(number, f"unknown event type={fields.get('type')!r} event={fields.get('event')!r}")
    elif keys != want:
        fail(number, f"fields {keys}, expected {want}")
    for key, value in pairs:
        if key in NUMBERS and not (isinstance(value, Raw) and NUMBER.fullmatch(value)):
            fail(number, f"{key} is not an unsigned decimal: {value!r}")
        if key in TEXTS and (not isinstance(value, str) or isinstance(value, Raw)):
            fail(number, f"{key} is not text: {value!r}")
        if key == "ignore" and not isinstance(value, bool):
            fail(number, f"ignore is not a boolean: {value!r}")
        if key == "exec_time":
            if not (isinstance(value, Raw) and SECONDS.fullmatch(value)):
                fail(number, f"exec_time is not plain decimal seconds: {value!r}")
            elif Decimal(repr(float(value))) != Decimal(value):
                fail(number, f"exec_time {value} is not the shortest round-trip form")
    if fields.get("reason", "time limit exceeded") != "time limit exceeded" or (
            "reason" in fields and fields.get("event") != "failed"):
        fail(number, "reason belongs only to a failed case and reads 'time limit exceeded'")
    events.append((number, fields))

def count(**match):
    return sum(1 for _, f in events if all(f.get(k) == v for k, v in match.items()))

if not events:
    fail("start", "no events")
else:
    first, last = events[0][1], events[-1][1]
    if first.get("type") != "suite" or first.get("event") not in ("discovery", "started"):
        fail(events[0][0], "the stream does not open with a suite event")
    if first.get("event") == "discovery":
        if last.get("event") != "completed":
            fail(events[-1][0], "list mode does not end with the completed event")
        else:
            listed = count(event="discovered")
            if int(last["tests"]) != count(type="test", event="discovered"):
                fail(events[-1][0], "tests differs from the discovered test lines")
            if int(last["total"]) != int(last["tests"]) + int(last["benchmarks"]) or int(last["total"]) != listed:
                fail(events[-1][0], "total is not tests plus benchmarks")
            if int(last["ignored"]) != count(event="discovered", ignore=True):
                fail(events[-1][0], "ignored differs from the lines with ignore true")
    else:
        if last.get("type") != "suite" or last.get("event") not in ("ok", "failed"):
            fail(events[-1][0], "run does not end with the suite result")
        else:
            results = [f for _, f in events if f.get("type") == "test" and "event" in f
                       and list(f)[1] == "name"]
            tally = {w: sum(1 for f in results if f["event"] == w) for w in ("ok", "failed", "ignored")}
            if (int(last["passed"]), int(last["failed"]), int(last["ignored"])) != (
                    tally["ok"], tally["failed"], tally["ignored"]):
                fail(events[-1][0], f"counters differ from the result lines {tally}")
            if (last["event"] == "ok") != (tally["failed"] == 0):
                fail(events[-1][0], "suite event word disagrees with the failed count")
            if len(results) > int(first["test_count"]):
                fail(events[0][0], "more results than test_count")
            started = set()
            for number, f in events:
                if f.get("event") == "started" and f.get("type") == "test":
                    started.add(f["name"])
                elif f.get("type") == "test" and f.get("name") not in started:
                    fail(number, f"{f.get('name')!r} reported before it started")

for line in failures:
    print(line)
sys.exit(1 if failures else 0)
PY

read -r -d '' junit_checker <<'PY' || true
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
PY

read -r -d '' round_trip_checker <<'PY' || true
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
PY

# Runs a checker above once per file, each in a fresh namespace, all in one
# interpreter: a python start costs more than most checks.
# Usage: run_checker CHECKER FILE...
run_checker() {
  python3 -c '
import sys
checker = compile(sys.argv[1], "checker", "exec")
status = 0
for path in sys.argv[2:]:
    sys.argv = ["checker", path]
    try:
        exec(checker, {"__name__": "__main__"})
    except SystemExit as done:
        status |= 1 if done.code else 0
sys.exit(status)
' "$@"
}

# The parts of the junit check that python does not do.
check_junit_with_xmllint() {
  local file="$1" status=0
  xmllint --noout "$file" || { echo "$file: not well-formed XML" >&2; return 1; }
  if [[ -f "$schema" ]]; then
    local verdict
    if ! verdict="$(xmllint --noout --schema "$schema" "$file" 2>&1)"; then
      echo "$verdict" >&2
      echo "$file: rejected by $schema" >&2
      status=1
    fi
  else
    echo "$file: skipping the schema check: $schema is missing" >&2
  fi
  if [[ -f "$file.expected" ]]; then
    python3 -c "$round_trip_checker" "$file" "$file.expected" || status=1
  fi
  return "$status"
}

files=()
if [[ "${1:-}" == "--samples" ]]; then
  [[ $# -eq 2 ]] || die "usage: $0 --samples PROGRAM"
  samples_dir="$(mktemp -d)"
  trap 'rm -rf "$samples_dir"' EXIT
  "$2" "$samples_dir" || die "$2 failed"
  shopt -s nullglob
  files=("$samples_dir"/*)
  shopt -u nullglob
  ((${#files[@]})) || die "$2 wrote no files"
else
  (($#)) || die "usage: $0 FILE... | --samples PROGRAM"
  files=("$@")
fi

failed=0 checked=0 json_files=() junit_files=()
for file in "${files[@]}"; do
  case "$file" in
    *.jsonl) json_files+=("$file") ;;
    *.xml) junit_files+=("$file"); check_junit_with_xmllint "$file" || failed=1 ;;
    *.xml.expected) continue ;; # read with its document
    *) echo "$file: neither .jsonl nor .xml" >&2; failed=1; continue ;;
  esac
  checked=$((checked + 1))
done
if ((${#json_files[@]})); then run_checker "$json_checker" "${json_files[@]}" || failed=1; fi
if ((${#junit_files[@]})); then run_checker "$junit_checker" "${junit_files[@]}" || failed=1; fi
if ((failed)); then
  echo "check-machine-reports: FAILED" >&2
  exit 1
fi
echo "check-machine-reports: $checked files ok"
