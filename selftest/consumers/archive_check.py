"""The release archives as a user gets them: each is unpacked into a folder
whose name has a blank and a non-ASCII letter, with the build tree out of
reach, and run with only BRIX_BINARY set, to the packaged stand-in: every
case passes; a changed golden file beside the suite fails that case alone,
so the suite reads its own golden files. The Windows ZIP runs under Wine in
a prefix of its own whose only drives are C: and the unpacked folder's
parent (Z:, the build machine's /, is removed), and the README's Windows CI
job runs there as written, from the unpacked archive. In both, a new user
adds a case as a file, as the README writes it: the case file of "Adding a
case" saved in the folder's tests/cases, then the README's Windows commands
(under Wine through cmd as written; natively the same lines, the suite in
place of live-suite.exe): the update mode creates its golden files, --list
shows it, and the next run passes it with the rest. Natively the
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
    # Root needs no user namespace for it, and gets none in a chroot (the
    # fresh-machine check); anyone else maps themselves to root in one.
    as_root = hasattr(os, "geteuid") and os.geteuid() == 0
    return ["unshare", "--mount"] + ([] if as_root else ["--map-root-user"]) + \
        ["sh", "-c", 'mount -t tmpfs tmpfs "$0" && exec "$@"', ROOT] + command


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
    hide, hidden = hide_source, "source tree hidden, "
    if probe.returncode != 0:
        # A chroot (the fresh-machine check) has no mount of its own at / to
        # make private; there the release build's lack of a built-in root and
        # the changed golden file below still show which files it reads.
        print("skip  the source tree cannot be hidden here (unshare --mount: "
              f"{probe.stdout.decode(errors='replace').strip()}); the runs below could see it")
        hide, hidden = (lambda command: command), ""
    env = only_tool(tool, workdir)
    out = runs(f"Linux archive in '{FOLDER}', {hidden}only BRIX_BINARY", hide([suite]),
               env, package, False)
    save_case_file("Linux archive", package)
    outputs = []
    for line in readme_new_case_lines():
        if line.startswith("set "):
            name, _, value = line[len("set "):].partition("=")
            env = {key: text for key, text in env.items() if key != name}
            env.update({name: value} if value else {})
            continue
        done = subprocess.run(hide([suite] + line.split()[1:]), cwd=package, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        outputs.append((done.returncode, done.stdout.decode(errors="replace")))
    new_case_checks("Linux archive", package, passed_count(out), outputs)
    change_golden(package)
    runs("Linux archive with a changed golden file beside it", hide([suite]), env, package, True)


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

        # The README's commands for a new case, through cmd as a user types them
        # (the folder and BRIX_BINARY are already set, as its first commands do).
        save_case_file("Windows archive", package)
        script = os.path.join(base, "new-case.cmd")
        with open(script, "w", newline="\r\n") as f:
            f.write("@echo off\n")
            for line in readme_new_case_lines():
                f.write(line + "\n" + ("" if line.startswith("set ") else "echo ::status %ERRORLEVEL%\n"))
        done = subprocess.run(wine + ["cmd", "/c", wine_path("D", script, base)], env=run_env, cwd=package,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        pieces = re.split(r"^::status (-?\d+)\r?$", done.stdout.decode(errors="replace").replace("\r\n", "\n"),
                          flags=re.M)
        outputs = [(int(status), text) for text, status in zip(pieces[0::2], pieces[1::2])]
        new_case_checks("Windows archive under Wine, through cmd", package, count, outputs)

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


def readme_section(heading, following):
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    start = readme.find(heading)
    return readme[start:readme.find(following, start)] if start >= 0 else ""


def readme_case_file():
    """The name and text of the case file that the README's 'Adding a case' writes first."""
    found = re.search(r"\*\*Write the file\*\* `tests/cases/(\w+)\.toml`.*?```toml\n(.*?)   ```\n",
                      readme_section("### Adding a case", "\n#### "), re.S)
    if not found:
        return None, ""
    return found.group(1), "".join(line[3:] + "\n" for line in found.group(2).splitlines())


def readme_new_case_lines():
    """The cmd lines of the README's Windows section that add a case: its second bat block."""
    blocks = re.findall(r"```bat\n(.*?)```", readme_section("## On Windows", "\n## "), re.S)
    return blocks[1].splitlines() if len(blocks) > 1 else []


def passed_count(out):
    found = re.search(r"^test result: ok\. (\d+) passed;", out, re.M)
    return int(found.group(1)) if found else 0


def new_case_checks(label, package, count, outputs):
    """The README's new case in the unpacked folder: saved, its golden files created by the update run,
    listed, then passed with the other cases. `outputs`: (status, text) of each suite command in turn."""
    name, text = readme_case_file()
    lines = readme_new_case_lines()
    check(f"{label}: the README's new case file and its commands", name is not None and len(outputs) == 3
          and lines[1].split()[1:] == ["--exact", name], f"{name}\n{lines}\n{outputs}")
    if name is None or len(outputs) != 3:
        return
    (update_status, update), (list_status, listing), (run_status, run) = outputs
    stem = re.search(r'^golden = "(\w+)"$', text, re.M)
    golden = [os.path.join(package, "tests", "golden", "live", stem.group(1) + suffix) if stem else package
              for suffix in (".exitcode", ".stdout")]
    check(f"{label}: the update run creates the new case's golden files beside the suite",
          update_status == 0 and f"test {name} ... ok" in update and "test result: ok. 1 passed;" in update
          and "LIVE_SUITE_UPDATE_GOLDEN wrote 2 golden files" in update and all(map(os.path.isfile, golden)),
          f"{update_status}\n{update}")
    listed = listing.count(": test")
    check(f"{label}: --list shows the new case with the {count} others",
          list_status == 0 and f"{name}: test" in listing.splitlines() and listed == count + 1,
          f"{list_status} {listed}\n{listing}")
    check(f"{label}: the next run passes it with the rest ({summary(run)})",
          run_status == 0 and f"test {name} ... ok" in run and f"test result: ok. {count + 1} passed;" in run,
          f"{run_status}\n{run}")


def save_case_file(label, package):
    """The README's new case saved in the unpacked folder's tests/cases, as a user writes it."""
    name, text = readme_case_file()
    cases = os.path.join(package, "tests", "cases")
    check(f"{label}: the unpacked folder has a tests/cases folder for case files", os.path.isdir(cases), package)
    if name is not None:
        os.makedirs(cases, exist_ok=True)
        with open(os.path.join(cases, name + ".toml"), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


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
