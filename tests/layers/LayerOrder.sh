#!/usr/bin/env bash
# Fails when a file includes a module above its own. The layers, lowest
# first: the engines, VelmoraVault, VelmoraHome, Velmora. tests/support
# serves the tests of every layer, so any file in a tests/ folder may include
# it, but its own files stand with the library and include nothing above it.
# The benchmarks stand with VelmoraHome: they time the library and the
# application's logic, never the Qt application. The fuzz harnesses stand
# there too: they read through the engines and the library.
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
function rank(module) {
  if (module == "velmora-codec" || module == "velmora-core" || module == "velmora-decode" ||
      module == "mrtd-core" || module == "mrtd-ffi" || module == "blake3") return 0
  if (module == "VelmoraVault" || module == "tests/support") return 1
  if (module == "VelmoraHome" || module == "bench" || module == "fuzz") return 2
  if (module == "Velmora") return 3
  return -1
}
function layerName(r) {
  return r == 0 ? "the engines" : r == 1 ? "VelmoraVault" : r == 2 ? "VelmoraHome" : "Velmora"
}
# The module a path from the source root lies in, or "" outside every module.
function moduleOf(path,   first) {
  if (path ~ /^tests\/support\//) return "tests/support"
  first = path
  sub(/\/.*/, "", first)
  return rank(first) >= 0 ? first : ""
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
  if (!match(text, /["<][^">]+[">]/)) next
  named = substr(text, RSTART + 1, RLENGTH - 2)

  # A name beside the including file is that file'"'"'s own module; otherwise
  # a name is taken from the source root; anything else is outside the tree.
  dir = file; sub(/\/[^\/]*$/, "", dir)
  target = ""
  if (substr(text, RSTART, 1) == "\"" && exists(dir "/" named)) target = moduleOf(dir "/" named)
  else target = moduleOf(named)
  if (target == "") next

  own = moduleOf(file)
  if (target == "tests/support" && file ~ /(^|\/)tests\//) next
  if (rank(target) > rank(own)) {
    printf "%s:%s: %s includes %s, a layer above %s\n", file, line, own, named, layerName(rank(own))
    bad++
  }
}
END { exit bad ? 1 : 0 }
'
