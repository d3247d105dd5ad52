# Shared by the tests of the tree checks (the layer order, the hand-backs):
# each check is run over small trees of the test's own, a tree that keeps the
# rule must pass, and a line planted against the rule must fail it, named by
# file and line. A check that passes every tree would let the real one pass
# too.
#
# Sourced by a test that sets `check` (the check's script) and defines
# plantTree <tree>, which writes a tree that keeps the rule. It ends with
# endPlanted, whose status is the test's.

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# Runs the check over a fresh tree that keeps the rule: it must pass.
expectPass() {
  local name=$1 tree out
  tree=$scratch/$name
  plantTree "$tree"
  if ! out=$(bash "$check" "$tree" 2>&1); then
    printf 'FAIL %s: the check refused a tree that keeps the rule:\n%s\n' "$name" "$out"
    failures=$((failures + 1))
  fi
}

# Plants one line at the end of a file of a fresh tree and expects the check
# to fail, naming the file and line where it was planted.
expectCaught() {
  local name=$1 file=$2 text=$3 tree out line
  tree=$scratch/$name
  plantTree "$tree"
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$text" >> "$tree/$file"
  line=$(wc -l < "$tree/$file")
  if out=$(bash "$check" "$tree" 2>&1); then
    printf 'FAIL %s: the check passed what was planted in %s\n' "$name" "$file"
    failures=$((failures + 1))
  elif ! grep -q "^$file:$line: " <<< "$out"; then
    printf 'FAIL %s: the check did not name %s:%s:\n%s\n' "$name" "$file" "$line" "$out"
    failures=$((failures + 1))
  fi
}

endPlanted() {
  if ((failures > 0)); then
    echo "$failures planted tree(s) not judged as they should be"
    return 1
  fi
  echo "every planted tree judged as it should be"
}
