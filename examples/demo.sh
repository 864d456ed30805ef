#!/usr/bin/env bash
# Runs build/stoppel on the sample configuration of examples/demo in a
# scratch directory, so the repository stays as it is. The dated sample log
# is written with dates relative to today.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$top"/examples/demo/stoppel.cfg "$top"/examples/demo/access.log "$top"/examples/demo/trace.log "$scratch"/
# @-N@ becomes the date N days from today (negative: ago) as dd.mm.yyyy.
python3 - "$top/examples/demo/server.log.in" "$scratch/server.log" <<'PY'
import datetime, re, sys
today = datetime.date.today()
text = open(sys.argv[1]).read()
text = re.sub(r"@(-?\d+)@", lambda m: (today + datetime.timedelta(days=int(m.group(1)))).strftime("%d.%m.%Y"), text)
open(sys.argv[2], "w").write(text)
PY
cd "$scratch"
echo "== Logs before =="
wc -l server.log access.log trace.log
echo "== stoppel stoppel.cfg =="
status=0
"$top"/build/stoppel stoppel.cfg || status=$?
echo "== Logs after =="
wc -l server.log access.log trace.log
echo "== server.log now =="
cat server.log
exit $status
