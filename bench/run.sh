#!/usr/bin/env bash
# The benchmark: builds the program (RelWithDebInfo, as the quick start does)
# in build-bench/, generates its logs in a scratch directory, and times the
# program against the shell pipelines a user would write instead:
#
#   ByLines  tail -n N log > tmp && cat tmp > log && rm tmp
#   ByBytes  tail -c N log > tmp && cat tmp > log && rm tmp
#   ByDate   awk 'substr($0, 1, 10) >= "<oldest day kept>"' log > tmp && ...
#            (on the access log, whose date stands after an address of
#            varying width, awk takes it from after the first "[")
#
# Usage: bench/run.sh [--size SIZE] [--rounds N] [--dir DIR] [--breakdown]
#                     [--cases NAMES] [--keep-logs] [--stoppel PATH]
#   --size SIZE    size of the generated logs, as 64M or 1G (default 1G, or
#                  $STOPPEL_BENCH_SIZE); the log of long lines scales with it
#                  up to lines of 50 MB
#   --rounds N     rounds per case (default 5, or $STOPPEL_BENCH_ROUNDS)
#   --dir DIR      scratch directory (default $STOPPEL_BENCH_DIR, else a new
#                  directory under /var/tmp); it needs about 5.5 times SIZE
#   --breakdown    also time the program with fsync/fdatasync made to return
#                  at once (the file system cutting a copy to the kept length
#                  and the CPU time of wc -l are timed in every run)
#   --cases NAMES  only the cases whose names contain one of the
#                  comma-separated NAMES (ByLines, ByDate, crlf, long,
#                  access, ...)
#   --keep-logs    keep the generated logs for the next run (same size, same
#                  day: they are reused)
#   --stoppel PATH time this binary instead of building one
#   --baseline PATH
#                  also time this other build of the program in the same
#                  rounds, alternating with it, and print the ratios
#
# A quick run: bench/run.sh --size 64M --rounds 3
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

size="${STOPPEL_BENCH_SIZE:-1G}"
rounds="${STOPPEL_BENCH_ROUNDS:-5}"
dir="${STOPPEL_BENCH_DIR:-}"
stoppel=""
extra=()
breakdown=0
while (($#)); do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --stoppel) stoppel="$2"; shift 2 ;;
    --baseline) extra+=(--baseline "$2"); shift 2 ;;
    --cases) extra+=(--cases "$2"); shift 2 ;;
    --keep-logs) extra+=(--keep-logs); shift ;;
    --breakdown) breakdown=1; shift ;;
    -h|--help) sed -n '2,33p' "$0"; exit 0 ;;
    *) echo "unknown option: $1 (see --help)" >&2; exit 2 ;;
  esac
done

for tool in python3 awk tail cat truncate wc; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
if [[ ! -x /usr/bin/time ]]; then
  echo "needs GNU time at /usr/bin/time (Debian package: time)" >&2
  exit 1
fi

build="$repo/build-bench"
if [[ -z "$stoppel" ]]; then
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DSTOPPEL_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target stoppel >/dev/null
  stoppel="$build/stoppel"
fi

if ((breakdown)); then
  mkdir -p "$build"
  cc -O2 -shared -fPIC -o "$build/nosync.so" "$repo/bench/nosync.c"
  extra+=(--nosync-lib "$build/nosync.so")
fi

if [[ -z "$dir" ]]; then
  dir="$(mktemp -d /var/tmp/stoppel-bench.XXXXXX)"
fi

exec python3 "$repo/bench/bench.py" --stoppel "$stoppel" --dir "$dir" --size "$size" \
  --rounds "$rounds" ${extra[@]+"${extra[@]}"}
