#!/usr/bin/env bash
# The end of a test run: every skipped test grouped by its reason, and the
# retries of starting karvex under Wine, read from the build folders given
# (their last ctest run and the retry file the test helper appends to).
#   tools/test-summary.sh <label>=<build folder> ...
#   e.g. tools/test-summary.sh Windows=build/win native=build/native
set -euo pipefail

# "reason<TAB>label<TAB>test" for each skipped test of a ctest log. GoogleTest
# prints "<file>:<line>: Skipped", the reason's lines, then
# "[  SKIPPED ] <test> (<n> ms)".
skipped_tests() {
  awk -v label="$1" '
    { sub(/\r$/, "") }
    /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
      print (reason == "" ? "(no reason given)" : reason) "\t" label "\t" $4
      grab = 0; reason = ""; next
    }
    /: Skipped$/ { grab = 1; reason = ""; next }
    grab && ($0 == "" || /^\[/) { grab = 0; next }
    grab { reason = reason (reason == "" ? "" : " ") $0; next }' "$2"
}

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
labels=()
for arg in "$@"; do
  label=${arg%%=*}
  dir=${arg#*=}
  labels+=("$label")
  log=$dir/Testing/Temporary/LastTest.log
  [ -f "$log" ] && skipped_tests "$label" "$log" >>"$rows"
done

echo
echo "== Skipped tests"
if [ ! -s "$rows" ]; then
  echo "none"
else
  # Under Wine a host folder is named through drive Z:, which is "/": the
  # same reason in both builds is reported once.
  sed -i 's#Z:/#/#g' "$rows"
  sort -u "$rows" | awk -F '\t' '
    {
      if (!($1 in seen)) { order[++n] = $1; seen[$1] = 1 }
      per[$1 SUBSEP $2]++
      if (!(($1 SUBSEP $3) in named)) { named[$1 SUBSEP $3] = 1; names[$1] = names[$1] " " $3; count[$1]++ }
      if (index(" " builds[$1] " ", " " $2 " ") == 0) builds[$1] = builds[$1] (builds[$1] == "" ? "" : " ") $2
    }
    END {
      # The largest groups first.
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && count[order[j]] > count[order[j - 1]]; j--) {
          tmp = order[j]; order[j] = order[j - 1]; order[j - 1] = tmp
        }
      for (i = 1; i <= n; i++) {
        r = order[i]
        nb = split(builds[r], b, " ")
        where = ""; same = 1
        for (j = 1; j <= nb; j++) {
          where = where (where == "" ? "" : ", ") b[j]
          if (per[r SUBSEP b[j]] != count[r]) same = 0
        }
        if (same)
          printf "[%s] %d test%s%s: %s\n", where, count[r], (count[r] == 1 ? "" : "s"), (nb > 1 ? " each" : ""), r
        else {
          where = ""
          for (j = 1; j <= nb; j++) where = where (where == "" ? "" : ", ") b[j] " " per[r SUBSEP b[j]]
          printf "[%s] %d tests: %s\n", where, count[r], r
        }
        # The names, wrapped.
        k = split(substr(names[r], 2), t, " ")
        line = "   "
        for (j = 1; j <= k; j++) {
          if (length(line) + length(t[j]) > 110 && line != "   ") { print line; line = "   " }
          line = line (line == "   " ? "" : " ") t[j]
        }
        print line
      }
    }'

fi

echo
echo "== Retries of starting karvex under Wine"
total=0
for arg in "$@"; do
  label=${arg%%=*}
  file=${arg#*=}/karvex-start-retries.log
  n=0
  [ -f "$file" ] && n=$(wc -l <"$file")
  total=$((total + n))
  echo "$label: $n"
  [ "$n" -eq 0 ] || tr -d '\r' <"$file" | head -20 | sed 's/^/   /'
  [ "$n" -le 20 ] || echo "   ... and $((n - 20)) more in $file"
done
[ "$total" -eq 0 ] || echo "WARNING: karvex had to be started again $total time(s); see the lines above"
