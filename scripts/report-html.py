#!/usr/bin/python3
"""Turns a live-suite JSON event stream into one self-contained HTML page:
a summary bar, every case with its status and time, and each failure with
its message and captured output. The page has no script and loads nothing.

    LIVE_SUITE_EXPERIMENTAL_BUILD=1 live-suite -X experimental --format json > run.jsonl
    scripts/report-html.py run.jsonl -o run.html      # or: ... | scripts/report-html.py > run.html

Everything the tool printed is shown as text: markup stays visible, control
characters appear as \\xNN, bytes that are not UTF-8 as U+FFFD. Lines that
are not events (what cases print with capture off) are shown at the end.
"""

import argparse
import html
import json
import re
import sys

CONTROL = re.compile(r"[\x00-\x08\x0b-\x1f\x7f]")
SURROGATE = re.compile(r"[\ud800-\udfff]")


def text(value):
    """Any value as escaped HTML text, controls made visible."""
    value = SURROGATE.sub("\ufffd", str(value))
    escaped = html.escape(value, quote=True)
    return CONTROL.sub(lambda m: '<span class="ctl">\\x%02x</span>' % ord(m.group()), escaped)


def seconds(value):
    return "" if value is None else text(value) + " s"


class Run:
    def __init__(self):
        self.test_count = None
        self.seed = None
        self.cases = {}  # name -> dict, in order of first appearance
        self.finish = None
        self.stray = []  # lines that are not events

    def case(self, name):
        return self.cases.setdefault(name, {"name": name, "status": "running", "warned": False})

    def read(self, lines):
        for line in lines:
            stripped = line.rstrip("\r\n")
            try:
                # Seconds stay as written (no float round trip).
                event = json.loads(stripped, parse_float=str)
            except ValueError:
                event = None
            if not isinstance(event, dict):
                if stripped:
                    self.stray.append(stripped)
                continue
            self.take(event)

    def take(self, event):
        kind, what = event.get("type"), event.get("event")
        if kind == "suite":
            if what == "started":
                self.test_count = event.get("test_count")
                self.seed = event.get("shuffle_seed")
            elif what in ("ok", "failed"):
                self.finish = event
            return
        name = event.get("name")
        if not isinstance(name, str):
            return
        case = self.case(name)
        if what == "timeout":
            case["warned"] = True
        elif what in ("ok", "failed", "ignored"):
            case["status"] = what
            for key in ("exec_time", "stdout", "message", "reason"):
                if key in event:
                    case[key] = event[key]

    def counts(self):
        if self.finish:
            return {key: self.finish.get(key, 0)
                    for key in ("passed", "failed", "ignored", "measured", "filtered_out")}
        statuses = [c["status"] for c in self.cases.values()]
        return {"passed": statuses.count("ok"), "failed": statuses.count("failed"),
                "ignored": statuses.count("ignored"), "measured": 0, "filtered_out": None}


STYLE = """
body { font: 14px/1.4 system-ui, sans-serif; margin: 0; color: #1b1b1b; background: #fafafa; }
header { padding: 12px 20px; color: #fff; }
header.ok { background: #1f7a3a; } header.failed { background: #b3261e; }
header.incomplete { background: #8a6d00; }
header h1 { font-size: 18px; margin: 0 0 4px; }
.counts span { margin-right: 18px; white-space: nowrap; }
main { padding: 8px 20px 24px; }
table { border-collapse: collapse; margin: 8px 0 20px; }
th, td { text-align: left; padding: 3px 12px 3px 0; border-bottom: 1px solid #e2e2e2; vertical-align: top; }
td.time { text-align: right; font-variant-numeric: tabular-nums; }
.status-ok { color: #1f7a3a; } .status-failed { color: #b3261e; font-weight: 600; }
.status-ignored, .status-running { color: #8a6d00; }
section.failure { border-left: 4px solid #b3261e; background: #fff; margin: 12px 0; padding: 6px 12px; }
section.failure h3 { margin: 4px 0; font-size: 15px; }
pre { white-space: pre-wrap; overflow-wrap: anywhere; background: #f1f1f1; padding: 8px; margin: 6px 0; }
.ctl { color: #6b3fa0; background: #ece4f6; }
"""


