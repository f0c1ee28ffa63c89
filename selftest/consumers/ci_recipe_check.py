"""The README's CI recipes, run as written: scripts/ci-linux.sh (or, with
--windows, scripts/ci-windows.cmd through Wine's cmd) must appear verbatim in
the README, and run in a fresh directory against the stand-in it must show
the human report (with the failure's text) in its output, leave a JUnit
document in live-suite.xml and end with the suite's status: 0 for a clean
run, 101 when a case fails (with the failure in the document).

The README's three-job matrix: its run line, once per value of its matrix
(the cmd recipe with the same --shard on Windows), runs each listed case in
exactly one job, each job's document holds the cases the README's shard
function gives it, and a failing case fails only its own job.

    ci_recipe_check.py --suite LIVE_SUITE --tool BRIX_STAND_IN [--windows EMULATOR]
"""

import os
import re
import subprocess
import sys
import tempfile
import textwrap
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_log import check, exit_status, suite_arguments, windows_path  # noqa: E402
from suite_cases import listed_cases, specified_cases, specified_selection  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    args = suite_arguments()
    args.suite, args.tool = os.path.abspath(args.suite), os.path.abspath(args.tool)

    recipe = os.path.join(ROOT, "scripts", "ci-windows.cmd" if args.windows else "ci-linux.sh")
    with open(recipe, encoding="utf-8", newline="") as f:
        text = f.read().replace("\r\n", "\n")
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    check(f"README shows {os.path.basename(recipe)} verbatim", text in readme)

    # The clean run runs every case; the fault aims at golden_list_empty, so
    # its run takes the specified cases alone (the recipe passes them on).
    counts = {"": len(listed_cases((args.windows or []) + [args.suite])), "list-exit-1": len(specified_cases())}
    summaries = {"": f"test result: ok. {counts['']} passed; 0 failed;",
                 "list-exit-1": f"test result: FAILED. {counts['list-exit-1'] - 1} passed; 1 failed;"}
    for fault, status, failures in (("", 0, "0"), ("list-exit-1", 101, "1")):
        count = counts[fault]
        selection = specified_selection() if fault else []
        label = f"{os.path.basename(recipe)} {'with fault ' + fault if fault else 'clean'}"
        with tempfile.TemporaryDirectory() as workdir:
            env = dict(os.environ, BRIX_STAND_IN_FAULT=fault, TMPDIR=workdir)
            for name in ("LIVE_SUITE_KEEP_SANDBOX", "LIVE_SUITE_EXPERIMENTAL_BUILD"):
                env.pop(name, None)
            if args.windows:
                env.update(LIVE_SUITE=windows_path(args.suite), BRIX_BINARY=windows_path(args.tool))
                command = args.windows + ["cmd", "/c", windows_path(recipe)] + selection
            else:
                env.update(LIVE_SUITE=args.suite, BRIX_BINARY=args.tool)
                command = ["sh", recipe] + selection
            done = subprocess.run(command, cwd=workdir, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=600)
            check(f"{label}: status {status}", done.returncode == status,
                  f"{done.returncode}\n{done.stdout.decode(errors='replace')}"
                  f"{done.stderr.decode(errors='replace')}")
            check(f"{label}: says where the JUnit document is",
                  f"live-suite: status {status}, JUnit in live-suite.xml"
                  in done.stdout.decode(errors="replace"), done.stdout.decode(errors="replace"))
            out = done.stdout.decode(errors="replace")
            check(f"{label}: the job log shows the human report",
                  summaries[fault] in out and ("---- golden_list_empty stdout ----" in out) == bool(fault),
                  out)
            path = os.path.join(workdir, "live-suite.xml")
            try:
                suite = ElementTree.parse(path).getroot().find("testsuite")
                got = (suite.get("tests"), suite.get("failures"))
            except (OSError, ElementTree.ParseError, AttributeError) as error:
                got = str(error)
            check(f"{label}: live-suite.xml holds {count} tests, {failures} failed",
                  got == (str(count), failures), str(got))

    check_matrix(args, recipe, readme, listed_cases((args.windows or []) + [args.suite]))
    return exit_status()


