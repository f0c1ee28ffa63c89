"""Checks one json event stream (NAME.jsonl), given as the first argument:
every line parses as one JSON object, is laid out and escaped exactly as
the writer must lay it out, has its fields in the fixed order, and the
counters agree. Prints one line per problem; exits 1 when there is one."""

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
