#!/usr/bin/env bash
# Runs the layer check over small trees of its own: a tree whose includes all
# run downward passes, and each planted upward include fails it, named by file
# and line.
#
# usage: LayerOrderCatches.sh <path of LayerOrder.sh>
set -euo pipefail

check=${1:-$(cd "$(dirname "$0")" && pwd)/LayerOrder.sh}
source "$(dirname "$0")/../support/checks/PlantedTrees.sh"

# A tree with one file in each layer of the application, every include
# running down or across the screen folders.
plantTree() {
  local tree=$1
  mkdir -p "$tree"/VelmoraVault/Support "$tree"/Velmora/{Style,Frame,Identity,Devices,Shell}/tests \
           "$tree"/tests/support/common
  printf '#pragma once\n' > "$tree/VelmoraVault/Support/Bytes.h"
  printf '#pragma once\n#include "VelmoraVault/Support/Bytes.h"\n' > "$tree/Velmora/Style/Palette.h"
  printf '#pragma once\n#include "Velmora/Style/Palette.h"\n' > "$tree/Velmora/Frame/MacSheet.h"
  printf '#pragma once\n#include "Velmora/Frame/MacSheet.h"\n#include "Velmora/Devices/DevicesModel.h"\n' \
    > "$tree/Velmora/Identity/IdentityModel.h"
  printf '#pragma once\n#include "Velmora/Style/Palette.h"\n' > "$tree/Velmora/Devices/DevicesModel.h"
  printf '#include "Velmora/Identity/IdentityModel.h"\n' > "$tree/Velmora/Devices/JoinView.cpp"
  printf '#pragma once\n#include "Velmora/Identity/IdentityModel.h"\n' > "$tree/Velmora/Shell/MacHome.h"
  printf '#include "Velmora/Shell/MacHome.h"\n' > "$tree/Velmora/main.cpp"
  printf '#pragma once\n' > "$tree/tests/support/common/TempHome.h"
  printf '#include "Velmora/Frame/MacSheet.h"\n#include "tests/support/common/TempHome.h"\n' \
    > "$tree/Velmora/Frame/tests/MacSheetTest.cpp"
  printf '#include "Velmora/Shell/MacHome.h"\n' > "$tree/Velmora/Shell/tests/MacHomeTest.cpp"
}

expectPass inOrder

expectCaught styleIncludesFrame Velmora/Style/Palette.h '#include "Velmora/Frame/MacSheet.h"'
expectCaught styleIncludesScreen Velmora/Style/Palette.h '#include "Velmora/Identity/IdentityModel.h"'
expectCaught frameIncludesScreen Velmora/Frame/MacSheet.h '#include "Velmora/Devices/DevicesModel.h"'
expectCaught frameIncludesShell Velmora/Frame/MacSheet.h '#include "Velmora/Shell/MacHome.h"'
expectCaught screenIncludesShell Velmora/Devices/JoinView.cpp '#include "Velmora/Shell/MacHome.h"'
expectCaught frameTestIncludesScreen Velmora/Frame/tests/MacSheetTest.cpp '#include "Velmora/Identity/IdentityModel.h"'
expectCaught libraryIncludesApp VelmoraVault/Support/Bytes.h '#include "Velmora/Style/Palette.h"'
expectCaught nameBesideTheFile Velmora/Frame/MacSheet.h '#include "../Shell/MacHome.h"'
expectCaught unplacedFolder Velmora/Gadgets/Gadget.h '#include "Velmora/Style/Palette.h"'

endPlanted
