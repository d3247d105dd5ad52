#!/usr/bin/env bash
# Fails when the application continues work with QFuture's then, onFailed or
# onCanceled, naming file and line. Such a continuation given a context object
# reads that object from the worker thread as the work ends, so an owner
# destroyed at that moment is sent the result after it was freed; one given
# none runs on the worker itself. Every result, failure and cancellation comes
# back through afterWork (Velmora/Frame/AfterWork.h), which its owner holds
# and which goes with it; calls made during the work come back through a
# HandBack. Comments are not read.
#
# usage: HandBacks.sh <source root>
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
[[ -d Velmora ]] || { echo "no Velmora folder under $root" >&2; exit 2; }

found=$(find Velmora -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 awk '
    FNR == 1 { inBlock = 0 }
    {
      line = $0
      # Block comments, then line comments, are no code.
      out = ""
      while (line != "") {
        if (inBlock) {
          at = index(line, "*/")
          if (at == 0) { line = ""; break }
          line = substr(line, at + 2); inBlock = 0
        } else {
          at = index(line, "/*")
          if (at == 0) { out = out line; line = ""; break }
          out = out substr(line, 1, at - 1); line = substr(line, at + 2); inBlock = 1
        }
      }
      sub(/\/\/.*/, "", out)
      if (out ~ /(\.|->)[[:space:]]*(then|onFailed|onCanceled)[[:space:]]*\(/) print FILENAME ":" FNR ": " $0
    }')

if [[ -n $found ]]; then
  printf '%s\n' "$found"
  echo "Work is continued with then, onFailed or onCanceled above: hand its result back through afterWork, which its owner holds." >&2
  exit 1
fi
