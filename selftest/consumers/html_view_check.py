"""The HTML view of a run (scripts/report-html.py), checked in headless
Chromium: the page of a real failing run shows the counts and the failure;
a stream whose output is hostile (markup, </pre>, NUL, invalid UTF-8) shows
it all as text and runs no script; no page logs a console message; and a
screenshot of the page is not blank.

    html_view_check.py --suite LIVE_SUITE --tool BRIX_STAND_IN
"""

import argparse
import html.parser
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_log import check, exit_status  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VIEW = os.path.join(ROOT, "scripts", "report-html.py")
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync",
                  "--enable-logging=stderr", "--v=0"]


class Dom(html.parser.HTMLParser):
    """The rendered document: its text per element id, all text, and tags."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []
        self.open_ids = []  # (tag, id) of the open elements
        self.by_id = {}
        self.title = ""
        self.all_text = ""
        self.in_title = False

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        element_id = dict(attrs).get("id")
        self.open_ids.append((tag, element_id))
        if element_id:
            self.by_id.setdefault(element_id, "")
        self.in_title = tag == "title"

    def handle_endtag(self, tag):
        while self.open_ids:
            if self.open_ids.pop()[0] == tag:
                break
        self.in_title = False

    def handle_data(self, data):
        self.all_text += data
        if self.in_title:
            self.title += data
        for _, element_id in self.open_ids:
            if element_id:
                self.by_id[element_id] += data


def chromium(workdir, profile, page, action):
    """Runs headless Chromium on a page; returns (stdout, console lines)."""
    profile_dir = os.path.join(workdir, profile)
    os.mkdir(profile_dir)
    done = subprocess.run(["chromium"] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile_dir]
                          + action + ["file://" + page],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=180, cwd=workdir)
    log = done.stderr.decode("utf-8", errors="replace").splitlines()
    return done.stdout.decode("utf-8", errors="replace"), [l for l in log if ":CONSOLE" in l]


def rendered(workdir, name, page):
    dom_text, console = chromium(workdir, name + "-profile", page, ["--dump-dom"])
    check(f"{name}: no console messages (script errors)", not console, "\n".join(console))
    dom = Dom()
    dom.feed(dom_text)
    check(f"{name}: the page rendered", "summary" in dom.by_id, dom_text[:200])
    check(f"{name}: no script element", "script" not in dom.tags, str(dom.tags))
    return dom


def make_page(workdir, name, events):
    stream = os.path.join(workdir, name + ".jsonl")
    with open(stream, "wb") as out:
        out.write(events)
    page = os.path.join(workdir, name + ".html")
    done = subprocess.run(["/usr/bin/python3", VIEW, stream, "-o", page],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    check(f"{name}: report-html.py status 0", done.returncode == 0, done.stderr.decode(errors="replace"))
    return page


def png_is_not_blank(path):
    """PNG signature, IHDR size, and more than a handful of distinct bytes in
    the image data (a blank page filters down to one or two values)."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return False, "not a PNG"
    width, height = struct.unpack(">II", data[16:24])
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    distinct = len(set(zlib.decompress(idat)))
    return width > 100 and height > 100 and distinct > 16, f"{width}x{height}, {distinct} distinct bytes"


def hostile_stream():
    # One failed case whose message and output try to break out of the page,
    # with a NUL, a CR and raw bytes that are not UTF-8 inside the line.
    return (b'{ "type": "suite", "event": "started", "test_count": 2 }\n'
            b'{ "type": "test", "event": "started", "name": "ok_case" }\n'
            b'{ "type": "test", "name": "ok_case", "event": "ok" }\n'
            b'{ "type": "test", "event": "started", "name": "x</td><script>document.title=1</script>" }\n'
            b'{ "type": "test", "name": "x</td><script>document.title=1</script>", "event": "failed", '
            b'"stdout": "a\\u0000b\\r\\n</pre><script>document.title=2</script>\xff\xfe end\\n", '
            b'"message": "<img src=x onerror=alert(1)>&amp;" }\n'
            b'captured-off output <b>bold?</b>\n'
            b'{ "type": "suite", "event": "failed", "passed": 1, "failed": 1, "ignored": 0, '
            b'"measured": 0, "filtered_out": 12, "exec_time": 0.25 }\n')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--suite", required=True)
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as workdir:
        env = dict(os.environ, BRIX_BINARY=args.tool, BRIX_STAND_IN_FAULT="list-exit-1",
                   LIVE_SUITE_EXPERIMENTAL_BUILD="1", LIVE_SUITE_BACKTRACE="0", TMPDIR=workdir)
        env.pop("LIVE_SUITE_KEEP_SANDBOX", None)
        run = subprocess.run([args.suite, "-X", "experimental", "--format", "json"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        check("failing run: status 101", run.returncode == 101, str(run.returncode))

        page = make_page(workdir, "failing-run", run.stdout)
        dom = rendered(workdir, "failing-run", page)
        summary = dom.by_id.get("summary", "")
        for words in ("test result: FAILED", "13 passed", "1 failed", "0 ignored", "0 filtered out"):
            check(f"failing-run: summary shows {words!r}", words in summary, summary)
        cases = dom.by_id.get("cases", "")
        names = [json.loads(line)["name"] for line in run.stdout.decode().splitlines()
                 if '"event": "started", "name"' in line]
        rows = [name + ("failed" if name == "golden_list_empty" else "ok") for name in names]
        check("failing-run: fourteen cases with their status",
              len(rows) == 14 and all(row in cases for row in rows), cases)
        failures = dom.by_id.get("failures", "")
        expected = ("golden_list_empty",
                    "assertion `left == right` failed: exit code mismatch for list_empty\n"
                    "  left: 1\n right: 0\n")
        for words in expected:
            check(f"failing-run: failures show {words!r}", words in failures, failures)

        shot = os.path.join(workdir, "failing-run.png")
        chromium(workdir, "shot-profile", page, ["--window-size=1100,900", "--screenshot=" + shot])
        ok, detail = png_is_not_blank(shot) if os.path.exists(shot) else (False, "no file")
        check("failing-run: screenshot is a non-blank PNG", ok, detail)

        page = make_page(workdir, "hostile", hostile_stream())
        dom = rendered(workdir, "hostile", page)
        check("hostile: title untouched", dom.title == "live-suite: test result: FAILED", dom.title)
        failures = dom.by_id.get("failures", "")
        for words in ("x</td><script>document.title=1</script>",
                      "<img src=x onerror=alert(1)>&amp;",
                      "a\\x00b\\x0d\n</pre><script>document.title=2</script>\ufffd\ufffd end"):
            check(f"hostile: shown as text {words!r}", words in failures, repr(failures))
        check("hostile: other output shown as text",
              "captured-off output <b>bold?</b>" in dom.by_id.get("stray", ""), repr(dom.by_id))
        check("hostile: counts from the final event",
              "1 passed" in dom.by_id.get("summary", "") and "12 filtered out" in dom.by_id.get("summary", ""),
              dom.by_id.get("summary", ""))

    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
