"""Interrupts as a person at a terminal makes them, through a pseudo-terminal
of a private tmux server: the suite runs four cases of which three hang
(the stand-in's hang-except-list), writing a JUnit file, and is then cut:

- natively, Ctrl+C typed (SIGINT) and the window killed, so the terminal's
  master side goes away (SIGHUP): the run ends by that signal, every case's
  home is removed, the JUnit file is whole with the cut cases failed;
- with --windows, under Wine, Ctrl+C typed: the suite ends with
  STATUS_CONTROL_C_EXIT, which a Linux caller of wine sees as its low byte
  (58), never 0; the homes are removed and the file is whole.

The run is started by a small wrapper that ignores the two signals itself
(the suite gets them with their default action), passes a hang-up on to the
suite as an interactive shell passes it to its jobs (the terminal signals only
the session's leader), and writes the status the suite ended with to a file,
since the window's shell does not outlive it.

    console_interrupt_check.py --suite LIVE_SUITE --tool BRIX_STAND_IN [--windows EMULATOR]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_log import check, exit_status, suite_arguments, windows_path  # noqa: E402

CASES = ["fork_invalid_src_id_rejected", "fork_no_context_exits_1", "golden_list_empty",
         "golden_list_psyches_empty"]
HANGING = 3
WRAPPER = """
import signal, subprocess, sys
def default():
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGHUP, signal.SIG_DFL)
signal.signal(signal.SIGINT, signal.SIG_IGN)
signal.signal(signal.SIGHUP, signal.SIG_IGN)
child = subprocess.Popen(sys.argv[2:], preexec_fn=default)
# As an interactive shell does, a hang-up of the terminal goes on to the job.
signal.signal(signal.SIGHUP, lambda *_: child.send_signal(signal.SIGHUP))
status = child.wait()
with open(sys.argv[1], "w") as f:
    f.write(str(status))
"""


def wait_for(ready, seconds=120):
    until = time.monotonic() + seconds
    while not ready():
        if time.monotonic() > until:
            return False
        time.sleep(0.05)
    return True


def junit_cut(path):
    """(tests, failures, names failed) of the JUnit file, or the reader's error."""
    try:
        suite = ElementTree.parse(path).getroot().find("testsuite")
        failed = sorted(case.get("name") for case in suite.iter("testcase") if case.find("failure") is not None)
        return int(suite.get("tests")), int(suite.get("failures")), failed
    except (OSError, ElementTree.ParseError, AttributeError, TypeError, ValueError) as error:
        return str(error)


def interrupt(args, workdir, label, how, want_status):
    area = os.path.join(workdir, how)
    homes, pids = os.path.join(area, "homes"), os.path.join(area, "pids")
    os.makedirs(homes)
    os.makedirs(pids)
    spelled = windows_path if args.windows else (lambda path: path)
    env = dict(os.environ, BRIX_BINARY=spelled(os.path.abspath(args.tool)),
               BRIX_STAND_IN_PROCESS_FAULT="hang-except-list", BRIX_STAND_IN_PID_DIR=spelled(pids),
               TEST_TMPDIR=spelled(homes), LIVE_SUITE_EXPERIMENTAL_BUILD="1", LIVE_SUITE_JUNIT_FILE="report.xml")
    for name in ("BRIX_STAND_IN_FAULT", "LIVE_SUITE_KEEP_SANDBOX", "LIVE_SUITE_JSON_FILE", "LIVE_SUITE_HTML_FILE",
                 "TMUX"):
        env.pop(name, None)
    suite = (args.windows + [windows_path(os.path.abspath(args.suite))]) if args.windows \
        else [os.path.abspath(args.suite)]
    status_file = os.path.join(area, "status")
    command = [sys.executable, "-c", WRAPPER, status_file] + suite + \
        ["-X", "experimental", "--test-threads", "4", "--exact"] + CASES
    tmux = ["tmux", "-S", os.path.join(workdir, "tmux.socket")]
    # The server takes the environment it is started with; the window's command is one argv.
    subprocess.run(tmux + ["new-session", "-d", "-x", "100", "-y", "30", "-c", area] + command, env=env,
                   check=True)
    try:
        # The one case that does not hang has ended too: the cut leaves it passed.
        pane = lambda: subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, text=True,
                                      errors="replace").stdout
        reached = wait_for(lambda: len(os.listdir(pids)) == HANGING and len(os.listdir(homes)) >= HANGING
                           and "test golden_list_empty ... ok" in pane())
        check(f"{label}: the run reaches its hanging cases", reached, str(os.listdir(pids)))
        if how == "ctrl-c":
            subprocess.run(tmux + ["send-keys", "C-c"], check=True)
        else:
            subprocess.run(tmux + ["kill-window"], check=True)
        ended = wait_for(lambda: os.path.exists(status_file), 60)
        status = open(status_file).read() if ended else "no status (still running)"
        check(f"{label}: the caller sees status {' or '.join(map(str, want_status))}", status in [str(s) for s in want_status], status)
        left = os.listdir(homes)
        check(f"{label}: every case's home is removed", left == [], str(left))
        cut = sorted(name for name in CASES if name != "golden_list_empty")
        got = junit_cut(os.path.join(area, "report.xml"))
        check(f"{label}: the JUnit file is whole, the cases cut short failed", got == (len(CASES), len(cut), cut),
              str(got))
        report = open(os.path.join(area, "report.xml"), errors="replace").read() if got else ""
        print(f"      the cut cases' message: {report.split('failure message=')[1].split(' type=')[0]}"
              if "failure message=" in report else "      no failure message")
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)


def main():
    args = suite_arguments()
    if not shutil.which("tmux"):
        print("skip  tmux is not installed")
        return 77
    with tempfile.TemporaryDirectory() as workdir:
        if args.windows:
            # Wine turns SIGINT from the terminal into Ctrl+C; 0xC000013A reaches Linux as its low byte.
            interrupt(args, workdir, "Ctrl+C under Wine", "ctrl-c", [0xC000013A & 0xFF])
        else:
            interrupt(args, workdir, "Ctrl+C at the terminal (SIGINT)", "ctrl-c", [-2])
            # The terminal is gone for writing too: whichever the suite meets first, the
            # signal or its standard output failing (an output error, 101), the run fails.
            interrupt(args, workdir, "the terminal closed (SIGHUP)", "hang-up", [-1, 101])
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
