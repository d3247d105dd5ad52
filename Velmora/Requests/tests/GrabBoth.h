#pragma once

// Saves a request screen as it stands, light and then dark, into the build
// tree's gallery for review by eye, checking its look in each.

#include "Velmora/Style/tests/ScreenCheck.h"
