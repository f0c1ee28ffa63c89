#!/usr/bin/env bash
# Checks outputs of the machine-readable reports with readers of their own:
#   NAME.jsonl  the json event stream: every line parses as one JSON object,
#               is laid out and escaped exactly as the writer must lay it out,
#               has its fields in the fixed order, and the counters agree;
#   NAME.xml    the junit document: one physical line, well-formed (xmllint),
#               valid against selftest/data/junit-10.xsd, counters agree; with
#               NAME.xml.expected beside it (a JSON object: case name -> text),
#               the text a reader gets back from each case's captured output,
#               or else from its failure message, equals the expected text.
# Usage: check-machine-reports.sh FILE...
#        check-machine-reports.sh --samples PROGRAM
#   --samples runs "PROGRAM DIR" in a private temporary directory, checks every
#   file it wrote there and removes the directory.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
schema="$root/selftest/data/junit-10.xsd"
consumers="$root/selftest/consumers"

die() { echo "check-machine-reports: $*" >&2; exit 1; }

command -v python3 >/dev/null || die "python3 not found"
command -v xmllint >/dev/null || die "xmllint not found (package libxml2-utils)"

# The parts of the junit check that python does not do.
check_junit_with_xmllint() {
  local file="$1" status=0
  xmllint --noout "$file" || { echo "$file: not well-formed XML" >&2; return 1; }
  if [[ -f "$schema" ]]; then
    local verdict
    if ! verdict="$(xmllint --noout --schema "$schema" "$file" 2>&1)"; then
      echo "$verdict" >&2
      echo "$file: rejected by $schema" >&2
      status=1
    fi
  else
    echo "$file: skipping the schema check: $schema is missing" >&2
  fi
  if [[ -f "$file.expected" ]]; then
    python3 "$consumers/junit_round_trip_check.py" "$file" "$file.expected" || status=1
  fi
  return "$status"
}

files=()
if [[ "${1:-}" == "--samples" ]]; then
  [[ $# -eq 2 ]] || die "usage: $0 --samples PROGRAM"
  samples_dir="$(mktemp -d)"
  trap 'rm -rf "$samples_dir"' EXIT
  "$2" "$samples_dir" || die "$2 failed"
  shopt -s nullglob
  files=("$samples_dir"/*)
  shopt -u nullglob
  ((${#files[@]})) || die "$2 wrote no files"
else
  (($#)) || die "usage: $0 FILE... | --samples PROGRAM"
  files=("$@")
fi

failed=0 checked=0 json_files=() junit_files=()
for file in "${files[@]}"; do
  case "$file" in
    *.jsonl) json_files+=("$file") ;;
    *.xml) junit_files+=("$file"); check_junit_with_xmllint "$file" || failed=1 ;;
    *.xml.expected) continue ;; # read with its document
    *) echo "$file: neither .jsonl nor .xml" >&2; failed=1; continue ;;
  esac
  checked=$((checked + 1))
done
if ((${#json_files[@]})); then python3 "$consumers/each_file.py" "$consumers/json_events_check.py" "${json_files[@]}" || failed=1; fi
if ((${#junit_files[@]})); then python3 "$consumers/each_file.py" "$consumers/junit_document_check.py" "${junit_files[@]}" || failed=1; fi
if ((failed)); then
  echo "check-machine-reports: FAILED" >&2
  exit 1
fi
echo "check-machine-reports: $checked files ok"
