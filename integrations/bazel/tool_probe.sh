#!/bin/sh
# Stands for the tool: notes whether the suite's premature-exit file exists
# while a case runs the tool, and whether the case's home is below the test's
# temporary directory, then runs the stand-in in its place.
if [ -n "${TEST_PREMATURE_EXIT_FILE:-}" ] && [ -e "$TEST_PREMATURE_EXIT_FILE" ]; then
  : >"$LIVE_SUITE_BAZEL_PROBE_DIR/premature-exit-file-seen"
fi
case "$HOME" in
  "${TEST_TMPDIR:-/nonexistent}"/*) : >"$LIVE_SUITE_BAZEL_PROBE_DIR/home-below-test-tmpdir" ;;
  *) : >"$LIVE_SUITE_BAZEL_PROBE_DIR/home-elsewhere" ;;
esac
exec "$LIVE_SUITE_BAZEL_TOOL" "$@"
