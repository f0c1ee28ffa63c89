"""The HTML page of a run (LIVE_SUITE_HTML_FILE), checked in headless
Chromium: the page of a real failing run shows the counts, every case with a
readable time and the failure; sample pages (html_page_samples) show hostile
names, messages and output (markup, </pre>, NUL, invalid UTF-8) as text and
run no script, and colour the line diff of difference notes (expected red,
actual green, computed styles read by the browser); no page logs a console
message; and a screenshot of the page is not blank. One browser opens every
page, each in a tab of its own (headless_browser.py).

    html_view_check.py --suite LIVE_SUITE --tool BRIX_STAND_IN --samples HTML_PAGE_SAMPLES
"""

import argparse
import html.parser
import json
import re
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_log import check, exit_status  # noqa: E402
from headless_browser import Browser, BrowserError  # noqa: E402
from suite_cases import listed_cases, specified_cases, specified_selection  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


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


def rendered(browser, name, page):
    """The page opened in a tab of its own: its document as the browser built
    it, checked for console messages and scripts."""
    tab = browser.open("file://" + page)
    dom_text = tab.evaluate("document.documentElement.outerHTML")
    console = tab.console()
    check(f"{name}: no console messages (script errors)", not console, "\n".join(console))
    dom = Dom()
    dom.feed(dom_text)
    check(f"{name}: the page rendered", "summary" in dom.by_id, dom_text[:200])
    check(f"{name}: no script element", "script" not in dom.tags, str(dom.tags))
    return dom, tab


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


TIME = re.compile(r"^(\d{1,3} ms|\d+\.\d\d s)$")

# The computed style of each element a selector finds, read by the browser:
# the page itself may run no script.
STYLES = """(function () {
  var found = [];
  document.querySelectorAll(%s).forEach(function (e) {
    var style = getComputedStyle(e);
    found.push({cls: e.className, id: e.id, text: e.textContent, color: style.color,
                background: style.backgroundColor});
  });
  return found;
})()"""


def computed_styles(tab, selectors):
    return tab.evaluate(STYLES % json.dumps(", ".join(selectors)))


def rgb(text):
    return tuple(int(part) for part in re.findall(r"\d+", text)[:3])


def reddish(text):
    r, g, b = rgb(text)
    return r > 120 and r > 2 * g and r > 2 * b


def greenish(text):
    r, g, b = rgb(text)
    return g > 70 and g > 2 * r and g > 1.5 * b


