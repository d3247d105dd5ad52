#!/usr/bin/env bash
# Fails when a file includes a module above its own. The layers, lowest
# first: the engines, VelmoraVault, VelmoraHome, Velmora. tests/support
# serves the tests of every layer, so any file in a tests/ folder may include
# it, but its own files stand with the library and include nothing above it.
# The benchmarks stand with VelmoraHome: they time the library and the
# application's logic, never the Qt application. The fuzz harnesses stand
# there too: they read through the engines and the library.
#
# The application has layers of its own, lowest first: the style kit
# (Velmora/Style), the frame every screen is built on (Velmora/Frame), the
# screen folders, which may include one another, and on top the home window
# and the application's start (Velmora/Shell and Velmora/main.cpp). A test in
# a folder's tests/ stands with that folder. A source folder of the
# application that has no place in this order is itself a failure, so a new
# folder cannot slip past the check.
#
# usage: LayerOrder.sh <source root>
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

folders=(velmora-codec velmora-core velmora-decode mrtd-core mrtd-ffi blake3
         VelmoraVault VelmoraHome Velmora tests/support bench fuzz)
present=()
for f in "${folders[@]}"; do
  [[ -d $f ]] && present+=("$f")
done

# Every include line of every source and header: file:line:text.
grep -rnE --include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' --include='*.hpp' \
     '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "${present[@]}" |
awk '
BEGIN {
  split("Artefacts Scanner Identity Devices Requests Details Documents Notify Update", list, " ")
  for (i in list) screen["Velmora/" list[i]] = 1
}
function rank(module) {
  if (module == "velmora-codec" || module == "velmora-core" || module == "velmora-decode" ||
      module == "mrtd-core" || module == "mrtd-ffi" || module == "blake3") return 0
  if (module == "VelmoraVault" || module == "tests/support") return 1
  if (module == "VelmoraHome" || module == "bench" || module == "fuzz") return 2
  if (module == "Velmora/Style") return 3
  if (module == "Velmora/Frame") return 4
  if (module in screen) return 5
  if (module == "Velmora/Shell" || module == "Velmora/main.cpp") return 6
  return -1
}
function layerName(r) {
  if (r == 0) return "the engines"
  if (r == 1) return "VelmoraVault"
  if (r == 2) return "VelmoraHome"
  if (r == 3) return "the style kit"
  if (r == 4) return "the frame"
  if (r == 5) return "the screen folders"
  return "the home window and start"
}
# The module a path from the source root lies in, or "" outside every module.
# Inside Velmora/ the module is the folder below it (or main.cpp).
function moduleOf(path,   first, parts) {
  if (path ~ /^tests\/support\//) return "tests/support"
  if (path ~ /^Velmora\//) {
    split(path, parts, "/")
    return "Velmora/" parts[2]
  }
  first = path
  sub(/\/.*/, "", first)
  return rank(first) >= 0 ? first : ""
}
# The path with its "." and ".." parts resolved, as the compiler finds it.
function normal(path,   parts, n, i, kept, k, out) {
  n = split(path, parts, "/")
  k = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == ".." && k > 0 && kept[k] != "..") { k--; continue }
    kept[++k] = parts[i]
  }
  out = ""
  for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") kept[i]
  return out
}
function exists(path,   line, found) {
  found = (getline line < path) >= 0
  close(path)
  return found
}
{
  # file:line:text, where text may itself hold colons.
  colon = index($0, ":"); file = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
  colon = index(rest, ":"); line = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)

  own = moduleOf(file)
  if (rank(own) < 0) {
    if (!(own in unplaced)) {
      printf "%s:%s: %s has no place in the application'"'"'s layers\n", file, line, own
      unplaced[own] = 1
      bad++
    }
    next
  }

  if (!match(text, /["<][^">]+[">]/)) next
  named = substr(text, RSTART + 1, RLENGTH - 2)

  # A name beside the including file is that file'"'"'s own module; otherwise
  # a name is taken from the source root; anything else is outside the tree.
  dir = file; sub(/\/[^\/]*$/, "", dir)
  target = ""
  if (substr(text, RSTART, 1) == "\"" && exists(dir "/" named)) target = moduleOf(normal(dir "/" named))
  else target = moduleOf(named)
  if (target == "") next

  if (target == "tests/support" && file ~ /(^|\/)tests\//) next
  if (rank(target) > rank(own)) {
    printf "%s:%s: %s includes %s, a layer above %s\n", file, line, own, named, layerName(rank(own))
    bad++
  }
}
END { exit bad ? 1 : 0 }
'
