"""A suite built on one machine, run on another: the built live-suite is
copied with the golden directory to a folder of its own and the stand-in
placed there as the default tool, then run with LIVE_SUITE_PROJECT_ROOT.
Natively the source tree is hidden (an empty file system mounted over it in
a mount namespace of the run's own), so nothing can come from the root built
in. Checks: every case passed with the variable, the default tool found below it; a
golden file missing from the copy fails with the root and its source in a
note; without the variable the copy's own golden files beside the executable
are read (its own missing file named so), and with those gone too the golden
failures name the built-in root and how to point elsewhere; a relative root, a missing one and a file each end
the run with 101 and their message before any case. With --windows the same
copy runs under Wine, the variable holding its Windows path.

    project_root_check.py --suite LIVE_SUITE --tool BRIX_STAND_IN [--windows EMULATOR]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_log import check, exit_status, suite_arguments, windows_path  # noqa: E402
from suite_cases import listed_cases, specified_cases, specified_selection  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ERROR_START = ("error: the variable LIVE_SUITE_PROJECT_ROOT must name the project directory "
               "(the one that holds tests/golden/live) by an absolute path, ")


def copy_suite(suite, tool, place, windows):
    """The suite (and its debug file, where it has one beside it), the golden
    directory and the stand-in at the tool's default path, below `place`."""
    os.makedirs(os.path.join(place, "target", "debug"))
    for name in (suite, suite + ".debug"):
        if os.path.exists(name):
            shutil.copy2(name, place)
    shutil.copytree(os.path.join(ROOT, "tests", "golden", "live"), os.path.join(place, "tests", "golden", "live"))
    shutil.copy2(tool, os.path.join(place, "target", "debug", "brix.exe" if windows else "brix"))
    return os.path.join(place, os.path.basename(suite))