def check_real_run(args, workdir, browser):
    page = os.path.join(workdir, "failing-run.html")
    env = dict(os.environ, BRIX_BINARY=args.tool, BRIX_STAND_IN_FAULT="list-exit-1",
               LIVE_SUITE_EXPERIMENTAL_BUILD="1", LIVE_SUITE_BACKTRACE="0", TMPDIR=workdir,
               LIVE_SUITE_HTML_FILE=page)
    env.pop("LIVE_SUITE_KEEP_SANDBOX", None)
    # The fault aims at golden_list_empty: the specified cases alone run.
    run = subprocess.run([args.suite, "-X", "experimental", "--report-time"] + specified_selection(), env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    check("failing run: status 101", run.returncode == 101, str(run.returncode))
    dom, tab = rendered(browser, "failing-run", page)
    summary = dom.by_id.get("summary", "")
    count = len(specified_cases())
    filtered = len(listed_cases([args.suite])) - count
    for words in ("test result: FAILED", f"{count - 1} passed", "1 failed", "0 ignored", f"{filtered} filtered out"):
        check(f"failing-run: summary shows {words!r}", words in summary, summary)
    total = dom.by_id.get("total-time", "")
    check("failing-run: the run's time is readable",
          total.startswith("finished in ") and TIME.match(total[len("finished in "):]) is not None, total)
    cases = dom.by_id.get("cases", "")
    names = re.findall(r"^test (\S+) \.\.\. ", run.stdout.decode(errors="replace"), re.M)
    rows = [name + ("failed" if name == "golden_list_empty" else "ok") for name in names]
    check("failing-run: every case with its status",
          len(rows) == count and all(row in cases for row in rows), cases)
    failures = dom.by_id.get("failures", "")
    expected = ("golden_list_empty",
                "assertion `left == right` failed: exit code mismatch for list_empty\n"
                "  left: 1\n right: 0\n")
    for words in expected:
        check(f"failing-run: failures show {words!r}", words in failures, failures)
    times = [style["text"] for style in computed_styles(tab, ["td.time"])]
    check("failing-run: a readable time for every case",
          len(times) == count and all(TIME.match(t) for t in times), str(times))

    shot = os.path.join(workdir, "failing-run.png")
    with open(shot, "wb") as out:
        out.write(tab.screenshot())
    ok, detail = png_is_not_blank(shot)
    check("failing-run: screenshot is a non-blank PNG", ok, detail)
    tab.close()
    check_failure_above_the_fold(browser, page)


# Where a piece of text of the first failure's captured output ends on the
# screen (its bottom edge in CSS pixels), or -1 when it is not there.
TEXT_BOTTOM = """(() => {
  const pre = document.querySelector('#failures section.failure pre.output');
  if (!pre) return -1;
  const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.textContent.indexOf(%s);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + 1);
    return range.getBoundingClientRect().bottom;
  }
  return -1;
})()"""


def check_failure_above_the_fold(browser, page):
    """At 1200x900 the first failure's message and its first notes, the
    tool's streams among them, show without scrolling; the table lists the
    failed case first, linked to its failure."""
    tab = browser.open("file://" + page, width=1200, height=900)
    for piece in ("assertion `left == right` failed", "note: golden file:", "note: the tool's stderr",
                  "note: the tool's stdout"):
        bottom = tab.evaluate(TEXT_BOTTOM % json.dumps(piece))
        check(f"failing-run at 1200x900: {piece!r} shows without scrolling", 0 < bottom <= 900, str(bottom))
    first_row = tab.evaluate("document.querySelector('#cases tbody tr').textContent")
    check("failing-run: the failed case is the table's first row", first_row.startswith("golden_list_emptyfailed"),
          repr(first_row))
    link = tab.evaluate("document.querySelector('#cases tbody tr a').getAttribute('href')")
    target = tab.evaluate("document.getElementById('failure-golden_list_empty') !== null")
    check("failing-run: the row links to its failure", link == "#failure-golden_list_empty" and target,
          repr((link, target)))
    tab.close()


def check_hostile(workdir, browser):
    page = os.path.join(workdir, "hostile.html")
    dom, tab = rendered(browser, "hostile", page)
    tab.close()
    check("hostile: title untouched", dom.title == "live-suite: test result: FAILED", dom.title)
    failures = dom.by_id.get("failures", "")
    for words in ("x</td><script>document.title=1</script>",
                  "<img src=x onerror=alert(1)>&amp;",
                  "a\\x00b\\x0d\n</pre><script>document.title=2</script>\ufffd\ufffd end"):
        check(f"hostile: shown as text {words!r}", words in failures, repr(failures))
    check("hostile: counts from the run",
          "1 passed" in dom.by_id.get("summary", "") and "12 filtered out" in dom.by_id.get("summary", ""),
          dom.by_id.get("summary", ""))


def check_flaky(workdir, browser):
    page = os.path.join(workdir, "flaky.html")
    dom, tab = rendered(browser, "flaky", page)
    styles = computed_styles(tab, ["td.status-flaky"])
    tab.close()
    check("flaky: title untouched", dom.title == "live-suite: test result: FAILED", dom.title)
    check("flaky: the status cell says flaky, not ok", [s["text"] for s in styles] == ["flaky"], str(styles))
    check("flaky: marked apart from ok", styles and not greenish(styles[0]["color"]), str(styles))
    flaky = dom.by_id.get("flaky", "")
    for words in ("golden_list_empty", "passed on try 2", "try 1: failed",
                  "try <b>one</b></pre><script>document.title=3</script>",
                  "first\\x00try\\x0d\n</pre><script>document.title=4</script>\ufffd end"):
        check(f"flaky: the failed try shown as text {words!r}", words in flaky, repr(flaky))
    failures = dom.by_id.get("failures", "")
    for words in ("third try printed", "earlier tries", "try 1: failed", "first failure", "first try printed",
                  "try 2: failed", "second failure", "second try printed"):
        check(f"flaky: the failed case shows {words!r}", words in failures, repr(failures))
    cases = dom.by_id.get("cases", "")
    for words in ("flaky: passed on try 2", "failed all 3 tries"):
        check(f"flaky: the table notes {words!r}", words in cases, repr(cases))


def check_differences(workdir, browser):
    page = os.path.join(workdir, "differences.html")
    dom, tab = rendered(browser, "differences", page)
    output = dom.by_id.get("failures", "")
    check("differences: the notes shown as printed", "note: line diff (- expected, + actual):\n"
          "    AGENT\\tSTATUS\\n\n  - agent-1\\toffline\\n\n  + \\n\n  ... 180 unchanged lines\n"
          "note: run with" in output, repr(output))
    styles = computed_styles(tab, ["pre.output span", "td.time", "#total-time", "pre.output"])
    spans = [s for s in styles if s["cls"].startswith("diff-")]
    by_text = {s["text"]: s for s in spans}
    check("differences: exactly the diff lines are marked",
          sorted(by_text) == sorted(["  - agent-1\\toffline\\n", "  + \\n", "  ... 180 unchanged lines"]),
          str(sorted(by_text)))
    expected_line = by_text.get("  - agent-1\\toffline\\n", {})
    actual_line = by_text.get("  + \\n", {})
    check("differences: the expected line is red", reddish(expected_line.get("color", "0,0,0")),
          str(expected_line))
    check("differences: the actual line is green", greenish(actual_line.get("color", "0,0,0")),
          str(actual_line))
    plain = [s for s in styles if s["cls"] == "output"]
    check("differences: the rest of the output is plain",
          plain and not reddish(plain[0]["color"]) and not greenish(plain[0]["color"]), str(plain))
    times = [s["text"] for s in styles if s["cls"] == "time"]
    check("differences: case times below and above one second", times == ["5.47 s", "667 ms"], str(times))
    total = [s["text"] for s in styles if s["id"] == "total-time"]
    check("differences: the run's time", total == ["finished in 6.14 s"], str(total))
    tab.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--suite", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--samples", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as workdir:
        log = os.path.join(workdir, "browser.log")
        browser = Browser(os.path.join(workdir, "profile"), log)
        try:
            check_real_run(args, workdir, browser)
            done = subprocess.run([args.samples, workdir], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            check("html_page_samples: status 0", done.returncode == 0, done.stderr.decode(errors="replace"))
            check_hostile(workdir, browser)
            check_differences(workdir, browser)
            check_flaky(workdir, browser)
        except BrowserError as error:
            check("the browser answered", False, str(error))
        finally:
            browser.close()
        # The browser's own log, for anything a page logged that its tab missed.
        with open(log, encoding="utf-8", errors="replace") as lines:
            console = [line for line in lines if ":CONSOLE" in line]
        check("no page logged a console message", not console, "".join(console))

    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
