"""Each variable naming a path, set with double quotes around its value as
cmd's `set NAME="..."` leaves it: the run ends before any case with status
101 and one error line saying to set it without the quotes.

    quoted_values_check.py --suite LIVE_SUITE --tool BRIX_STAND_IN [--windows EMULATOR]
"""

import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_log import check, exit_status, suite_arguments, windows_path  # noqa: E402

VARIABLES = ("BRIX_BINARY", "LIVE_SUITE_PROJECT_ROOT", "LIVE_SUITE_JUNIT_FILE", "LIVE_SUITE_JSON_FILE",
             "LIVE_SUITE_HTML_FILE")


def main():
    args = suite_arguments()
    spelled = windows_path if args.windows else (lambda path: path)
    suite = (args.windows or []) + [spelled(os.path.abspath(args.suite))]
    with tempfile.TemporaryDirectory() as workdir:
        # A blank in the path, as in C:\Program Files: the habit the quotes come from.
        place = os.path.join(workdir, "Program Files")
        os.mkdir(place)
        for variable in VARIABLES:
            value = spelled(os.path.join(place, "report.xml" if variable.endswith("_FILE") else "brix"))
            if variable == "LIVE_SUITE_PROJECT_ROOT":
                value = spelled(place)
            env = dict(os.environ, TMPDIR=workdir, BRIX_BINARY=spelled(os.path.abspath(args.tool)))
            for name in VARIABLES[1:]:
                env.pop(name, None)
            env["LIVE_SUITE_EXPERIMENTAL_BUILD"] = "1"
            env[variable] = f'"{value}"'
            done = subprocess.run(suite + ["-X", "experimental"], cwd=workdir, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=600)
            err = done.stderr.decode(errors="replace").replace("\r\n", "\n")
            want = (f'error: the variable {variable} holds its value in double quotes, "{value}"; '
                    f"set it without them (in cmd: set {variable}={value})\n")
            check(f"{variable} in double quotes: status 101, the line saying to remove them, no case run",
                  done.returncode == 101 and err == want and done.stdout == b"",
                  f"{done.returncode}\nstdout: {done.stdout.decode(errors='replace')}\nstderr: {err}")
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
