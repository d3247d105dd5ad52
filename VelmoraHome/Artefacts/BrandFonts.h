#pragma once

#include "VelmoraHome/Artefacts/Ink.h"

namespace velmora::BrandFonts {

// One file of a brand family: the fonts are published one weight and one
// subset of letters to a file, and every subset file of a weight names the
// same family. The medium and light files name their own families ("Spline
// Sans Mono Medium", "Newsreader Light").
struct File {
    const char* name;
    const char* family;
    const char* subset;
    Ink::Face face;
    int weight;
};

// Every file scripts/setup.d/fonts fetches, the plain Latin subset of each
// weight first: the mono family is published in latin and latin-ext, the
// serif family in latin, latin-ext and vietnamese.
inline constexpr File files[] = {
    {"spline-sans-mono-latin-400-normal.woff", "Spline Sans Mono", "latin", Ink::Face::mono, 400},
    {"spline-sans-mono-latin-ext-400-normal.woff", "Spline Sans Mono", "latin-ext", Ink::Face::mono, 400},
    {"spline-sans-mono-latin-500-normal.woff", "Spline Sans Mono Medium", "latin", Ink::Face::mono, 500},
    {"spline-sans-mono-latin-ext-500-normal.woff", "Spline Sans Mono Medium", "latin-ext", Ink::Face::mono, 500},
    {"newsreader-latin-300-normal.woff", "Newsreader Light", "latin", Ink::Face::serif, 300},
    {"newsreader-latin-ext-300-normal.woff", "Newsreader Light", "latin-ext", Ink::Face::serif, 300},
    {"newsreader-vietnamese-300-normal.woff", "Newsreader Light", "vietnamese", Ink::Face::serif, 300},
    {"newsreader-latin-400-normal.woff", "Newsreader", "latin", Ink::Face::serif, 400},
    {"newsreader-latin-ext-400-normal.woff", "Newsreader", "latin-ext", Ink::Face::serif, 400},
    {"newsreader-vietnamese-400-normal.woff", "Newsreader", "vietnamese", Ink::Face::serif, 400},
};

} // namespace velmora::BrandFonts
