#!/usr/bin/env bash
# Fails when the application hands work to Qt's global thread pool, naming
# file and line. The window's own painting shares that pool: the raster
# engine splits a large fill across it and waits, so one read holding its
# threads freezes the window until the read gives up. Work goes to
# workPool() (Velmora/Frame/WorkPool.h), or to a pool a class keeps as a
# member for work that must keep its order (QtConcurrent::run(&m_order, ...)).
#
# Caught: a QtConcurrent call whose first argument is neither workPool() nor
# such a member, and any use of QThreadPool::globalInstance, tests included
# (a test that waits on the global pool waits for nothing of ours). Comments
# and string literals are not read.
#
# usage: WorkPool.sh <source root>
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$(cd "$here/../.." && pwd)}
cd "$root"
[[ -d Velmora ]] || { echo "no Velmora folder under $root" >&2; exit 2; }

found=$(find Velmora -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 awk "$(< "$here/../support/checks/CodeOnly.awk")"'
    function judge(where, rest) {
      if (rest !~ /^[[:space:]]*(([A-Za-z_][A-Za-z0-9_]*[[:space:]]*::[[:space:]]*)*workPool[[:space:]]*\([[:space:]]*\)|&[[:space:]]*m_[A-Za-z0-9_]+[[:space:]]*,)/)
        print where
    }
    FNR == 1 { inBlock = 0; pending = 0 }
    {
      out = codeOf($0)
      if (out ~ /QThreadPool[[:space:]]*::[[:space:]]*globalInstance/) print FILENAME ":" FNR ": " $0
      # A call whose arguments begin on a later line is judged, and named,
      # by the line of its first argument.
      if (pending) {
        if (out ~ /^[[:space:]]*$/) next
        judge(FILENAME ":" FNR ": " $0, out)
        pending = 0
      }
      text = out
      while (match(text, /QtConcurrent[[:space:]]*::[[:space:]]*[A-Za-z_]+[[:space:]]*\(/)) {
        text = substr(text, RSTART + RLENGTH)
        if (text ~ /^[[:space:]]*$/) { pending = 1; break }
        judge(FILENAME ":" FNR ": " $0, text)
      }
    }')

if [[ -n $found ]]; then
  printf '%s\n' "$found"
  echo "Work is handed to Qt's global pool above, which the window's painting waits on: run it on workPool()." >&2
  exit 1
fi