def hiding_works(workdir):
    try:
        done = subprocess.run(hide_source(["true"]), cwd=workdir, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
    except OSError as error:
        return str(error)
    return None if done.returncode == 0 else done.stdout.decode(errors="replace")


def hide_source(command):
    # An empty file system over the source tree, seen by this command alone.
    return ["unshare", "--mount", "--map-root-user", "sh", "-c", 'mount -t tmpfs tmpfs "$0" && exec "$@"',
            ROOT] + command


def main():
    args = suite_arguments()
    args.suite, args.tool = os.path.abspath(args.suite), os.path.abspath(args.tool)
    windows = bool(args.windows)

    with tempfile.TemporaryDirectory() as workdir:
        moved = os.path.join(workdir, "elsewhere")
        suite = copy_suite(args.suite, args.tool, moved, windows)
        spelled = windows_path if windows else (lambda path: path)
        hide = not windows
        if hide and os.path.realpath(workdir).startswith(os.path.realpath(ROOT) + os.sep):
            print("skip  hiding the source tree: the temporary directory is inside it")
            hide = False
        if hide and (why := hiding_works(workdir)):
            print(f"skip  hiding the source tree (unshare): {why.strip()}")
            hide = False

        def run(root, extra_env=None, arguments=()):
            env = dict(os.environ, TMPDIR=workdir)
            for name in ("BRIX_BINARY", "LIVE_SUITE_PROJECT_ROOT", "LIVE_SUITE_KEEP_SANDBOX",
                         "LIVE_SUITE_UPDATE_GOLDEN", "BRIX_STAND_IN_FAULT"):
                env.pop(name, None)
            env.update(extra_env or {})
            if root is not None:
                env["LIVE_SUITE_PROJECT_ROOT"] = root
            command = ((args.windows + [windows_path(suite)]) if windows else [suite]) + list(arguments)
            if hide:
                command = hide_source(command)
            done = subprocess.run(command, cwd=workdir, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=600)
            return (done.returncode, done.stdout.decode(errors="replace").replace("\r\n", "\n"),
                    done.stderr.decode(errors="replace").replace("\r\n", "\n"))

        cases = listed_cases((args.windows or []) + [args.suite])
        status, out, err = run(spelled(moved))
        check("moved suite with the variable: every case passed, the default tool found below the root",
              status == 0 and f"test result: ok. {len(cases)} passed; 0 failed;" in out, f"{status}\n{out}{err}")

        golden = os.path.join(moved, "tests", "golden", "live")
        os.rename(os.path.join(golden, "list_empty.stdout"), os.path.join(golden, "list_empty.stdout.away"))
        # The file golden_list_empty reads: the specified cases alone run.
        status, out, _ = run(spelled(moved), arguments=specified_selection())
        # The golden directory's own name keeps its forward slashes; the joins use the platform's separator.
        separator = "\\" if windows else "/"
        missing = separator.join((spelled(moved), "tests/golden/live", "list_empty.stdout"))
        check("a golden file missing below the variable's root: the message and a note with the root",
              status == 101 and f"Failed to read {missing}: " in out
              and f"note: golden files are read below the project root {spelled(moved)} "
                  "(from LIVE_SUITE_PROJECT_ROOT)\n" in out
              and "note: to read them elsewhere, set LIVE_SUITE_PROJECT_ROOT to the absolute path of the "
                  "directory that holds tests/golden/live\n" in out
              and f"test result: FAILED. {len(specified_cases()) - 1} passed; 1 failed;" in out, f"{status}\n{out}")
        os.rename(os.path.join(golden, "list_empty.stdout.away"), os.path.join(golden, "list_empty.stdout"))

        # Without the variable the layout beside the executable wins over the
        # built-in root; with the source tree hidden, the built-in root could
        # not serve anyway. Under Wine the built-in root is reachable, so a
        # pass shows the order too.
        tool = {"BRIX_BINARY": spelled(os.path.join(moved, "target", "debug", "brix.exe" if windows else "brix"))}
        status, out, _ = run(None, tool)
        check("without the variable, the golden files beside the executable are read: every case passed",
              status == 0 and f"test result: ok. {len(cases)} passed; 0 failed;" in out, f"{status}\n{out}")
        os.rename(os.path.join(golden, "list_empty.stdout"), os.path.join(golden, "list_empty.stdout.away"))
        status, out, _ = run(None, tool)
        check("a golden file missing beside the executable: the note names that directory and why",
              status == 101 and f"Failed to read {missing}: " in out
              and f"note: golden files are read below the project root {spelled(moved)} (the executable's own "
                  "directory, which holds tests/golden/live; LIVE_SUITE_PROJECT_ROOT is unset)\n" in out
              and f"test result: FAILED. {len(cases) - 1} passed; 1 failed;" in out, f"{status}\n{out}")
        os.rename(os.path.join(golden, "list_empty.stdout.away"), os.path.join(golden, "list_empty.stdout"))

        if hide:
            os.rename(os.path.join(moved, "tests"), os.path.join(moved, "tests.away"))
            status, out, _ = run(None, tool)
            os.rename(os.path.join(moved, "tests.away"), os.path.join(moved, "tests"))
            # Every case that reads a golden file fails, and only those.
            summary = re.search(r"^test result: FAILED\. (\d+) passed; (\d+) failed;", out, re.M)
            failed = int(summary.group(2)) if summary else -1
            check("no variable, no golden files beside the executable, the source tree out of reach: the "
                  "golden cases fail, each with the built-in root and how to point elsewhere",
                  status == 101 and summary is not None and failed > 0
                  and int(summary.group(1)) + failed == len(cases)
                  and out.count(f"Failed to read {ROOT}/tests/golden/live/") == failed
                  and f"Failed to read {ROOT}/tests/golden/live/list_empty.exitcode: " in out
                  and out.count(f"note: golden files are read below the project root {ROOT} (built in when "
                                "the suite was built; LIVE_SUITE_PROJECT_ROOT is unset and the executable's "
                                "directory holds no tests/golden/live)\n") == failed
                  and out.count("note: to read them elsewhere, set LIVE_SUITE_PROJECT_ROOT") == failed,
                  f"{status}\n{out}")

        a_file = os.path.join(workdir, "a-file")
        with open(a_file, "w") as f:
            f.write("not a directory\n")
        nowhere = os.path.join(workdir, "nowhere")
        for label, root, message in (
                ("a relative root", "elsewhere", "not the relative path elsewhere"),
                ("a missing root", spelled(nowhere), f"but nothing is at {spelled(nowhere)}"),
                ("a file as root", spelled(a_file), f"but {spelled(a_file)} is not a directory")):
            status, out, err = run(root)
            check(f"{label}: status 101, its error line, no case run",
                  status == 101 and ERROR_START + message + "\n" in err and "error:" not in err[:err.find(ERROR_START)]
                  and out == "",
                  f"{status}\nstdout: {out}\nstderr: {err}")

    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
