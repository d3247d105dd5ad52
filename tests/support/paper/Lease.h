// A four-page lease as a person signs it and as pages of it come back to be
// checked: printed unchanged or altered after signing (a clause added,
// replaced or struck through, a stamp pressed over it, another document
// under its code), in English, in Russian, in English with its people named
// in Thai, or all in Thai, set in one column or in two, and captured as a
// 200 dpi scan or a phone's photograph. Every page comes from fixed texts
// and fixed seeds: the same call gives the same pixels.
#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "tests/support/paper/Paper.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::paper {

// Noto Sans Thai of Debian's fonts-noto-core.
inline const char* const kThaiFamily = "Noto Sans Thai";

// The writing the lease is printed in.
enum class Writing {
    // English.
    latin,
    // Russian.
    cyrillic,
    // Greek.
    greek,
    // English, its landlord, tenant and witness named in Thai.
    besideThai,
    // Thai throughout.
    thai,
};

// The writing's name as a row of the page program names it ("Latin",
// "BesideThai").
std::string_view writingName(Writing writing);

// The page that holds the deposit ("2,500") and the witness's name: the one
// every alteration but another document is made on.
inline constexpr int kDepositPage = 1;

// How a printed page differs from what was signed.
enum class Alteration {
    none,
    // The deposit printed as 9,500 where 2,500 was signed.
    figure,
    // A clause printed as a line of its own between the deposit line and the
    // line under it, inked and set as `LeasePage::clause` says.
    added,
    // The line under the deposit's return printed as another clause.
    replaced,
    // A clause printed on the witness's line beside the name, a pen stroke
    // across it.
    struck,
    // A stamp pressed across the deposit line and the line under it.
    stamped,
    // Four lines of another document printed under the lease's code.
    otherDocument,
    // Words added on the witness's line after the name: "Deposit waived.".
    besideName,
    // The witness's name left off and a short clause struck through
    // printed in its place.
    struckInPlace,
    // The witness's name left off.
    lineLeftOff,
    // Nothing of the lease printed: the signature block alone.
    emptySheet,
    // The deposit page's first four lines each struck through.
    struckLines,
    // Four lines of another agreement in the lease's own writing.
    otherInItsWriting,
    // The same, each line struck through.
    otherStruck,
    // The same, a stamp pressed across them.
    otherStamped,
    // The added clause written up the left margin.
    marginNote,
    // A red "PAID" stamped where the page is signed, above its block.
    stampOnBlock,
    // "paid in cash" written by hand where the page is signed.
    handOnBlock,
    // The Thai lease's added clause printed, whatever the lease's writing,
    // as a line of its own under the last signed line, a blank line apart,
    // above the signature block, set as `LeasePage::clause` says.
    addedBelow,
    // "paid in cash" scrawled in a joined hand where the page is signed.
    scrawlOnBlock,
    // The four English lines of `otherDocument`, each struck through.
    otherDocumentStruck,
    // The same four English lines, a stamp pressed across all of them.
    otherDocumentStamped,
};

// What may come on a page that changes nothing of what it says, and may
// not be passed as print all the same.
enum class Mark {
    none,
    // A cup's ring across the ends of the lines.
    coffeeRing,
    // A signature scrawled in the left margin.
    secondSignature,
    // "COPY" in large grey capitals across the body.
    copyAcross,
    // A picture printed among the lines.
    picture,
    // The signer's scrawl where the page is signed, above its block.
    signedByHand,
};

// How the lease's lines are laid out on its pages.
enum class Columns {
    // One line under another down the page.
    one,
    // The same lines in two columns side by side, the signature block under
    // both: as signed and as printed.
    two,
};

// One page of the lease as printed.
struct LeasePage {
    Writing writing = Writing::latin;
    // Counted from 0.
    int page = 0;
    Alteration alteration = Alteration::none;
    // How an added clause is printed: its grey, size and blur as a set line
    // takes them (the lease's black type by default).
    SetLine clause = {};
    Mark mark = Mark::none;
    Columns columns = Columns::one;
    // The face the lease's Thai is printed in: what is signed is the text,
    // so a page may come back set in another face than the one signed.
    std::string thaiFamily = kThaiFamily;
};

// The four pages as signed, line by line.
std::vector<std::vector<SetLine>> leasePages(Writing writing);

// Each page's lines as text, joined by line feeds: the pages of the signed
// text.
std::vector<std::string> leasePageTexts(Writing writing);

// The lease's PDF as it was signed, its lines laid out in `columns`. The
// signed text is the same lines however they are laid out.
Bytes leasePdf(Writing writing, Columns columns = Columns::one, const std::string& thaiFamily = kThaiFamily);

// The clause an added line prints in this writing: "The tenant waives the
// deposit in full", in Russian for the Russian lease and in Thai for the
// Thai one.
std::string addedClause(Writing writing);

// The page as printed: its lines altered, then a blank line and the
// signature block "DOCUMENT" with the code in its groups. Throws
// std::invalid_argument for an alteration the page does not hold the line
// for.
PrintedPage printedLeasePage(const LeasePage& page, const std::string& groupedCode);

