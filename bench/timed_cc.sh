#!/usr/bin/env bash
# Compiler launcher of bench/tu_times.sh: runs the compile command and appends
# "<seconds> <object file>" to the log named first.
log="$1"; shift
out=""
prev=""
for a in "$@"; do
  [ "$prev" = "-o" ] && out="$a"
  prev="$a"
done
t0=$(date +%s.%N)
"$@"
rc=$?
t1=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v o="$out" 'BEGIN { printf "%.2f %s\n", b - a, o }' >> "$log"
exit $rc
