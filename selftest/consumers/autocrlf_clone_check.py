"""A clone made as Git for Windows makes it by default (core.autocrlf=true)
keeps the golden files' bytes: the commit under test is cloned so, its golden
files must equal the committed blobs byte for byte, and the built suite, run
against the stand-in with LIVE_SUITE_PROJECT_ROOT naming the clone, passes
every case. With --windows the same clone is read by the Windows build under
Wine. Outside a Git work tree there is nothing to clone: status 77 (skipped).

    autocrlf_clone_check.py --suite LIVE_SUITE --tool BRIX_STAND_IN [--windows EMULATOR]
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_log import check, exit_status, suite_arguments, windows_path  # noqa: E402
from suite_cases import listed_cases  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GOLDEN = "tests/golden/live"


def git(*arguments, cwd=ROOT):
    return subprocess.run(["git", *arguments], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300)


def main():
    args = suite_arguments()
    if not shutil.which("git"):
        check("git is installed (scripts/setup.sh test installs it)", False, "no git on PATH")
        return exit_status()
    head = git("rev-parse", "--verify", "HEAD")
    if head.returncode != 0:
        print(f"skip  {ROOT} is no Git work tree: {head.stderr.decode(errors='replace').strip()}")
        return 77
    commit = head.stdout.decode().strip()

    with tempfile.TemporaryDirectory() as workdir:
        clone = os.path.join(workdir, "clone")
        made = git("-c", "core.autocrlf=true", "clone", "--quiet", "--no-checkout", "-c", "core.autocrlf=true",
                   ROOT, clone)
        if made.returncode == 0:
            made = git("-c", "core.autocrlf=true", "checkout", "--quiet", "--detach", commit, cwd=clone)
        check("clone with core.autocrlf=true", made.returncode == 0, made.stderr.decode(errors="replace"))
        if made.returncode != 0:
            return exit_status()

        listed = git("ls-tree", "--name-only", commit, GOLDEN + "/")
        names = [os.path.basename(line) for line in listed.stdout.decode().splitlines()]
        changed = []
        for name in names:
            blob = git("cat-file", "blob", f"{commit}:{GOLDEN}/{name}").stdout
            with open(os.path.join(clone, GOLDEN, name), "rb") as f:
                if f.read() != blob:
                    changed.append(name)
        check(f"the clone's {len(names)} golden files are the committed bytes",
              bool(names) and not changed, f"changed: {changed}" if names else "no golden file committed")

        env = dict(os.environ, TMPDIR=workdir)
        for name in ("BRIX_STAND_IN_FAULT", "LIVE_SUITE_KEEP_SANDBOX", "LIVE_SUITE_UPDATE_GOLDEN"):
            env.pop(name, None)
        if args.windows:
            env.update(LIVE_SUITE_PROJECT_ROOT=windows_path(clone), BRIX_BINARY=windows_path(args.tool))
            command = args.windows + [windows_path(os.path.abspath(args.suite))]
        else:
            env.update(LIVE_SUITE_PROJECT_ROOT=clone, BRIX_BINARY=os.path.abspath(args.tool))
            command = [os.path.abspath(args.suite)]
        count = len(listed_cases((args.windows or []) + [os.path.abspath(args.suite)]))
        done = subprocess.run(command, cwd=workdir, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=600)
        out = done.stdout.decode(errors="replace").replace("\r\n", "\n")
        check(f"the suite reading the clone's golden files: {count} passed",
              done.returncode == 0 and f"test result: ok. {count} passed; 0 failed;" in out,
              f"{done.returncode}\n{out}{done.stderr.decode(errors='replace')}")
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
