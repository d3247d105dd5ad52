#!/usr/bin/env bash
# Fails when the application continues work with QFuture's then, onFailed or
# onCanceled, naming file and line. Such a continuation given a context object
# reads that object from the worker thread as the work ends, so an owner
# destroyed at that moment is sent the result after it was freed; one given
# none runs on the worker itself. Every result, failure and cancellation comes
# back through afterWork (Velmora/Frame/AfterWork.h), which its owner holds
# and which goes with it; calls made during the work come back through a
# HandBack. Comments and string literals are not read.
#
# usage: HandBacks.sh <source root>
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$(cd "$here/../.." && pwd)}
cd "$root"
[[ -d Velmora ]] || { echo "no Velmora folder under $root" >&2; exit 2; }

found=$(find Velmora -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 awk "$(< "$here/../support/checks/CodeOnly.awk")"'
    FNR == 1 { inBlock = 0 }
    {
      out = codeOf($0)
      if (out ~ /(\.|->)[[:space:]]*(then|onFailed|onCanceled)[[:space:]]*\(/) print FILENAME ":" FNR ": " $0
    }')

if [[ -n $found ]]; then
  printf '%s\n' "$found"
  echo "Work is continued with then, onFailed or onCanceled above: hand its result back through afterWork, which its owner holds." >&2
  exit 1
fi
