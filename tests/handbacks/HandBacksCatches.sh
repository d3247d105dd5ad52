#!/usr/bin/env bash
# Runs the hand-back check over small trees of its own: a tree that hands
# work back through afterWork passes, and each planted continuation fails it,
# named by file and line.
#
# usage: HandBacksCatches.sh <path of HandBacks.sh>
set -euo pipefail

check=${1:-$(cd "$(dirname "$0")" && pwd)/HandBacks.sh}
source "$(dirname "$0")/../support/checks/PlantedTrees.sh"

# A tree that hands every result back through afterWork; "then", "onFailed"
# and "onCanceled" stand only in comments, strings and names.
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
// Neither .onFailed(this, ...) nor .onCanceled(this, ...): afterWork passes
// a failure or a cancellation on.
void AskModel::onFailed(const QString& why) { m_onCanceled = false; setError(why); }
CPP
  printf 'TEST(AskModel, Then) { const auto thenText = "then"; const auto failed = "onFailed"; }\n' \
    > "$tree/Velmora/Requests/tests/AskModelTest.cpp"
}

expectPass clean
expectCaught contextThis Velmora/Requests/AskModel.cpp '    work.then(this, [this](int n) { use(n); });'
expectCaught chained Velmora/Requests/AskModel.cpp '        .then(m_model, [self] {});'
expectCaught spaced Velmora/Requests/AskModel.cpp '    work . then (qApp, [] {});'
expectCaught throughPointer Velmora/Frame/AfterWork.h '    future->then([this] { finish(); });'
expectCaught inATest Velmora/Requests/tests/AskModelTest.cpp '    model.checkStanding().then(&model, [] {});'
expectCaught afterAComment Velmora/Requests/AskModel.cpp '/* done */ work.then(this, [] {});'
expectCaught failedWithContext Velmora/Requests/AskModel.cpp '    work.onFailed(this, [this] { setError(); });'
expectCaught canceledWithContext Velmora/Requests/AskModel.cpp '    work.onCanceled(this, [this] { setBusy(false); });'
expectCaught failedThroughPointer Velmora/Frame/AfterWork.h '    future->onFailed(qApp, [] (const std::exception&) {});'
expectCaught canceledChained Velmora/Requests/AskModel.cpp '        .onCanceled (m_model, [self] {});'

endPlanted
