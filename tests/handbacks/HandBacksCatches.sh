#!/usr/bin/env bash
# Runs the hand-back check over small trees of its own: a tree that hands
# work back through afterWork passes, and each planted continuation fails it,
# named by file and line. A check that passes every tree would let the real
# one pass too.
#
# usage: HandBacksCatches.sh <path of HandBacks.sh>
set -euo pipefail

check=${1:-$(cd "$(dirname "$0")" && pwd)/HandBacks.sh}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

plantTree() {
  local tree=$1
  mkdir -p "$tree"/Velmora/{Frame,Requests/tests}
  printf '#pragma once\n// QFuture::then with a context reads it from the worker.\n' > "$tree/Velmora/Frame/AfterWork.h"
  cat > "$tree/Velmora/Requests/AskModel.cpp" <<'CPP'
// Not .then(this, ...): the owner holds the hand-back.
/* nor m_work.then(this, [] {}) in a block
   that runs on, .then(this, ...) */
QFuture<void> AskModel::checkStanding()
{
    return afterWork(this, QtConcurrent::run([] { return 1; }), [this](int) { setThen(true); });
}
CPP
  printf 'TEST(AskModel, Then) { const auto thenText = "then"; }\n' > "$tree/Velmora/Requests/tests/AskModelTest.cpp"
}

expectPass() {
  local tree=$scratch/clean out
  plantTree "$tree"
  if ! out=$(bash "$check" "$tree" 2>&1); then
    printf 'FAIL clean: the check refused a tree without continuations:\n%s\n' "$out"
    failures=$((failures + 1))
  fi
}

expectCaught() {
  local name=$1 file=$2 text=$3 tree out line
  tree=$scratch/$name
  plantTree "$tree"
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$text" >> "$tree/$file"
  line=$(wc -l < "$tree/$file")
  if out=$(bash "$check" "$tree" 2>&1); then
    printf 'FAIL %s: the check passed a continuation in %s\n' "$name" "$file"
    failures=$((failures + 1))
  elif ! grep -q "^$file:$line: " <<< "$out"; then
    printf 'FAIL %s: the check did not name %s:%s:\n%s\n' "$name" "$file" "$line" "$out"
    failures=$((failures + 1))
  fi
}

expectPass
expectCaught contextThis Velmora/Requests/AskModel.cpp '    work.then(this, [this](int n) { use(n); });'
expectCaught chained Velmora/Requests/AskModel.cpp '        .then(m_model, [self] {});'
expectCaught spaced Velmora/Requests/AskModel.cpp '    work . then (qApp, [] {});'
expectCaught throughPointer Velmora/Frame/AfterWork.h '    future->then([this] { finish(); });'
expectCaught inATest Velmora/Requests/tests/AskModelTest.cpp '    model.checkStanding().then(&model, [] {});'
expectCaught afterAComment Velmora/Requests/AskModel.cpp '/* done */ work.then(this, [] {});'

if ((failures > 0)); then
  echo "$failures planted tree(s) not caught as they should be"
  exit 1
fi
echo "every planted continuation caught"
