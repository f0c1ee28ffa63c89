"""Usage: each_file.py CHECKER.py FILE...

Runs a one-file checker once per file, each run in a fresh namespace, all in
one interpreter: a python start costs more than most checks. Exits 1 when
any run did."""

import sys

checker_path = sys.argv[1]
with open(checker_path, encoding="utf-8") as source:
    checker = compile(source.read(), checker_path, "exec")
status = 0
for path in sys.argv[2:]:
    sys.argv = [checker_path, path]
    try:
        exec(checker, {"__name__": "__main__"})
    except SystemExit as done:
        status |= 1 if done.code else 0
sys.exit(status)
