#!/usr/bin/env bash
# Compiler launcher of bench/tu_times.sh: runs the compile command and appends
# "<CPU seconds> <wall seconds> <object file>" to the log named first. The CPU
# time (user + system) of a unit hardly changes with the machine's load.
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
# The second line of `times` (run in this shell, not a subshell): the user
# and system time of this shell's children.
stats="$(mktemp)"
times > "$stats"
cpu="$(sed -n 2p "$stats")"
rm -f "$stats"
awk -v c="$cpu" -v a="$t0" -v b="$t1" -v o="$out" 'BEGIN {
  split(c, f, " "); s = 0
  for (i = 1; i <= 2; i++) { split(f[i], m, "m"); s += m[1] * 60 + m[2] }
  printf "%.2f %.2f %s\n", s, b - a, o }' >> "$log"
exit $rc