def render(run):
    counts = run.counts()
    incomplete = run.finish is None
    state = "incomplete" if incomplete else ("ok" if run.finish.get("event") == "ok" else "failed")
    title = {"ok": "test result: ok", "failed": "test result: FAILED",
             "incomplete": "run incomplete: no final event"}[state]
    out = ['<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">',
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'\">",
           "<title>live-suite: " + text(title) + "</title>",
           "<style>" + STYLE + "</style></head><body>",
           f'<header class="{state}" id="summary"><h1>{text(title)}</h1><div class="counts">']
    labels = [("passed", "passed"), ("failed", "failed"), ("ignored", "ignored"),
              ("measured", "measured"), ("filtered_out", "filtered out")]
    for key, label in labels:
        if counts.get(key) is not None:
            out.append(f'<span id="count-{key}">{text(counts[key])} {label}</span>')
    if run.test_count is not None:
        out.append(f"<span>{text(run.test_count)} selected</span>")
    if run.finish and "exec_time" in run.finish:
        out.append(f"<span>finished in {seconds(run.finish['exec_time'])}</span>")
    if run.seed is not None:
        out.append(f"<span>shuffle seed {text(run.seed)}</span>")
    out.append("</div></header><main>")

    out.append('<h2>Cases</h2><table id="cases"><thead><tr><th>case</th><th>status</th>'
               "<th>time</th><th>note</th></tr></thead><tbody>")
    for case in run.cases.values():
        status = case["status"]
        notes = []
        if case.get("reason"):
            notes.append(text(case["reason"]))
        if status == "ignored" and case.get("message"):
            notes.append(text(case["message"]))
        if case["warned"]:
            notes.append("ran over 60 seconds")
        out.append(f'<tr><td>{text(case["name"])}</td><td class="status-{status}">'
                   f'{text(status)}</td><td class="time">{seconds(case.get("exec_time"))}</td>'
                   f'<td>{"; ".join(notes)}</td></tr>')
    out.append("</tbody></table>")

    failed = [c for c in run.cases.values() if c["status"] == "failed"]
    out.append(f'<h2>Failures ({len(failed)})</h2><div id="failures">')
    for case in failed:
        out.append(f'<section class="failure"><h3>{text(case["name"])}</h3>')
        if case.get("message"):
            out.append(f'<p>message:</p><pre class="message">{text(case["message"])}</pre>')
        if case.get("reason"):
            out.append(f'<p>reason: {text(case["reason"])}</p>')
        if case.get("stdout"):
            out.append(f'<p>captured output:</p><pre class="output">{text(case["stdout"])}</pre>')
        else:
            out.append("<p>(no captured output)</p>")
        out.append("</section>")
    out.append("</div>")
    shown = [c for c in run.cases.values() if c["status"] != "failed" and c.get("stdout")]
    if shown:
        out.append("<h2>Output of other cases</h2>")
        for case in shown:
            out.append(f'<h3>{text(case["name"])}</h3><pre class="output">{text(case["stdout"])}</pre>')
    if run.stray:
        out.append('<h2>Other output</h2><pre id="stray">' + text("\n".join(run.stray)) + "</pre>")
    out.append("</main></body></html>\n")
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(description="HTML view of a live-suite JSON event stream")
    parser.add_argument("events", nargs="?", help="the event stream (default: standard input)")
    parser.add_argument("-o", "--output", help="the page to write (default: standard output)")
    args = parser.parse_args()
    try:
        if args.events:
            with open(args.events, "rb") as source:
                data = source.read()
        else:
            data = sys.stdin.buffer.read()
    except OSError as error:
        print(f"report-html: cannot read {args.events}: {error.strerror}", file=sys.stderr)
        return 1
    run = Run()
    run.read(data.decode("utf-8", errors="replace").split("\n"))
    page = render(run).encode("utf-8")
    try:
        if args.output:
            with open(args.output, "wb") as target:
                target.write(page)
        else:
            sys.stdout.buffer.write(page)
            sys.stdout.buffer.flush()
    except OSError as error:
        print(f"report-html: cannot write {args.output or 'standard output'}: {error.strerror}",
              file=sys.stderr)
        return 1
    if run.finish is None and not run.cases:
        print("report-html: no live-suite events in the input", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
