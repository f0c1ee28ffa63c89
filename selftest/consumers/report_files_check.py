"""The report files (LIVE_SUITE_JUNIT_FILE, LIVE_SUITE_JSON_FILE,
LIVE_SUITE_HTML_FILE) of real runs of the built live-suite:

- one run, four reports: the human report on standard output and the three
  files; the JUnit and JSON files hold the bytes a --format junit / json run
  prints (run times normalised); junitparser and the schema accept the JUnit
  file, every JSON line parses, nothing temporary is left beside them;
- without the variables nothing changes: the same standard output, no file;
- a variable without -X experimental, and files that cannot be written (a
  missing folder; as an unprivileged user a read-only folder and a read-only
  file): status 101, one error line naming the file, no case run;
- --fail-fast: the files are whole and equal the --format output;
- SIGINT and SIGTERM during slow cases (POSIX): the run ends as the signal
  would, every file is whole and names the cases cut short as failed, and
  nothing is left in the temporary directory.

    report_files_check.py --suite LIVE_SUITE --tool BRIX_STAND_IN [--windows EMULATOR...]
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from junitparser import Failure, JUnitXml, TestSuite

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_log import check, exit_status, suite_arguments, windows_path  # noqa: E402
from suite_cases import listed_cases  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCHEMA = os.path.join(ROOT, "selftest", "data", "junit-10.xsd")
FILES = {"LIVE_SUITE_JUNIT_FILE": "report.xml", "LIVE_SUITE_JSON_FILE": "report.jsonl",
         "LIVE_SUITE_HTML_FILE": "report.html"}
GATE_ERROR = ("error: the variable LIVE_SUITE_JUNIT_FILE is only honoured with experimental "
              "options enabled (-X experimental)\n")


class Suite:
    def __init__(self, args):
        self.windows = args.windows
        self.suite, self.tool = os.path.abspath(args.suite), os.path.abspath(args.tool)
        self.sep = "\\" if self.windows else "/"
        self.cases = listed_cases(self.command([]))

    def command(self, arguments):
        if self.windows:
            return self.windows + [self.suite] + arguments
        return [self.suite] + arguments

    def environment(self, workdir, files=None, fault="", extra=None):
        env = dict(os.environ)
        for name in list(FILES) + ["LIVE_SUITE_KEEP_SANDBOX", "BRIX_STAND_IN_PROCESS_FAULT"]:
            env.pop(name, None)
        tmp = os.path.join(workdir, "tmp")
        os.makedirs(tmp, exist_ok=True)
        env.update({"BRIX_BINARY": windows_path(self.tool) if self.windows else self.tool,
                    "BRIX_STAND_IN_FAULT": fault, "LIVE_SUITE_EXPERIMENTAL_BUILD": "1",
                    "LIVE_SUITE_BACKTRACE": "0", "TMPDIR": tmp})
        env.update(files or {})
        env.update(extra or {})
        return env

    def run(self, workdir, arguments, files=None, fault="", cwd=None):
        done = subprocess.run(self.command(arguments), cwd=cwd or workdir,
                              env=self.environment(workdir, files, fault),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        return done


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def normal_times(data):
    """Run times vary between runs; everything else must not."""
    data = re.sub(rb'"exec_time": [0-9.]+', b'"exec_time": T', data or b"")
    return re.sub(rb"finished in [0-9.]+s", b"finished in Ts", data)


def check_junit(label, path, tests, failures, failed=(), message=""):
    lint = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(f"{label}: the JUnit file is valid against the schema", lint.returncode == 0,
          lint.stderr.decode(errors="replace"))
    try:
        xml = JUnitXml.fromfile(path)
    except Exception as error:  # noqa: BLE001 - any reader failure fails the check
        check(f"{label}: junitparser reads the JUnit file", False, str(error))
        return
    suite = xml if isinstance(xml, TestSuite) else list(xml)[0]
    check(f"{label}: JUnit counts", (suite.tests, suite.failures) == (tests, failures),
          str((suite.tests, suite.failures)))
    failing = {case.name: [r for r in case.result if isinstance(r, Failure)] for case in suite}
    failing = {name: results for name, results in failing.items() if results}
    check(f"{label}: JUnit failed cases", sorted(failing) == sorted(failed),
          f"{sorted(failing)} != {sorted(failed)}")
    if message:
        check(f"{label}: JUnit failure messages",
              all(results[0].message == message for results in failing.values()),
              str({name: results[0].message for name, results in failing.items()}))


def json_events(label, path):
    events = []
    for number, line in enumerate((read(path) or b"").split(b"\n")[:-1], 1):
        try:
            events.append(json.loads(line))
        except ValueError as error:
            check(f"{label}: JSON line {number} parses", False, f"{error}: {line!r}")
    check(f"{label}: the JSON file ends with a line break and its final event",
          (read(path) or b"").endswith(b"\n") and events and events[-1].get("type") == "suite"
          and events[-1].get("event") in ("ok", "failed"), repr(events[-1:]))
    return events


def check_html(label, path, title):
    page = (read(path) or b"").decode("utf-8", errors="replace")
    check(f"{label}: the HTML page is whole",
          page.startswith("<!DOCTYPE html>") and page.endswith("</html>\n"), page[-80:])
    check(f"{label}: the HTML page says {title!r}", f"<title>live-suite: {title}</title>" in page,
          page[:400])
    check(f"{label}: the HTML page has no script", "<script" not in page.lower())


def nothing_temporary(label, directory):
    left = [name for name in os.listdir(directory) if ".new-" in name]
    check(f"{label}: no temporary file left beside the reports", not left, str(left))


def one_run_four_reports(suite, workdir):
    label = "one run, four reports"
    fault = "list-stderr-nul"  # a NUL and a byte that is not UTF-8 in the captured output
    run = suite.run(workdir, ["-X", "experimental", "--test-threads", "1"], FILES, fault)
    out = run.stdout.decode(errors="replace")
    check(f"{label}: status 101", run.returncode == 101, f"{run.returncode} {run.stderr!r}")
    check(f"{label}: the human report on standard output",
          f"test result: FAILED. {len(suite.cases) - 1} passed; 1 failed;" in out
          and "---- golden_list_empty stdout ----" in out,
          out)
    junit = suite.run(workdir, ["-X", "experimental", "--test-threads", "1", "--format", "junit"],
                      fault=fault)
    check(f"{label}: the JUnit file holds the bytes of --format junit",
          read(os.path.join(workdir, "report.xml")) == junit.stdout,
          f"{read(os.path.join(workdir, 'report.xml'))!r}\n{junit.stdout!r}")
    stream = suite.run(workdir, ["-X", "experimental", "--test-threads", "1", "--format", "json"],
                       fault=fault)
    check(f"{label}: the JSON file holds the bytes of --format json",
          normal_times(read(os.path.join(workdir, "report.jsonl"))) == normal_times(stream.stdout),
          f"{read(os.path.join(workdir, 'report.jsonl'))!r}\n{stream.stdout!r}")
    check_junit(label, os.path.join(workdir, "report.xml"), len(suite.cases), 1, ["golden_list_empty"])
    events = json_events(label, os.path.join(workdir, "report.jsonl"))
    check(f"{label}: the JSON file has a result for each case",
          len([e for e in events if e.get("type") == "test" and e.get("event") in ("ok", "failed")])
          == len(suite.cases))
    check_html(label, os.path.join(workdir, "report.html"), "test result: FAILED")
    nothing_temporary(label, workdir)

    # The same run without the variables: the same bytes on standard output, no file.
    bare = os.path.join(workdir, "bare")
    os.mkdir(bare)
    plain = suite.run(workdir, ["-X", "experimental", "--test-threads", "1"], fault=fault, cwd=bare)
    check("without the variables: the same standard output",
          normal_times(plain.stdout) == normal_times(run.stdout), f"{plain.stdout!r}\n{run.stdout!r}")
    check("without the variables: no file written", os.listdir(bare) == [], str(os.listdir(bare)))


def refused(suite, workdir):
    label = "a variable without -X experimental"
    run = suite.run(workdir, [], {"LIVE_SUITE_JUNIT_FILE": "gate.xml"})
    check(f"{label}: status 101, one error line, no case run",
          (run.returncode, run.stderr, run.stdout) == (101, GATE_ERROR.encode(), b""),
          f"{run.returncode} {run.stderr!r} {run.stdout!r}")
    check(f"{label}: no file", not os.path.exists(os.path.join(workdir, "gate.xml")))

    label = "a missing folder"
    path = "missing" + suite.sep + "report.xml"
    run = suite.run(workdir, ["-X", "experimental"], {"LIVE_SUITE_JUNIT_FILE": path})
    expected = (f"error: io error when running tests: cannot write report file {path} "
                f"(LIVE_SUITE_JUNIT_FILE): ")
    err = run.stderr.decode(errors="replace")
    check(f"{label}: status 101, the message names the file, no case run",
          run.returncode == 101 and err.startswith(expected) and err.count("\n") == 1
          and run.stdout == b"", f"{run.returncode} {err!r} {run.stdout!r}")


def unprivileged(suite, workdir):
    """A read-only folder and a read-only file, as a user without root's pass."""
    if os.geteuid() == 0:
        if not shutil.which("setpriv"):
            print("skip  unprivileged bad paths: setpriv is missing")
            return
        prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    else:
        prefix = []
    area = os.path.join(workdir, "unprivileged")
    os.mkdir(area)
    os.chmod(area, 0o777)
    locked = os.path.join(area, "locked")
    os.mkdir(locked)
    os.chmod(locked, 0o555)
    open_dir = os.path.join(area, "open")
    os.mkdir(open_dir)
    os.chmod(open_dir, 0o777)
    kept = os.path.join(open_dir, "kept.xml")
    with open(kept, "wb") as f:
        f.write(b"keep me")
    os.chmod(kept, 0o444)
    if os.geteuid() == 0:
        os.chown(kept, 65534, 65534)
    env = suite.environment(area)
    os.chmod(os.path.join(area, "tmp"), 0o777)
    for label, path in (("a read-only folder", os.path.join(locked, "report.xml")),
                        ("a read-only file", kept)):
        env["LIVE_SUITE_JUNIT_FILE"] = path
        run = subprocess.run(prefix + [suite.suite, "-X", "experimental"], cwd=area, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        expected = (f"error: io error when running tests: cannot write report file {path} "
                    "(LIVE_SUITE_JUNIT_FILE): Permission denied (os error 13)\n")
        check(f"{label}, unprivileged: status 101, the message names the file, no case run",
              (run.returncode, run.stderr.decode(errors="replace"), run.stdout) == (101, expected, b""),
              f"{run.returncode} {run.stderr!r} {run.stdout!r}")
    check("a read-only file stays as it was", read(kept) == b"keep me", repr(read(kept)))
    check("nothing written into the read-only folder", os.listdir(locked) == [], str(os.listdir(locked)))


def fail_fast(suite, workdir):
    label = "--fail-fast"
    arguments = ["-X", "experimental", "--fail-fast", "--test-threads", "1"]
    run = suite.run(workdir, arguments, FILES, "list-exit-1")
    check(f"{label}: status 101", run.returncode == 101, str(run.returncode))
    junit = suite.run(workdir, arguments + ["--format", "junit"], fault="list-exit-1")
    check(f"{label}: the JUnit file holds the bytes of --format junit",
          read(os.path.join(workdir, "report.xml")) == junit.stdout)
    # Registry order: the failing case is the fifth.
    check_junit(label, os.path.join(workdir, "report.xml"), len(suite.cases), 1, ["golden_list_empty"])
    events = json_events(label, os.path.join(workdir, "report.jsonl"))
    check(f"{label}: the JSON file stops at the failing case",
          [e.get("name") for e in events if e.get("event") in ("ok", "failed") and "name" in e][-1]
          == "golden_list_empty", str(events[-3:]))
    check_html(label, os.path.join(workdir, "report.html"), "test result: FAILED")
    nothing_temporary(label, workdir)


def wait_for(ready, seconds=60):
    until = time.monotonic() + seconds
    while not ready():
        if time.monotonic() > until:
            return False
        time.sleep(0.01)
    return True


def list_case_reported(area):
    """The JSON file's temporary holds the list case's result."""
    ok = b'"name": "golden_list_empty", "event": "ok"'
    return any(name.startswith(".report.jsonl.new-") and ok in (read(os.path.join(area, name)) or b"")
               for name in os.listdir(area))


def interrupts(suite, workdir):
    for signal_number, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")):
        label = f"{name} during slow cases"
        area = os.path.join(workdir, name)
        os.mkdir(area)
        pids = os.path.join(area, "pids")
        os.mkdir(pids)
        env = suite.environment(area, FILES, extra={"BRIX_STAND_IN_PROCESS_FAULT": "hang-except-list",
                                                    "BRIX_STAND_IN_PID_DIR": pids})
        # The signal's default action is restored for the child, as a shell would leave it.
        # Four cases at once, named exactly (a case added to the suite stays out): the list
        # case passes, the other three hang until the signal.
        cases = ["fork_invalid_src_id_rejected", "fork_no_context_exits_1", "golden_list_empty",
                 "golden_list_psyches_empty"]
        child = subprocess.Popen([suite.suite, "-X", "experimental", "--test-threads", "4", "--exact"] + cases,
                                 cwd=area,
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 restore_signals=True)
        # The signal comes once the three hanging tools have noted their ids and
        # the list case's result is in the JSON file being written, however slow the machine.
        check(f"{label}: the run reaches the point to interrupt it",
              wait_for(lambda: len(os.listdir(pids)) == 3 and list_case_reported(area)))
        child.send_signal(signal_number)
        try:
            status = child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            status = child.wait()
        check(f"{label}: the run ends as the signal would", status == -signal_number, str(status))
        message = f"interrupted: the run was ended by {name} before this case finished"
        cut_short = ["fork_invalid_src_id_rejected", "fork_no_context_exits_1", "golden_list_psyches_empty"]
        check_junit(label, os.path.join(area, "report.xml"), 4, 3, cut_short, message)
        events = json_events(label, os.path.join(area, "report.jsonl"))
        check(f"{label}: the JSON file keeps the finished case's result",
              {"type": "test", "name": "golden_list_empty", "event": "ok"} in events, str(events))
        failed = sorted(e["name"] for e in events if e.get("type") == "test"
                        and e.get("event") == "failed" and e.get("message") == message)
        check(f"{label}: the JSON file names the cases cut short", failed == cut_short, str(failed))
        check_html(label, os.path.join(area, "report.html"), "test result: FAILED")
        html = (read(os.path.join(area, "report.html")) or b"").decode(errors="replace")
        check(f"{label}: the HTML page shows the message", message in html)
        nothing_temporary(label, area)
        check(f"{label}: nothing left in the temporary directory",
              os.listdir(os.path.join(area, "tmp")) == [], str(os.listdir(os.path.join(area, "tmp"))))


def main():
    args = suite_arguments()
    suite = Suite(args)
    for step in (one_run_four_reports, refused, fail_fast):
        with tempfile.TemporaryDirectory() as workdir:
            step(suite, workdir)
    if not suite.windows:
        for step in (unprivileged, interrupts):
            with tempfile.TemporaryDirectory() as workdir:
                os.chmod(workdir, 0o755)
                step(suite, workdir)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
