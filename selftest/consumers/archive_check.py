"""The release archives as a user gets them: each is unpacked into a folder
whose name has a blank and a non-ASCII letter, with the build tree out of
reach, and run with only BRIX_BINARY set, to the packaged stand-in: every
case passes; a changed golden file beside the suite fails that case alone,
so the suite reads its own golden files. The Windows ZIP runs under Wine in
a prefix of its own whose only drives are C: and the unpacked folder's
parent (Z:, the build machine's /, is removed), and the README's Windows CI
job runs there as written, from the unpacked archive. Natively the
source tree is hidden by an empty file system mounted over it in a mount
namespace of the run's own.

    archive_check.py [--linux ARCHIVE.tar.gz] [--windows ARCHIVE.zip --wine WINE]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_log import check, exit_status  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDER = "Jos\u00e9's brix tests"
CHANGED = "golden_list_empty"


def unpacked(archive, place):
    """The archive's one top directory, unpacked below `place`."""
    os.makedirs(place)
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as packed:
            packed.extractall(place)
            # zipfile keeps no modes; the Linux archive is a tar.
    else:
        with tarfile.open(archive) as packed:
            packed.extractall(place, filter="tar") if hasattr(tarfile, "data_filter") else packed.extractall(place)
    (top,) = os.listdir(place)
    return os.path.join(place, top)


def summary(out):
    return next((line for line in out.splitlines() if line.startswith("test result:")), "no summary")


def change_golden(package):
    with open(os.path.join(package, "tests", "golden", "live", "list_empty.stdout"), "ab") as f:
        f.write(b"changed\n")


def hide_source(command):
    # An empty file system over the source tree, seen by this command alone.
    return ["unshare", "--mount", "--map-root-user", "sh", "-c", 'mount -t tmpfs tmpfs "$0" && exec "$@"',
            ROOT] + command


def runs(label, command, env, cwd, want_failed):
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=600)
    out = done.stdout.decode(errors="replace").replace("\r\n", "\n")
    err = done.stderr.decode(errors="replace")
    line = summary(out)
    if want_failed:
        check(f"{label}: status 101, only {CHANGED} failed",
              done.returncode == 101 and line.startswith("test result: FAILED. ") and " 1 failed;" in line
              and f"test {CHANGED} ... FAILED" in out, f"{done.returncode} {line}\n{out}{err}")
    else:
        check(f"{label}: status 0, every case passed ({line})",
              done.returncode == 0 and line.startswith("test result: ok. ") and " 0 failed;" in line
              and " 0 passed;" not in line, f"{done.returncode} {line}\n{out}{err}")
    return out


