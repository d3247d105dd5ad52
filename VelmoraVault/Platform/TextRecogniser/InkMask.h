// The page's ink, one bit a pixel, as the check looks for ink no line of
// print holds.
#pragma once

struct Pix;

namespace velmora {

// The page's ink, one bit a pixel: the paper's light evened out to one
// grey, the grain smoothed, and every pixel set that stands clearly darker
// than the paper about it. Print in a grey as pale as a tenth of black on
// white is ink here, though a recogniser's own threshold takes it for paper.
//
// The paper's light is Leptonica's background map (tiles of 10 by 15
// pixels, their print left out), smoothed and inverted into a gain a tile;
// the grain is smoothed over 3 by 3 pixels. Leptonica would make the
// evened page, then its smoothed copy, then threshold that: three passes
// over the page and two images of it held. Here the gain is applied, the
// 3 by 3 sums taken and compared in one pass, rounded as Leptonica rounds
// them, so that the mask is the one its three calls make, to the bit. A
// page too small for a map to be made and smoothed goes through those
// three calls.
//
// A new image the caller destroys; none for an image of another depth than
// 8 or with a colour map, or when Leptonica cannot make its images.
Pix* inkMask(Pix* grey);

// The paper's grey a tile of 10 by 15 pixels that inkMask evens the page
// by: Leptonica's background map of `grey` (pixGetBackgroundGrayMap with
// no image mask, print below 100, at least 50 pixels of paper a tile),
// the same to the byte. The print is found and widened, and the tiles
// summed, eight pixels or a word of them at a time where Leptonica takes
// each pixel alone or passes over the image once for each shift; the
// tiles too full of print are filled by Leptonica. A new image the caller
// destroys; none for an image of another depth than 8 or with a colour
// map, or where Leptonica could make no map.
Pix* paperMap(Pix* grey);

} // namespace velmora
