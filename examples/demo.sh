#!/usr/bin/env bash
# Runs the program on the sample configuration of examples/demo in a
# scratch directory, so the repository stays as it is: first a dry run
# (-n), which prints the report of a run and changes no file, then the run
# itself. The dated sample log is written with dates relative to today.
# Needs bash and GNU date; the program is build/stoppel, or $STOPPEL.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stoppel=${STOPPEL:-$top/build/stoppel}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$top"/examples/demo/stoppel.cfg "$top"/examples/demo/access.log "$top"/examples/demo/trace.log "$scratch"/
# @-N@ becomes the date N days from today (negative: ago) as dd.mm.yyyy.
while IFS= read -r line || [[ -n $line ]]; do
  while [[ $line =~ @(-?[0-9]+)@ ]]; do
    line=${line/"${BASH_REMATCH[0]}"/$(date -d "${BASH_REMATCH[1]} days" +%d.%m.%Y)}
  done
  printf '%s\n' "$line"
done <"$top/examples/demo/server.log.in" >"$scratch/server.log"
cd "$scratch"
echo "== Logs before =="
wc -l server.log access.log trace.log
echo "== stoppel -n stoppel.cfg (dry run: what a run would do) =="
"$stoppel" -n stoppel.cfg
echo "== Logs after the dry run (unchanged) =="
wc -l server.log access.log trace.log
echo "== stoppel stoppel.cfg =="
status=0
"$stoppel" stoppel.cfg || status=$?
echo "== Logs after =="
wc -l server.log access.log trace.log
echo "== server.log now =="
cat server.log
exit $status