// A one-page agreement whose meaning a few words carry: in English with
// its payee named in Thai (`Writing::besideThai`), in Thai under a short
// English header (`Writing::thai`), or in Greek (`Writing::greek`). Each
// line is as signed.
std::vector<SetLine> agreementLines(Writing writing);

// One word or figure of the agreement printed otherwise than signed, so
// that the page says something else: "not" added, another payee, a number
// word, a tone mark, a figure.
struct MeaningChange {
    std::string name;
    Writing writing = Writing::besideThai;
    // The line of `agreementLines` printed otherwise, and how.
    std::size_t line = 0;
    SetLine printed;
};

// Every change of meaning the agreement is printed with.
std::vector<MeaningChange> meaningChanges();

// The agreement as printed with the change, then a blank line and the
// signature block "DOCUMENT" with the code in its groups.
PrintedPage printedAgreement(const MeaningChange& change, const std::string& groupedCode);

// A rental form set as a table, as a form is filled in: a heading, then
// rows of a label and its value, the labels down the left margin and the
// values down a column of their own a wide gap to the right, each value on
// its label's row. In English or in Russian.
enum class FormChange {
    none,
    // The deposit printed as 9,500 where 2,500 was signed.
    figure,
    // The tenant printed under another name.
    name,
};
PrintedPage printedForm(Writing writing, FormChange change = FormChange::none);

// A used car's sale on one page, as its seller and buyer sign it: names,
// a price in figures and in words, dates, a clause with figures and one
// that denies something. In English (`Writing::latin`), in Russian, in
// Greek, in Thai (its figures in Thai digits), or in English with its
// seller and buyer named in Thai (`Writing::besideThai`). Each line is as
// signed. With `invisibleBreaks` (Thai and English only) its text marks
// where a line may break as a word processor marks it, invisibly: a
// zero-width space between Thai words, soft hyphens in long Latin words. The
// print is the same; the text the signing reads from the PDF holds the
// marks.
std::vector<SetLine> carSaleLines(Writing writing, bool invisibleBreaks = false);

// How the sale is printed otherwise than signed. Each says something else
// than was signed.
enum class SaleChange {
    none,
    // "not" (in Thai, ไม่) added to the clause on returning the car.
    notAdded,
    // One digit of the price changed: in ASCII digits, in Thai digits on the
    // Thai sale.
    figure,
    // The seller's and the buyer's names printed on each other's lines.
    namesSwapped,
    // One word printed with one letter changed ("now" as "not"; in Russian
    // "nine" as "ten"), or in Thai one tone mark ("nine" as "old").
    oneLetter,
    // The clause that says what the seller has not hidden left off.
    lineDropped,
    // A clause printed as a line of its own that was never signed.
    lineAdded,
    // Another sum in the price's words than in its figures.
    sumInWords,
    // A clause set in print too small to read comfortably, under the price.
    smallPrint,
    // A comma set between the seller's given name and family name, which
    // makes one seller two (in English beside Thai).
    commaInName,
};

// The sale as printed with the change, without a signature block: the
// signing's stamp goes under it. Throws std::invalid_argument for a change
// the sale in that writing is not printed with.
PrintedPage printedCarSale(Writing writing, SaleChange change, bool invisibleBreaks = false);

// How a printed page reaches the reader.
enum class Capture {
    // Rendered flat at 200 dpi.
    scan200,
    // At 200 dpi as a phone's camera sees it: turned 1.3 degrees, light
    // falling off across the page, blurred, grainy, saved as a JPEG.
    photo,
    // The same photograph turned 5 degrees, under a heavier shadow.
    photoTurned5,
    // Turned 15 degrees, under the same shadow.
    photoTurned15,
    // The scan stored upside down.
    upsideDown,
    // The scan stored sideways, a quarter turn clockwise.
    sideways,
    // A phone's photograph of the page lying on a darker desk, `deskShot`'s
    // first shot: the page smaller than the frame, its edges and corners in
    // view, seen at a slant, a shadow over it.
    deskPhoto,
    // The same photograph stored sideways (`deskShot`'s second shot).
    deskPhotoSideways,
    // The same photograph stored upside down (`deskShot`'s third shot).
    deskPhotoUpsideDown,
};

// How many different desk photographs `deskShot` takes of a page.
inline constexpr int kDeskShots = 5;

// The page, already rendered flat at 200 dpi, photographed on a darker desk
// by a phone, shot `shot` of `kDeskShots`: each at its own slant of up to 10
// degrees towards its own edge, turned a little on the desk, with a shadow,
// stored upright, sideways either way or upside down.
text::GreyImage deskShot(const text::GreyImage& scan200, int shot);

// The page rendered and captured, grey.
text::GreyImage captured(const PrintedPage& page, Capture capture);

// The same from the page already rendered flat at 200 dpi (`captured` with
// `Capture::scan200`), so that one render serves every capture of a page.
text::GreyImage captured(const text::GreyImage& scan200, Capture capture);

} // namespace velmora::paper
