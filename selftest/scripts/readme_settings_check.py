"""Every environment variable the code reads appears in the README's
reference table. The names are read from the code: in the C++ sources, the
arguments of the environment look-ups and the constants named *_variable; in
the scripts, the settings read with a default (${NAME:-...}, ${NAME-...},
${NAME:+...}) and the cmd recipe's %NAME%. Left out: the system's own
variables and Wine's, whose meaning is not ours, and those the platform
tests set for the children they start. Fails naming each variable the table
lacks. Every option the option rows declare (runner/command_line/
argument_split.cpp), hidden ones aside, has a row of the table too, and its
--format row lists the formats standard output offers, in the order the
format rows declare them (runner/reports/make_report.cpp).

    readme_settings_check.py
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CODE_DIRS = ("runner", "tests", "platform", "stand-in", "selftest", "bench", "fuzz")
SCRIPT_DIRS = ("scripts", "selftest", "cmake", ".ci", "integrations")
NOT_OURS = {"HOME", "USERPROFILE", "PATH", "TMPDIR", "TEMP", "TMP", "XDG_CACHE_HOME", "ERRORLEVEL",
            "WINEPREFIX", "WINEDEBUG"}
TEST_CHILD_PREFIX = "LIVE_PLATFORM_TEST_"
HEADING = "## Reference: every option and environment variable"

CPP_READS = [re.compile(r'\b(?:env_var|getenv|lookup)\("([A-Z][A-Z0-9_]*)"\)'),
             re.compile(r'\bconstexpr const char\* \w+_variable = "([A-Z][A-Z0-9_]*)"')]
SHELL_READS = [re.compile(r'\$\{([A-Z][A-Z0-9_]*)(?::?[-+])')]
# Only in cmd files: in a shell script %H% is a date format, not a variable.
CMD_READS = [re.compile(r'%([A-Z][A-Z0-9_]*)%')]


def files(dirs, suffixes):
    for top in dirs:
        for folder, subdirs, names in os.walk(os.path.join(ROOT, top)):
            subdirs[:] = [d for d in subdirs if d != "corpus"]
            for name in names:
                if name.endswith(suffixes) or (top == ".ci" and name == "run" and ".sh" in suffixes):
                    yield os.path.join(folder, name)


def names_read():
    found = {}
    for patterns, paths in ((CPP_READS, files(CODE_DIRS, (".cpp", ".h"))),
                            (SHELL_READS, files(SCRIPT_DIRS, (".sh",))),
                            (CMD_READS, files(SCRIPT_DIRS, (".cmd",)))):
        for path in paths:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for pattern in patterns:
                for name in pattern.findall(text):
                    if name not in NOT_OURS and not name.startswith(TEST_CHILD_PREFIX):
                        found.setdefault(name, os.path.relpath(path, ROOT))
    return found


def table_names():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    if HEADING not in text:
        return None
    section = text.split(HEADING, 1)[1].split("\n## ", 1)[0]
    names = set()
    for line in section.splitlines():
        if line.startswith("| "):
            names.update(re.findall(r"`([A-Z][A-Z0-9_]*)`", line.split(" | ")[0]))
    return names


FORMAT_ROW = re.compile(r'\{F::\w+, "(\w+)", "([^"]*)"')
FORMATS_SOURCE = os.path.join("runner", "reports", "make_report.cpp")


OPTION_ROW = re.compile(r"\{'(\\0|.)', \"([a-z-]*)\", [^,]+, K::\w+, (true|false),")
OPTIONS_SOURCE = os.path.join("runner", "command_line", "argument_split.cpp")


def options_check(readme):
    with open(os.path.join(ROOT, OPTIONS_SOURCE), encoding="utf-8") as f:
        rows = OPTION_ROW.findall(f.read())
    if not rows:
        print(f"FAIL  no option row found in {OPTIONS_SOURCE}: the pattern no longer matches it")
        return False
    section = readme.split(HEADING, 1)[1].split("\n## ", 1)[0]
    first_columns = " ".join(line.split(" | ")[0] for line in section.splitlines() if line.startswith("| "))
    ok = True
    for letter, long_name, hidden in rows:
        name = "--" + long_name if long_name else "-" + letter
        if hidden == "false" and not re.search("`" + re.escape(name) + "[ `]", first_columns):
            print(f"FAIL  the option {name} is not in the README's reference table")
            ok = False
    return ok


def format_names_check(readme):
    with open(os.path.join(ROOT, FORMATS_SOURCE), encoding="utf-8") as f:
        offered = [name for name, help_line in FORMAT_ROW.findall(f.read()) if help_line]
    if not offered:
        print(f"FAIL  no format row found in {FORMATS_SOURCE}: the pattern no longer matches it")
        return False
    wanted = "| `--format " + "\\|".join(offered) + "` |"
    if wanted not in readme:
        print(f"FAIL  the README's reference table has no row starting {wanted}")
        return False
    return True


def main():
    documented = table_names()
    if documented is None:
        print(f"FAIL  README.md has no section '{HEADING}'")
        return 1
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    if not (options_check(readme) & format_names_check(readme)):
        return 1
    read = names_read()
    missing = sorted(set(read) - documented)
    for name in missing:
        print(f"FAIL  {name} (read in {read[name]}) is not in the README's reference table")
    if not read:
        print("FAIL  no environment variable found in the code: the patterns no longer match it")
        return 1
    if missing:
        return 1
    print(f"ok    all {len(read)} environment variables the code reads are in the README's reference table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
