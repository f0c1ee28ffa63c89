"""The repository @live_suite_build: the programs of a native build tree and
the golden files of the source tree, linked where they are, never copied.

Read from the environment (--repo_env): LIVE_SUITE_BUILD_DIR, the build tree
(build/), and LIVE_SUITE_SOURCE_DIR, the project's source tree. The
repository is made again at each start of the Bazel server and when either
changes; a rebuilt program is seen at once, being a link.
"""

_PROGRAMS = ["tests/live-suite", "stand-in/brix-stand-in"]
_GOLDEN = "tests/golden/live"

def _directory(rctx, variable):
    value = rctx.os.environ.get(variable, "")
    if not value.startswith("/"):
        fail("set %s to an absolute path with --repo_env (integrations/bazel/check.sh does)" % variable)
    return value

def _live_suite_build_tree_impl(rctx):
    build = _directory(rctx, "LIVE_SUITE_BUILD_DIR")
    source = _directory(rctx, "LIVE_SUITE_SOURCE_DIR")
    for program in _PROGRAMS:
        path = rctx.path("%s/%s" % (build, program))
        if not path.exists:
            fail("%s is missing: build it first (scripts/build.sh live-suite brix-stand-in)" % path)
        rctx.symlink(path, program)
    golden = rctx.path("%s/%s" % (source, _GOLDEN))
    if not golden.exists:
        fail("%s is missing: LIVE_SUITE_SOURCE_DIR must name the project's source tree" % golden)
    for file in golden.readdir():
        rctx.symlink(file, "%s/%s" % (_GOLDEN, file.basename))
    rctx.file("WORKSPACE", "workspace(name = \"%s\")\n" % rctx.name)
    rctx.file("BUILD.bazel", """package(default_visibility = ["//visibility:public"])

exports_files({programs})

# The golden files with the directories above them: the test points the
# suite's project root at this repository's runfiles.
filegroup(
    name = "golden",
    srcs = glob(["{golden}/*"]),
)
""".format(programs = repr(_PROGRAMS), golden = _GOLDEN))

live_suite_build_tree = repository_rule(
    implementation = _live_suite_build_tree_impl,
    environ = ["LIVE_SUITE_BUILD_DIR", "LIVE_SUITE_SOURCE_DIR"],
    local = True,
)
