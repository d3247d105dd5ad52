// A document signed by the product's own signing, with a fixed key, and the
// page as the signing stamps it: what a person holds when they check a
// printed page. Shared by the page tests and the page check's bench.
#pragma once

#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Support/Bytes.h"
#include "tests/support/chain/TestKey.h"
#include "tests/support/text/TextRaster.h"

#include <string>
#include <vector>

namespace velmora::paper {

// The signer's key the page tests sign with, fixed: the scan card the stamp
// prints is drawn from it, and the same key gives the same pixels.
test::TestKey signerKey();
// Another signer's key, fixed: a card of someone else's mark.
test::TestKey otherSignerKey();

struct SignedPaper {
    // The signer's key, fixed: the scan card the stamp prints is drawn
    // from it, and the same key gives the same pixels.
    test::TestKey key;
    // The number of the signer's mark.
    std::string locator;
    Bytes pdf;
    SignedDocument record;
    SignedDocument::Verdict check;

    // Signed with the page texts the signing reads from the PDF itself.
    explicit SignedPaper(const Bytes& pdf);
    // Signed with these page texts.
    SignedPaper(const Bytes& pdf, const std::vector<std::string>& pageTexts);

    // The signed PDF as the signing gives it back: its pages redrawn and
    // the signer's stamp (scan card, code line and footer) under the last
    // page's lines.
    Bytes stamped() const;
    // The same stamp drawn on another PDF: a page printed otherwise than
    // signed under the signed page's stamp.
    Bytes stamped(const Bytes& printed) const;

    // As the application checks a photograph: the card looked for on it
    // and the line under the card read for the code; the page alone cut
    // out of it, read whole for a check against the record's text where
    // that line held a code (as any page is read where not), and judged
    // against the record with the page's crops.
    DocumentVerdict judged(const text::GreyImage& grey) const;
};

// The verdict as the person reads it: the word and the sentences under it,
// one after another.
std::string shown(const DocumentVerdict& verdict);

// The rows of the comparison and the ink set apart, one a line, for a
// failure to show what was read.
std::string rowsOf(const DocumentVerdict& verdict);

} // namespace velmora::paper