def only_tool(tool, workdir, extra=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TMPDIR": workdir, "BRIX_BINARY": tool}
    env.update(extra or {})
    return env


def check_linux(archive, workdir):
    package = unpacked(archive, os.path.join(workdir, "linux", FOLDER))
    suite, tool = os.path.join(package, "live-suite"), os.path.join(package, "brix-stand-in")
    if os.path.realpath(workdir).startswith(os.path.realpath(ROOT) + os.sep):
        check("the archive is unpacked outside the source tree", False, workdir)
        return
    probe = subprocess.run(hide_source(["true"]), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check("the source tree can be hidden (unshare --mount)", probe.returncode == 0,
          probe.stdout.decode(errors="replace"))
    if probe.returncode != 0:
        return
    env = only_tool(tool, workdir)
    runs(f"Linux archive in '{FOLDER}', source tree hidden, only BRIX_BINARY", hide_source([suite]), env,
         package, False)
    change_golden(package)
    runs("Linux archive with a changed golden file beside it", hide_source([suite]), env, package, True)


def wine_path(drive, path, base):
    return drive + ":\\" + os.path.relpath(path, base).replace("/", "\\")


def check_windows(archive, wine, workdir):
    base = os.path.join(workdir, "windows")
    package = unpacked(archive, os.path.join(base, FOLDER))
    prefix = os.path.join(workdir, "wineprefix")
    wineserver = shutil.which("wineserver") or os.path.join(os.path.dirname(wine[0]), "wineserver")
    # Wine turns the command line's bytes into text by the locale: UTF-8, as
    # the folder's name is written.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "WINEPREFIX": prefix, "WINEDEBUG": "-all",
           "HOME": os.environ.get("HOME", workdir), "LC_ALL": "C.UTF-8"}
    boot = subprocess.run(wine + ["wineboot", "-i"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=600)
    subprocess.run([wineserver, "-w"], env=env, timeout=600)
    devices = os.path.join(prefix, "dosdevices")
    check("a Wine prefix of its own", boot.returncode == 0 and os.path.isdir(devices),
          boot.stdout.decode(errors="replace"))
    if not os.path.isdir(devices):
        return
    # No way back to the build machine's files: Z: goes, D: is the folder above the package.
    for name in os.listdir(devices):
        if name != "c:" and len(name) == 2 and name.endswith(":"):
            os.remove(os.path.join(devices, name))
    os.symlink(base, os.path.join(devices, "d:"))
    try:
        suite = wine_path("D", os.path.join(package, "live-suite.exe"), base)
        tool = wine_path("D", os.path.join(package, "brix-stand-in.exe"), base)
        run_env = dict(env, BRIX_BINARY=tool)
        listing = subprocess.run(wine + [suite, "--list"], env=run_env, cwd=package, stdout=subprocess.PIPE,
                                 timeout=600)
        count = listing.stdout.decode(errors="replace").count(": test")
        out = runs(f"Windows archive in D:\\{FOLDER} under Wine, no Z: drive, only BRIX_BINARY",
                   wine + [suite], run_env, package, False)
        check(f"Windows archive: the run counts the {count} listed cases",
              count > 0 and f"test result: ok. {count} passed;" in out, f"{count}\n{out}")

        # The README's Windows job: the ZIP unpacked in the job's folder, then its
        # last run: line as written; the recipe's default suite is the one beside it.
        job = os.path.join(base, "job")
        name, line = readme_windows_job()
        check("the README's Windows job unpacks this archive by its name", name == os.path.basename(archive),
              f"{name} against {os.path.basename(archive)}")
        unpacked(archive, job)
        done = subprocess.run(wine + ["cmd", "/c", line], env=run_env, cwd=job, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=600)
        text = done.stdout.decode(errors="replace")
        try:
            tests = ElementTree.parse(os.path.join(job, "live-suite.xml")).getroot().find("testsuite").get("tests")
        except (OSError, ElementTree.ParseError, AttributeError) as error:
            tests = str(error)
        check(f"the README's Windows job ({line}) from the unpacked archive: status 0, the JUnit document "
              "with every case",
              done.returncode == 0 and "live-suite: status 0, JUnit in live-suite.xml" in text
              and tests == str(count), f"{done.returncode} tests={tests}\n{text}{done.stderr.decode(errors='replace')}")

        change_golden(package)
        runs("Windows archive with a changed golden file beside it", wine + [suite], run_env, package, True)
    finally:
        subprocess.run([wineserver, "-k"], env=env, timeout=600)


def readme_windows_job():
    """The ZIP that the README's two-job example unpacks, and the Windows job's last run: line."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    job = re.search(r"```yaml\njobs:\n  package:\n.*?```", readme, re.S)
    unpack = job and re.search(r"^      - run: tar -xf (\S+)$", job.group(0), re.M)
    runs = job and re.findall(r"^      - run: (.+)$", job.group(0).split("windows-latest")[-1], re.M)
    return (unpack.group(1) if unpack else None), (runs[-1] if runs else "no run line")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux")
    parser.add_argument("--windows")
    parser.add_argument("--wine", nargs="+")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="live-suite-archive-") as workdir:
        if args.linux:
            check_linux(os.path.abspath(args.linux), workdir)
        if args.windows:
            check_windows(os.path.abspath(args.windows), args.wine or ["wine"], workdir)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