def run_recipe(args, command, workdir, fault):
    env = dict(os.environ, BRIX_STAND_IN_FAULT=fault, TMPDIR=workdir)
    for name in ("LIVE_SUITE_KEEP_SANDBOX", "LIVE_SUITE_EXPERIMENTAL_BUILD", "TEST_TOTAL_SHARDS",
                 "TEST_SHARD_INDEX", "TESTBRIDGE_TEST_ONLY"):
        env.pop(name, None)
    if args.windows:
        env.update(LIVE_SUITE=windows_path(args.suite), BRIX_BINARY=windows_path(args.tool))
    else:
        env.update(LIVE_SUITE=args.suite, BRIX_BINARY=args.tool)
    return subprocess.run(command, cwd=workdir, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)


def failed_under(args, fault):
    """The names of the cases that fail when the stand-in shows `fault`."""
    with tempfile.TemporaryDirectory() as workdir:
        command = (args.windows + [windows_path(args.suite)]) if args.windows else [args.suite]
        done = run_recipe(args, command, workdir, fault)
    return set(re.findall(r"^test (\S+) \.\.\. FAILED", done.stdout.decode(errors="replace").replace("\r\n", "\n"),
                          re.M))


def document_cases(path):
    try:
        suite = ElementTree.parse(path).getroot().find("testsuite")
        return [case.get("name") for case in suite.iter("testcase")]
    except (OSError, ElementTree.ParseError, AttributeError) as error:
        return str(error)


def check_matrix(args, recipe, readme, names):
    yaml = re.search(r"```yaml\n(.*?)```", readme, re.S)
    values = yaml and re.search(r"^ +shard: \[([0-9, ]+)\]$", yaml.group(1), re.M)
    run = yaml and re.search(r"^ +- run: (sh scripts/ci-linux\.sh .*\$\{\{ matrix\.shard \}\}.*)$",
                             yaml.group(1), re.M)
    function = re.search(r"```python\n( *def shard_of\(name, total\):\n.*?)\n *```", readme, re.S)
    check("README shows a matrix whose run line takes the shard, and the shard function",
          bool(values and run and function))
    if not (values and run and function):
        return
    shards = [value.strip() for value in values.group(1).split(",")]
    total = len(shards)
    namespace = {}
    exec(textwrap.dedent(function.group(1)), namespace)  # the README's own text, as written
    shard_of = namespace["shard_of"]
    check(f"the matrix's {total} values are the shards 0 to {total - 1}",
          shards == [str(i) for i in range(total)], str(shards))
    for fault in ("", "list-exit-1"):
        # The cases the fault fails (golden_list_empty, and any case the suite
        # adds that lists an empty home), as the suite itself reports them.
        hit = failed_under(args, fault) if fault else set()
        check(f"fault {fault} fails golden_list_empty", not fault or "golden_list_empty" in hit, str(hit))
        seen = []
        for shard in shards:
            label = f"matrix job {shard}/{total}{' with fault ' + fault if fault else ''}"
            with tempfile.TemporaryDirectory() as workdir:
                if args.windows:
                    command = args.windows + ["cmd", "/c", windows_path(recipe), "--shard", f"{shard}/{total}"]
                else:
                    command = ["sh", "-c", run.group(1).replace("${{ matrix.shard }}", shard)
                               .replace("scripts/ci-linux.sh", recipe, 1)]
                done = run_recipe(args, command, workdir, fault)
                cases = document_cases(os.path.join(workdir, "live-suite.xml"))
            mine = [n for n in names if shard_of(n, total) == int(shard)]
            status = 101 if hit.intersection(mine) else 0
            check(f"{label}: status {status}", done.returncode == status,
                  f"{done.returncode}\n{done.stdout.decode(errors='replace')}{done.stderr.decode(errors='replace')}")
            check(f"{label}: its document holds the cases the README's shard function gives it",
                  isinstance(cases, list) and sorted(cases) == sorted(mine), f"{cases} against {mine}")
            if isinstance(cases, list):
                seen += cases
        check(f"the {total} jobs{' with fault ' + fault if fault else ''} run each listed case exactly once",
              sorted(seen) == sorted(names), str(sorted(seen)))


if __name__ == "__main__":
    sys.exit(main())
