#!/usr/bin/env bash
# Runs the work-pool check over small trees of its own: a tree whose work
# goes to the application's pool, or to a pool of a class's own, passes, and
# each planted hand-off to Qt's global pool fails it, named by file and line.
#
# usage: WorkPoolCatches.sh <path of WorkPool.sh>
set -euo pipefail

check=${1:-$(cd "$(dirname "$0")" && pwd)/WorkPool.sh}
source "$(dirname "$0")/../support/checks/PlantedTrees.sh"

# A tree that runs its work on workPool() or a member pool; the global pool
# stands only in comments, strings and names.
plantTree() {
  local tree=$1
  mkdir -p "$tree"/Velmora/{Frame,Requests/tests,Devices}
  printf '#pragma once\n// Never QtConcurrent::run([] {}) on the global pool.\nQThreadPool* workPool();\n' \
    > "$tree/Velmora/Frame/WorkPool.h"
  cat > "$tree/Velmora/Requests/AskModel.cpp" <<'CPP'
// Not QtConcurrent::run([this] { read(); }): QThreadPool::globalInstance()
/* is shared with the window's painting; nor QtConcurrent::run([] {}) in a
   block that runs on, QtConcurrent::run(read) */
QFuture<int> AskModel::checkStanding()
{
    return afterWork(this, QtConcurrent::run(workPool(), [] { return 1; }), [this](int) { setDone(true); });
}
QFuture<void> AskModel::send()
{
    return QtConcurrent::run(velmora::app::workPool(), &AskModel::sendNow, this);
}
QFuture<void> AskModel::later()
{
    return QtConcurrent::run(
        workPool(),
        [] {});
}
void AskModel::say() { setText("QtConcurrent::run([] {}) and QThreadPool::globalInstance()"); }
CPP
  printf 'QFuture<void> Watcher::note() { return QtConcurrent::run(&m_order, [] {}); }\n' \
    > "$tree/Velmora/Devices/DeviceListWatcher.cpp"
  printf 'TEST(AskModel, Waits) { workPool()->waitForDone(); const auto globalInstance = 1; }\n' \
    > "$tree/Velmora/Requests/tests/AskModelTest.cpp"
}

expectPass clean
expectCaught lambda Velmora/Requests/AskModel.cpp '    afterWork(this, QtConcurrent::run([this] { return read(); }), [](int) {});'
expectCaught memberFunction Velmora/Requests/AskModel.cpp '    QtConcurrent::run(&AskModel::sendNow, this);'
expectCaught freeFunction Velmora/Requests/AskModel.cpp '    auto done = QtConcurrent::run(readAll, base);'
expectCaught spaced Velmora/Requests/AskModel.cpp '    QtConcurrent :: run ( [] {} );'
expectCaught mapped Velmora/Requests/AskModel.cpp '    QtConcurrent::mapped(pages, drawPage);'
expectCaught afterAComment Velmora/Requests/AskModel.cpp '/* done */ QtConcurrent::run([] {});'
expectCaught afterAString Velmora/Requests/AskModel.cpp '    log("run"); QtConcurrent::run([] {});'
expectCaught secondOnALine Velmora/Requests/AskModel.cpp '    QtConcurrent::run(workPool(), [] {}); QtConcurrent::run([] {});'
expectCaught argumentsBelow Velmora/Requests/AskModel.cpp 'auto late = QtConcurrent::run(
    [] {});'
expectCaught globalPool Velmora/Frame/WorkPool.h 'inline QThreadPool* pool() { return QThreadPool::globalInstance(); }'
expectCaught waitInATest Velmora/Requests/tests/AskModelTest.cpp '    QThreadPool::globalInstance()->waitForDone();'
expectCaught notAMember Velmora/Devices/DeviceListWatcher.cpp '    QtConcurrent::run(&readOne, base);'

endPlanted
