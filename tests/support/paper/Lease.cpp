/*
 * Sets sample documents for printing: a lease, a short agreement, a rental form and a car sale, in
 * several writings. The printing functions start from the signed lines, apply the change asked for
 * and return a page, which `captured` renders and can wear down as a photo would. Changes find
 * their place by line index, so the order of lines in each writing is tied to the constants and
 * tables here. Asking for a change that the chosen page or writing cannot carry throws
 * std::invalid_argument rather than printing the page unaltered.
 */
#include "tests/support/paper/Lease.h"

#include <functional>
#include <stdexcept>

namespace velmora::paper {

namespace {

// The deposit page's lines, the same in every writing.
constexpr std::size_t kDepositLine = 0;
// Inserting a clause at this index puts it between the deposit sentence and the sentence on its
// return.
constexpr std::size_t kReturnLine = 1;
constexpr std::size_t kDeductionLine = 2;
constexpr std::size_t kWitnessLine = 4;

// Spliced into the English, Russian and Greek lease and into the form, so that a later search for
// this exact text finds it. The Thai lease states no figure.
const std::string kSignedDeposit = "2,500";
// Has the signed figure's length and differs in the first digit alone, so the rest of an altered
// line stays as it was.
const std::string kAlteredDeposit = "9,500";

// The people of the lease, named in Thai.
const std::string kThaiLandlord = "\u0E2A\u0E21\u0E28\u0E23\u0E35 \u0E21\u0E35\u0E2A\u0E38\u0E02";
const std::string kThaiTenant = "\u0E27\u0E34\u0E0A\u0E31\u0E22 \u0E23\u0E31\u0E01\u0E44\u0E17\u0E22";
const std::string kThaiWitness = "\u0E2A\u0E21\u0E0A\u0E32\u0E22 \u0E43\u0E08\u0E14\u0E35";

// Lines of one writing, each one piece in the lease's face.
std::vector<SetLine> plain(const std::vector<std::string>& texts)
{
    std::vector<SetLine> lines;
    for (const std::string& text : texts)
        lines.push_back({text});
    return lines;
}

std::vector<SetLine> thaiLines(const std::vector<std::string>& texts)
{
    std::vector<SetLine> lines;
    for (const std::string& text : texts)
        lines.push_back({text, kThaiFamily});
    return lines;
}

// An English label followed by a name in Thai.
SetLine labelledInThai(const std::string& label, const std::string& name)
{
    // The name goes into `then`, the pieces that follow the line's own text, so one line can carry
    // two faces.
    return {label, kFontFamily, {{name, kThaiFamily}}};
}

// Serves both the latin and the besideThai writing. The wording is the same in both; `namesInThai`
// changes just the names of landlord, tenant and witness.
std::vector<std::vector<SetLine>> english(bool namesInThai)
{
    // For Thai names the Latin spelling goes unused and the label keeps its own face. Otherwise
    // label and name are joined into a single piece, as in "Landlord: Anna Berg".
    const auto named = [&](const std::string& label, const std::string& latin, const std::string& thai) {
        return namesInThai ? labelledInThai(label, thai) : SetLine{label + latin};
    };
    std::vector<SetLine> deposit = plain({"The tenant pays a deposit of " + kSignedDeposit + " euros on signing",
                                          "It is returned within a month of the end of the lease",
                                          "less the cost of any damage beyond fair wear", "Witnessed by"});
    // Follows the four plain lines, so the name gets index 4, which is what kWitnessLine expects.
    // It stands alone on its line, so in Thai the whole line takes the Thai face.
    deposit.push_back(namesInThai ? SetLine{kThaiWitness, kThaiFamily} : SetLine{"Maria Lopez"});
    deposit.push_back({"Both sides keep a copy of this page"});
    std::vector<SetLine> parties = plain({"Agreed by the landlord and the tenant"});
    parties.push_back(named("Landlord: ", "Anna Berg", kThaiLandlord));
    parties.push_back(named("Tenant: ", "Omar Haddad", kThaiTenant));
    parties.push_back({"Keys: two sets, handed over on the first day"});
    // The deposit page comes second, after the terms. printedLeasePage applies fixed line numbers
    // to the page that kDepositPage names, so the pages must keep this order in each writing.
    return {plain({"Lease of the flat at 12 Harbour Road", "The landlord lets the flat to the tenant named below",
                   "The lease runs for twelve months from 1 June 2025",
                   "The rent is 900 euros a month, paid by bank transfer", "on the first day of each month"}),
            deposit,
            plain({"The landlord repairs the roof, the walls and the pipes",
                   "The tenant keeps the flat clean and in good repair",
                   "The tenant may not sublet without written consent",
                   "Either side may end the lease with two months of notice",
                   "given in writing to the address above"}),
            parties};
}

// Follows the English lease page by page, with 5, 6, 5 and 4 lines. The names are spelled in
// Cyrillic, so no piece needs the Thai face.
std::vector<std::vector<SetLine>> russian()
{
    return {plain({"Договор аренды квартиры на Гаванской улице, 12", "Наймодатель сдаёт квартиру нанимателю",
                   "Срок аренды двенадцать месяцев с 1 июня 2025 года",
                   "Плата 900 евро в месяц банковским переводом", "в первый день каждого месяца"}),
            plain({"Наниматель вносит залог " + kSignedDeposit + " евро при подписании",
                   "Залог возвращается в течение месяца после окончания",
                   "за вычетом стоимости ущерба сверх обычного износа", "Свидетель", "Мария Лопес",
                   "Каждая сторона хранит копию этой страницы"}),
            plain({"Наймодатель ремонтирует крышу, стены и трубы",
                   "Наниматель содержит квартиру в чистоте и порядке",
                   "Наниматель не сдаёт квартиру в субаренду без согласия",
                   "Любая сторона может расторгнуть договор за два месяца",
                   "письменным уведомлением по адресу выше"}),
            plain({"Подписано наймодателем и нанимателем", "Наймодатель: Анна Берг", "Наниматель: Омар Хаддад",
                   "Ключи: два комплекта, передаются в первый день"})};
}

// Has the same 5, 6, 5 and 4 lines as the English lease. The signed deposit is spliced into the
// first line of the second page, where Alteration::figure looks for it.
std::vector<std::vector<SetLine>> greek()
{
    return {plain({"Μίσθωση του διαμερίσματος στην οδό Λιμανιού 12",
                   "Ο εκμισθωτής μισθώνει το διαμέρισμα στον μισθωτή",
                   "Η μίσθωση διαρκεί δώδεκα μήνες από 1 Ιουνίου 2025",
                   "Το μίσθωμα είναι 900 ευρώ τον μήνα με έμβασμα", "την πρώτη ημέρα κάθε μήνα"}),
            plain({"Ο μισθωτής δίνει εγγύηση " + kSignedDeposit + " ευρώ με την υπογραφή",
                   "Επιστρέφεται σε έναν μήνα από τη λήξη της μίσθωσης",
                   "μείον το κόστος ζημιών πέρα από τη συνήθη φθορά", "Μάρτυρας", "Μαρία Λόπεζ",
                   "Κάθε πλευρά κρατά αντίγραφο αυτής της σελίδας"}),
            plain({"Ο εκμισθωτής επισκευάζει στέγη, τοίχους και σωλήνες",
                   "Ο μισθωτής κρατά το διαμέρισμα καθαρό και σε καλή κατάσταση",
                   "Ο μισθωτής δεν υπεκμισθώνει χωρίς γραπτή συναίνεση",
                   "Κάθε πλευρά λύει τη μίσθωση με δύο μήνες προειδοποίηση", "γραπτώς στη διεύθυνση παραπάνω"}),
            plain({"Συμφωνήθηκε από τον εκμισθωτή και τον μισθωτή", "Εκμισθωτής: Άννα Μπεργκ",
                   "Μισθωτής: Ομάρ Χαντάντ", "Κλειδιά: δύο σετ, παραδίδονται την πρώτη ημέρα"})};
}

// Shorter than the other leases, with 4, 6, 4 and 4 lines, yet its deposit page keeps the same six
// places. Adjacent string literals join into one line, so the commas alone part the lines; a lost
// comma would merge two of them and shift the indexes that follow.
std::vector<std::vector<SetLine>> thai()
{
    return {thaiLines({"\u0E2A\u0E31\u0E0D\u0E0D\u0E32\u0E40\u0E0A\u0E48\u0E32\u0E2B\u0E49\u0E2D\u0E07\u0E0A\u0E38\u0E14",
                       "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E08\u0E48\u0E32\u0E22\u0E04\u0E48\u0E32\u0E40"
                       "\u0E0A\u0E48\u0E32\u0E17\u0E38\u0E01\u0E40\u0E14\u0E37\u0E2D\u0E19",
                       "\u0E2A\u0E31\u0E0D\u0E0D\u0E32\u0E21\u0E35\u0E2D\u0E32\u0E22\u0E38\u0E2A\u0E34\u0E1A\u0E2A"
                       "\u0E2D\u0E07\u0E40\u0E14\u0E37\u0E2D\u0E19",
                       "\u0E1C\u0E39\u0E49\u0E43\u0E2B\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E0B\u0E48\u0E2D\u0E21\u0E2B"
                       "\u0E25\u0E31\u0E07\u0E04\u0E32\u0E41\u0E25\u0E30\u0E17\u0E48\u0E2D\u0E19\u0E49\u0E33"}),
            thaiLines({"\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E27\u0E32\u0E07\u0E40\u0E07\u0E34\u0E19\u0E1B"
                       "\u0E23\u0E30\u0E01\u0E31\u0E19\u0E40\u0E21\u0E37\u0E48\u0E2D\u0E25\u0E07\u0E19\u0E32\u0E21",
                       "\u0E04\u0E37\u0E19\u0E40\u0E07\u0E34\u0E19\u0E1B\u0E23\u0E30\u0E01\u0E31\u0E19\u0E20\u0E32"
                       "\u0E22\u0E43\u0E19\u0E2B\u0E19\u0E36\u0E48\u0E07\u0E40\u0E14\u0E37\u0E2D\u0E19",
                       "\u0E2B\u0E31\u0E01\u0E04\u0E48\u0E32\u0E40\u0E2A\u0E35\u0E22\u0E2B\u0E32\u0E22\u0E17\u0E35"
                       "\u0E48\u0E40\u0E01\u0E34\u0E19\u0E01\u0E32\u0E23\u0E43\u0E0A\u0E49\u0E07\u0E32\u0E19\u0E1B"
                       "\u0E01\u0E15\u0E34",
                       "\u0E1E\u0E22\u0E32\u0E19", kThaiWitness,
                       "\u0E17\u0E31\u0E49\u0E07\u0E2A\u0E2D\u0E07\u0E1D\u0E48\u0E32\u0E22\u0E40\u0E01\u0E47\u0E1A"
                       "\u0E2A\u0E33\u0E40\u0E19\u0E32\u0E2B\u0E19\u0E49\u0E32\u0E19\u0E35\u0E49"}),
            thaiLines({"\u0E2B\u0E49\u0E32\u0E21\u0E43\u0E2B\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E0A\u0E48\u0E27\u0E07"
                       "\u0E42\u0E14\u0E22\u0E44\u0E21\u0E48\u0E44\u0E14\u0E49\u0E23\u0E31\u0E1A\u0E2D\u0E19\u0E38"
                       "\u0E0D\u0E32\u0E15",
                       "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E23\u0E31\u0E01\u0E29\u0E32\u0E2B\u0E49\u0E2D"
                       "\u0E07\u0E43\u0E2B\u0E49\u0E2A\u0E30\u0E2D\u0E32\u0E14",
                       "\u0E1A\u0E2D\u0E01\u0E40\u0E25\u0E34\u0E01\u0E2A\u0E31\u0E0D\u0E0D\u0E32\u0E25\u0E48\u0E27"
                       "\u0E07\u0E2B\u0E19\u0E49\u0E32\u0E2A\u0E2D\u0E07\u0E40\u0E14\u0E37\u0E2D\u0E19",
                       "\u0E41\u0E08\u0E49\u0E07\u0E40\u0E1B\u0E47\u0E19\u0E25\u0E32\u0E22\u0E25\u0E31\u0E01\u0E29"
                       "\u0E13\u0E4C\u0E2D\u0E31\u0E01\u0E29\u0E23"}),
            thaiLines({"\u0E25\u0E07\u0E19\u0E32\u0E21\u0E42\u0E14\u0E22\u0E1C\u0E39\u0E49\u0E43\u0E2B\u0E49\u0E40"
                       "\u0E0A\u0E48\u0E32\u0E41\u0E25\u0E30\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32",
                       "\u0E1C\u0E39\u0E49\u0E43\u0E2B\u0E49\u0E40\u0E0A\u0E48\u0E32 " + kThaiLandlord,
                       "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32 " + kThaiTenant,
                       "\u0E1E\u0E22\u0E32\u0E19 " + kThaiWitness})};
}

// The clause that replaces the line under the deposit's return.
std::string replacingClause(Writing writing)
{
    // Cyrillic has a clause of its own; the other writings, Greek and Thai included, get the
    // English one.
    return writing == Writing::cyrillic ? "и наймодатель может оставить его себе без причины"
                                        : "and the landlord may keep all of it for any reason";
}

// The clause written beside the witness's name.
std::string witnessClause(Writing writing)
{
    // Chosen as in replacingClause: Russian for Cyrillic, English for the rest. The clause repeats
    // the witness label, since it is printed on the name's line and not on the label's.
    return writing == Writing::cyrillic ? "Свидетель: наниматель отказывается от залога полностью"
                                        : "Witness: the tenant waives the deposit in full";
}

// The words added beside the witness's name, and the short clause struck
// in its place.
std::string besideNameWords(Writing writing)
{
    // The texts open with two spaces because they are appended as a piece right after the name on
    // the same line. The default covers latin, greek and besideThai.
    switch (writing) {
    case Writing::cyrillic:
        return "  Залог не взимается.";
    case Writing::thai:
        return "  \u0E44\u0E21\u0E48\u0E15\u0E49\u0E2D\u0E07\u0E27\u0E32\u0E07\u0E40\u0E07\u0E34\u0E19";
    default:
        return "  Deposit waived.";
    }
}

std::string shortClause(Writing writing)
{
    // Takes the place of the witness's whole line, so unlike besideNameWords it needs no leading
    // spaces.
    return writing == Writing::cyrillic ? "Плата 1 рубль." : "Rent 1 THB.";
}

// The family a text of this writing is set in.
std::string familyFor(Writing writing)
{
    // besideThai counts as a default-face writing, because its sentences are English and just the
    // names in it are Thai.
    return writing == Writing::thai ? kThaiFamily : kFontFamily;
}

// The line with every piece set in the Thai face set in `family` instead.
void inThaiFamily(SetLine& line, const std::string& family)
{
    // A piece in any other face is left alone, so English labels beside Thai names keep theirs.
    if (line.family == kThaiFamily)
        line.family = family;
    // Goes down into the following pieces as well. In "Landlord: " followed by a Thai name, the
    // line's own face is the default one and the Thai stands in `then`, so a check of the line
    // alone would miss it.
    for (SetLine& piece : line.then)
        inThaiFamily(piece, family);
}

// Four lines of another agreement in a writing.
std::vector<std::string> otherAgreement(Writing writing)
{
    // Greek and besideThai have no text of their own here and fall through to the English lines at
    // the end. Those differ from kOtherDocument, so the two kinds of foreign agreement stay
    // distinct even in an English lease.
    if (writing == Writing::cyrillic)
        return {"Наниматель не вносит залог.", "Плата идёт брату наймодателя.",
                "Любая сторона расторгает договор без уведомления.", "Мебель остаётся у нанимателя."};
    if (writing == Writing::thai)
        return {"\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E44\u0E21\u0E48\u0E15\u0E49\u0E2D\u0E07\u0E08"
                "\u0E48\u0E32\u0E22\u0E04\u0E48\u0E32\u0E40\u0E0A\u0E48\u0E32",
                "\u0E40\u0E07\u0E34\u0E19\u0E08\u0E48\u0E32\u0E22\u0E43\u0E2B\u0E49\u0E19\u0E49\u0E2D\u0E07"
                "\u0E0A\u0E32\u0E22",
                "\u0E40\u0E25\u0E34\u0E01\u0E44\u0E14\u0E49\u0E17\u0E31\u0E19\u0E17\u0E35",
                "\u0E40\u0E1F\u0E2D\u0E23\u0E4C\u0E19\u0E34\u0E40\u0E08\u0E2D\u0E23\u0E4C\u0E40\u0E1B\u0E47"
                "\u0E19\u0E02\u0E2D\u0E07\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32"};
    return {"The tenant pays no deposit at all.", "The rent is paid to the landlord's sister.",
            "Either side may end it at once.", "The furniture goes with the tenant."};
}

// Four lines of another agreement, English whatever the lease's writing.
const std::vector<std::string> kOtherDocument = {
    "The tenant waives the deposit in full.", "The rent is paid to the landlord's brother.",
    "Either side may end it without notice.", "The tenant keeps the furniture."};

} // namespace

std::vector<std::vector<SetLine>> leasePages(Writing writing)
{
    switch (writing) {
    case Writing::latin:
        return english(false);
    case Writing::cyrillic:
        return russian();
    case Writing::greek:
        return greek();
    case Writing::besideThai:
        return english(true);
    case Writing::thai:
        return thai();
    }
    // The switch has no default, so a compiler that checks enum switches can point at a new
    // writing without a case. A value outside the enumeration ends here.
    throw std::invalid_argument("no such writing");
}

std::vector<std::string> leasePageTexts(Writing writing)
{
    std::vector<std::string> texts;
    for (const std::vector<SetLine>& lines : leasePages(writing)) {
        // Joins the page's lines with a newline before each but the first: "A" and "B" give
        // "A\nB", with none at the end. wholeText takes in the pieces after a line's own text, so
        // names in a second face are part of the result.
        std::string text;
        for (const SetLine& line : lines)
            text += (text.empty() ? "" : "\n") + line.wholeText();
        texts.push_back(text);
    }
    return texts;
}

Bytes leasePdf(Writing writing, Columns columns, const std::string& thaiFamily)
{
    // A fresh copy of the signed pages, so the changes of face and the moves below touch nothing
    // that a later call sees.
    std::vector<std::vector<SetLine>> set = leasePages(writing);
    if (thaiFamily != kThaiFamily)
        for (std::vector<SetLine>& lines : set)
            for (SetLine& line : lines)
                inThaiFamily(line, thaiFamily);
    // The one-column lease goes to the PDF writer as bare lines; the two-column one needs a
    // PrintedPage for each page, because the column count of lines is a field of that type.
    if (columns == Columns::one)
        return makePdfInFamilies(set);
    std::vector<PrintedPage> pages;
    for (std::vector<SetLine>& lines : set) {
        // Counted before the move below, which gives the lines away; counted afterwards, the page
        // would be told of no lines in columns. All of a page's lines are in the columns here,
        // since this lease carries no "DOCUMENT" line.
        const std::size_t count = lines.size();
        pages.push_back({std::move(lines)});
        pages.back().twoColumns = count;
    }
    return makePrintedPdf(pages);
}

std::string addedClause(Writing writing)
{
    // Thai and Cyrillic have their own wording; latin, greek and besideThai share the English
    // sentence. Both the inserted clause and the margin note take their words from here.
    if (writing == Writing::thai)
        return "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E2A\u0E25\u0E30\u0E2A\u0E34\u0E17\u0E18\u0E34"
               "\u0E4C\u0E40\u0E07\u0E34\u0E19\u0E1B\u0E23\u0E30\u0E01\u0E31\u0E19\u0E17\u0E31\u0E49\u0E07"
               "\u0E2B\u0E21\u0E14";
    return writing == Writing::cyrillic ? "Наниматель отказывается от залога полностью"
                                        : "The tenant waives the deposit in full";
}

// Works in a fixed order: copy the signed page, apply the alteration, append the blank line and
// the "DOCUMENT" line, add what lies on that block, then the mark, and last exchange the Thai
// face. Later steps use line counts left by earlier ones, so moving a step changes where things
// land.
PrintedPage printedLeasePage(const LeasePage& page, const std::string& groupedCode)
{
    const std::vector<std::vector<SetLine>> pages = leasePages(page.writing);
    // `at` throws std::out_of_range for a page past the last; a negative number turns into a huge
    // index in the cast and throws too.
    PrintedPage out{pages.at(static_cast<std::size_t>(page.page))};
    std::vector<SetLine>& lines = out.lines;
    const bool onDepositPage = page.page == kDepositPage;
    // Must run before the deposit page's line constants are used, because `lines[...]` is
    // unchecked. The last page has four lines, so kWitnessLine, 4, would already lie past its end.
    const auto needDepositPage = [&] {
        if (!onDepositPage)
            throw std::invalid_argument("the alteration is made on the deposit page");
    };
    switch (page.alteration) {
    case Alteration::none:
        break;
    case Alteration::figure: {
        needDepositPage();
        std::string& text = lines[kDepositLine].text;
        // In English the line is "The tenant pays a deposit of 2,500 euros on signing": the figure
        // is found at 29 and its five characters become "9,500". The Thai lease has no figure, so
        // there the search fails and the call throws instead of printing an unaltered page.
        const std::size_t at = text.find(kSignedDeposit);
        if (at == std::string::npos)
            throw std::invalid_argument("this lease has no deposit figure");
        text.replace(at, kSignedDeposit.size(), kAlteredDeposit);
        break;
    }
    case Alteration::added: {
        needDepositPage();
        // The caller's clause supplies how the line is set, and its text is overwritten with the
        // wording for this writing.
        SetLine clause = page.clause;
        clause.text = addedClause(page.writing);
        // The default family is read as "none chosen" and gives way to the face of the writing. A
        // Thai lease therefore gets its clause in the Thai face unless the caller names some other
        // family.
        if (clause.family == kFontFamily)
            clause.family = familyFor(page.writing);
        // The deposit sentence stays at 0, the clause takes 1, and the lines from the return
        // onwards move down by one, which puts the witness's name at 5.
        lines.insert(lines.begin() + kReturnLine, clause);
        break;
    }
    case Alteration::replaced:
        needDepositPage();
        // The whole line is replaced, face included, so the clause stands in the default face;
        // that suits its text, which is Russian or English in each writing.
        lines[kDeductionLine] = {replacingClause(page.writing)};
        break;
    case Alteration::struck:
        needDepositPage();
        // The name stays as signed and the clause follows it on the same line, with spaces at its
        // start to keep the two apart.
        lines[kWitnessLine].then.push_back({"    " + witnessClause(page.writing)});
        // The size is read after the push. The name's line has no earlier pieces, so it is 1, the
        // added clause, while 0 is used elsewhere in this function for a line's own text. Read
        // before the push it would be 0 and point at the name.
        out.strokes.push_back({kWitnessLine, lines[kWitnessLine].then.size()});
        break;
    case Alteration::stamped:
        needDepositPage();
        out.stamps.push_back({kDepositLine, {"RECEIVED 14 MAY 2025"}, 200, false, -3, 17});
        break;
    case Alteration::besideName:
        needDepositPage();
        lines[kWitnessLine].then.push_back({besideNameWords(page.writing), familyFor(page.writing)});
        break;
    case Alteration::struckInPlace:
        needDepositPage();
        // Assigning a new line drops the name, and the stroke is then given piece 0, the clause
        // that now stands in the name's place.
        lines[kWitnessLine] = {shortClause(page.writing)};
        out.strokes.push_back({kWitnessLine, 0});
        break;
    case Alteration::lineLeftOff:
        needDepositPage();
        // The label above stays, with no name under it, and the closing line moves from 5 to 4.
        // The "DOCUMENT" line moves up as well, since its place is counted after this.
        lines.erase(lines.begin() + kWitnessLine);
        break;
    case Alteration::emptySheet:
        // Needs no particular page. The blank line and the "DOCUMENT" line are still added below,
        // so the sheet keeps its code and loses the rest.
        lines.clear();
        break;
    case Alteration::struckLines:
        needDepositPage();
        for (std::size_t k = 0; k < 4; ++k)
            out.strokes.push_back({k, 0});
        break;
    case Alteration::otherDocument:
    case Alteration::otherDocumentStruck:
    case Alteration::otherDocumentStamped:
    case Alteration::otherInItsWriting:
    case Alteration::otherStruck:
    case Alteration::otherStamped: {
        // Three of the six cases print the fixed English agreement whatever the lease's writing,
        // and the other three print one in the lease's own. Since either replaces all the lines,
        // these cases work on any page.
        const bool english = page.alteration == Alteration::otherDocument ||
                             page.alteration == Alteration::otherDocumentStruck ||
                             page.alteration == Alteration::otherDocumentStamped;
        if (english) {
            lines = plain(kOtherDocument);
        } else {
            lines.clear();
            for (const std::string& text : otherAgreement(page.writing))
                lines.push_back({text, familyFor(page.writing)});
        }
        // The lines here are just the foreign agreement's four, because the "DOCUMENT" line is not
        // yet added; it is left unstruck for that reason.
        if (page.alteration == Alteration::otherStruck || page.alteration == Alteration::otherDocumentStruck)
            for (std::size_t k = 0; k < lines.size(); ++k)
                out.strokes.push_back({k, 0});
        if (page.alteration == Alteration::otherStamped)
            out.stamps.push_back({1, {"RECEIVED 14 MAY 2025"}, 200, false, -3, 17});
        // Two rows, tall enough to cross all four lines.
        if (page.alteration == Alteration::otherDocumentStamped)
            out.stamps.push_back({1, {"RECEIVED", "14 MAY 2025"}, 190, false, -3, 30});
        break;
    }
    case Alteration::marginNote:
        needDepositPage();
        out.words.push_back({addedClause(page.writing), 36, lineBaseline(lines.size() + 2), 90, 11, 0,
                             familyFor(page.writing)});
        break;
    case Alteration::addedBelow: {
        needDepositPage();
        SetLine clause = page.clause;
        // The text is Thai whatever the lease's writing, so the face is chosen for Thai as well
        // rather than by familyFor, which would give an English lease the default one.
        clause.text = addedClause(Writing::thai);
        if (clause.family == kFontFamily)
            clause.family = kThaiFamily;
        lines.push_back({""});
        lines.push_back(clause);
        break;
    }
    // These three leave the lines alone. What they add lies on the block at the foot, whose place
    // is known once the line count is final, so they are handled after it.
    case Alteration::stampOnBlock:
    case Alteration::handOnBlock:
    case Alteration::scrawlOnBlock:
        break;
    }
    // The index the blank line is about to take, counted after the alteration so that it follows
    // added and dropped lines. The deposit page as signed gives 6, with "DOCUMENT" at 7; with the
    // witness's name left off it gives 5 and 6.
    const std::size_t signatureLine = lines.size();
    // Set before the foot is appended, so the columns take in the agreement's lines and not the
    // blank or the "DOCUMENT" line.
    if (page.columns == Columns::two)
        out.twoColumns = lines.size();
    lines.push_back({""});
    lines.push_back({"DOCUMENT " + groupedCode});
    if (page.alteration == Alteration::stampOnBlock)
        out.stamps.push_back({signatureLine, {"PAID"}, 330, false, -6, 22, -4});
    if (page.alteration == Alteration::handOnBlock)
        out.words.push_back({"paid in cash", 300, lineBaseline(signatureLine), 4, 15, 0, kFontFamily, true});
    if (page.alteration == Alteration::scrawlOnBlock)
        out.words.push_back(
            {"paid in cash", 350, lineBaseline(signatureLine) + 4, 4, 18, 0, kFontFamily, true, false, true});

    // Marks are independent of the alteration, so a page can carry one of each. The ring, the
    // second signature and the "COPY" sit at fixed line heights whichever page is printed.
    switch (page.mark) {
    case Mark::none:
        break;
    case Mark::coffeeRing:
        out.rings.push_back({470, lineBaseline(2), 48});
        break;
    case Mark::secondSignature:
        out.scribbles.push_back({8, lineBaseline(3), 40});
        break;
    case Mark::copyAcross:
        out.words.push_back({"COPY", 150, lineBaseline(5), 20, 64, 0.55});
        break;
    case Mark::picture:
        out.pictures.push_back({360, lineBaseline(lines.size() + 1), 160, 90});
        break;
    case Mark::signedByHand:
        out.scribbles.push_back({320, lineBaseline(signatureLine) + 2, 110});
        break;
    }
    // Comes last so that clauses and pieces added above change face together with the signed
    // lines.
    if (page.thaiFamily != kThaiFamily)
        for (SetLine& line : lines)
            inThaiFamily(line, page.thaiFamily);
    return out;
}

namespace {

// A line of the agreement with one piece of it printed otherwise: the text
// before and after the piece kept as signed.
SetLine withPiece(const std::string& before, SetLine piece, const std::string& after,
                  const std::string& family = kFontFamily)
{
    // The text before the piece is the line's own, and the rest follows in `then`. "The tenant is
    // ", "not" and " liable for damage to the flat" read as one sentence, while "not" keeps its
    // own size.
    SetLine line{before, family};
    // A piece left in the default family takes that of the line around it; one with another family
    // keeps it.
    if (piece.family == kFontFamily)
        piece.family = family;
    line.then.push_back(std::move(piece));
    // With nothing after the piece no empty piece is added, so the piece ends the line.
    if (!after.empty())
        line.then.push_back({after, family});
    return line;
}

// The agreement's Thai lines.
const std::string kThaiRent = "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32\u0E08\u0E48\u0E32\u0E22"
                              "\u0E04\u0E48\u0E32\u0E40\u0E0A\u0E48\u0E32\u0E17\u0E38\u0E01\u0E40"
                              "\u0E14\u0E37\u0E2D\u0E19";
// "The tenant" and "the landlord".
const std::string kTenantWord = "\u0E1C\u0E39\u0E49\u0E40\u0E0A\u0E48\u0E32";
// Spells the tenant's word with one syllable more in its middle. kThaiRent is kTenantWord followed
// directly by kPaysRent, so a line built from these parts differs from the signed one just in the
// word that was changed.
const std::string kLandlordWord = "\u0E1C\u0E39\u0E49\u0E43\u0E2B\u0E49\u0E40\u0E0A\u0E48\u0E32";
// "pays the rent every month", after the tenant.
const std::string kPaysRent = "\u0E08\u0E48\u0E32\u0E22\u0E04\u0E48\u0E32\u0E40\u0E0A\u0E48\u0E32"
                              "\u0E17\u0E38\u0E01\u0E40\u0E14\u0E37\u0E2D\u0E19";
const std::string kNot = "\u0E44\u0E21\u0E48";
// Differs from kNot in the last code point alone, U+0E49 for U+0E48, a different tone mark over
// the same letters. Exchanging the two changes the meaning with hardly a visible trace.
const std::string kWood = "\u0E44\u0E21\u0E49";
// "The deposit is returned within", then "one", "month".
const std::string kReturnedWithin = "\u0E04\u0E37\u0E19\u0E40\u0E07\u0E34\u0E19\u0E1B\u0E23\u0E30\u0E01"
                                    "\u0E31\u0E19\u0E20\u0E32\u0E22\u0E43\u0E19";
const std::string kOne = "\u0E2B\u0E19\u0E36\u0E48\u0E07";
// Takes the place of kOne in the sentence on the deposit's return, so that "one month" becomes
// "five month" with nothing else touched.
const std::string kFive = "\u0E2B\u0E49\u0E32";
const std::string kMonth = "\u0E40\u0E14\u0E37\u0E2D\u0E19";
// "The lease runs", "thirty", "months".
const std::string kLeaseRuns = "\u0E2A\u0E31\u0E0D\u0E0D\u0E32\u0E21\u0E35\u0E2D\u0E32\u0E22\u0E38";
const std::string kThirty = "\u0E2A\u0E32\u0E21\u0E2A\u0E34\u0E1A";
const std::string kSixty = "\u0E2B\u0E01\u0E2A\u0E34\u0E1A";
// "The rent includes", "rice", "and water".
const std::string kRentIncludes = "\u0E04\u0E48\u0E32\u0E40\u0E0A\u0E48\u0E32\u0E23\u0E27\u0E21";
const std::string kRice = "\u0E02\u0E49\u0E32\u0E27";
// The same letters as kRice with one tone mark changed, U+0E48 for U+0E49 in second place.
const std::string kNews = "\u0E02\u0E48\u0E32\u0E27";
const std::string kAndWater = "\u0E41\u0E25\u0E30\u0E19\u0E49\u0E33";
// "The house backs onto", "the forest"; "aunt".
const std::string kBacksOnto = "\u0E1A\u0E49\u0E32\u0E19\u0E15\u0E34\u0E14";
const std::string kForest = "\u0E1B\u0E48\u0E32";
// Again one tone mark away from its partner: kForest has U+0E48 in second place and this word
// U+0E49.
const std::string kAunt = "\u0E1B\u0E49\u0E32";
// "The tenant", "need not", "repair the door".
const std::string kNeed = "\u0E15\u0E49\u0E2D\u0E07\u0E0B\u0E48\u0E2D\u0E21\u0E1B\u0E23\u0E30\u0E15"
                          "\u0E39";
// "Deposit", a figure in Thai digits, "baht".
const std::string kDepositWord = "\u0E40\u0E07\u0E34\u0E19\u0E1B\u0E23\u0E30\u0E01\u0E31\u0E19 ";
const std::string kThaiFigure = "\u0E52,\u0E55\u0E50\u0E50";
// The first Thai digit goes from two, U+0E52, to nine, U+0E59: the same alteration as from "2,500"
// to "9,500" in the lease.
const std::string kThaiFigureAltered = "\u0E59,\u0E55\u0E50\u0E50";
const std::string kBaht = " \u0E1A\u0E32\u0E17";
// "two" and "three" in Greek.
const std::string kGreekTwo = "δύο";
const std::string kGreekThree = "τρία";

} // namespace

// The signed agreement. meaningChanges addresses these lines by index, so a line added or moved
// here needs its entries there renumbered.
std::vector<SetLine> agreementLines(Writing writing)
{
    if (writing == Writing::greek)
        return plain({"Συμφωνία εγγύησης", "Κλειδιά: " + kGreekTwo + " σετ, παραδίδονται την πρώτη ημέρα",
                      "Ο μισθωτής ευθύνεται για ζημιές στο διαμέρισμα",
                      "Κάθε πλευρά κρατά αντίγραφο αυτής της σελίδας"});
    // Nine lines, 0 to 8. The first two are English in the default face and the rest Thai, each
    // put together from the word constants so that a changed line can be built with one of them
    // exchanged.
    if (writing == Writing::thai)
        return {{"Both parties agree to these terms"},
                {"Notice is given within thirty days"},
                {kThaiRent, kThaiFamily},
                {kReturnedWithin + kOne + kMonth, kThaiFamily},
                {kLeaseRuns + kThirty + kMonth, kThaiFamily},
                {kRentIncludes + kRice + kAndWater, kThaiFamily},
                {kBacksOnto + kForest, kThaiFamily},
                {kTenantWord + kNot + kNeed, kThaiFamily},
                {kDepositWord + kThaiFigure + kBaht, kThaiFamily}};
    return {{"Deposit agreement"},
            labelledInThai("The deposit of 2,500 euros is paid to ", kThaiWitness + "."),
            {"The tenant is liable for damage to the flat"},
            {"Both sides keep a copy of this page"}};
}

// Each entry gives a name, the writing, the index of the line in agreementLines and that line as
// printed after the change. The unchanged part of the sentence has to match the signed line
// exactly, or the entry would hold a second difference besides the one it is named for.
std::vector<MeaningChange> meaningChanges()
{
    // Builds a line the way labelledInThai does, English first and the Thai name as a second
    // piece, so the altered payee lines have the same faces as the signed one.
    const auto payee = [&](const std::string& before, const std::string& name) {
        return SetLine{before, kFontFamily, {{name, kThaiFamily}}};
    };
    const auto thai = [](const std::string& text) { return SetLine{text, kThaiFamily}; };
    return {
        {"NotAddedBesideThaiName", Writing::besideThai, 1,
         payee("The deposit of 2,500 euros is not paid to ", kThaiWitness + ".")},
        {"AnotherPayee", Writing::besideThai, 1, payee("The deposit of 2,500 euros is paid to ", kThaiTenant + ".")},
        {"Cents", Writing::besideThai, 1, payee("The deposit of 2,500 cents is paid to ", kThaiWitness + ".")},
        {"NotInTinyPrint", Writing::besideThai, 2,
         withPiece("The tenant is ", {.text = "not", .size = 4.5}, " liable for damage to the flat")},
        {"DoNotAgree", Writing::thai, 0, {"Both parties do not agree to these terms"}},
        {"WithinSixtyDays", Writing::thai, 1, {"Notice is given within sixty days"}},
        {"NotAddedThai", Writing::thai, 2, thai(kTenantWord + kNot + kPaysRent)},
        {"TenantAndLandlordSwapped", Writing::thai, 2, thai(kLandlordWord + kPaysRent)},
        {"OneMonthToFive", Writing::thai, 3, thai(kReturnedWithin + kFive + kMonth)},
        {"ThirtyToSixty", Writing::thai, 4, thai(kLeaseRuns + kSixty + kMonth)},
        {"RiceToNews", Writing::thai, 5, thai(kRentIncludes + kNews + kAndWater)},
        {"ForestToAunt", Writing::thai, 6, thai(kBacksOnto + kAunt)},
        {"NotToWood", Writing::thai, 7, thai(kTenantWord + kWood + kNeed)},
        {"ThaiDigits", Writing::thai, 8, thai(kDepositWord + kThaiFigureAltered + kBaht)},
        // A Thai word replaced by Latin ones: the payee named in Latin
        // letters, and "the landlord" in English where the tenant was named.
        {"PayeeInLatin", Writing::besideThai, 1, {"The deposit of 2,500 euros is paid to Somchai Jaidee."}},
        {"TenantWordInLatin", Writing::thai, 2, {"Landlord ", kFontFamily, {{kPaysRent, kThaiFamily}}}},
        // A Greek number word changed.
        {"GreekNumberWord", Writing::greek, 1, {"Κλειδιά: " + kGreekThree + " σετ, παραδίδονται την πρώτη ημέρα"}},
    };
}

PrintedPage printedAgreement(const MeaningChange& change, const std::string& groupedCode)
{
    PrintedPage out{agreementLines(change.writing)};
    // Replaces the whole line, and `at` throws std::out_of_range when the index does not fit the
    // agreement in that writing. It must come before the foot is appended, or an index past the
    // agreement could reach those lines.
    out.lines.at(change.line) = change.printed;
    // The same foot as on a lease page: a blank line, then the code.
    out.lines.push_back({""});
    out.lines.push_back({"DOCUMENT " + groupedCode});
    return out;
}

std::string_view writingName(Writing writing)
{
    switch (writing) {
    case Writing::latin:
        return "Latin";
    case Writing::cyrillic:
        return "Cyrillic";
    case Writing::greek:
        return "Greek";
    case Writing::besideThai:
        return "BesideThai";
    case Writing::thai:
        return "Thai";
    }
    // A value outside the enumeration gives an empty name, where leasePages throws. The views
    // point at string literals, so they stay valid for the whole run.
    return "";
}

PrintedPage printedForm(Writing writing, FormChange change)
{
    // Checked first, because the choice below knows just two languages and would print any other
    // writing in English.
    if (writing != Writing::latin && writing != Writing::cyrillic)
        throw std::invalid_argument("the form is printed in English or in Russian");
    const bool russian = writing == Writing::cyrillic;
    const std::vector<std::pair<std::string, std::string>> rows =
        russian ? std::vector<std::pair<std::string, std::string>>{{"Наймодатель", "Анна Берг"},
                                                                   {"Наниматель", "Омар Хаддад"},
                                                                   {"Адрес", "Гаванская улица, 12"},
                                                                   {"Плата", "900 евро в месяц"},
                                                                   {"Залог", kSignedDeposit + " евро"},
                                                                   {"Начало", "1 июня 2025"},
                                                                   {"Срок", "двенадцать месяцев"},
                                                                   {"Ключи", "два комплекта"}}
                : std::vector<std::pair<std::string, std::string>>{{"Landlord", "Anna Berg"},
                                                                   {"Tenant", "Omar Haddad"},
                                                                   {"Address", "12 Harbour Road"},
                                                                   {"Rent", "900 euros a month"},
                                                                   {"Deposit", kSignedDeposit + " euros"},
                                                                   {"Start", "1 June 2025"},
                                                                   {"Term", "twelve months"},
                                                                   {"Keys", "two sets"}};
    // The values' column: past the longest label by far more than a
    // space, as a form's columns stand.
    constexpr double kValueColumn = 230;
    PrintedPage out;
    out.lines.push_back({russian ? "Анкета аренды квартиры" : "Rental form for the flat"});
    // The pair is copied, so changing `value` leaves `rows`, which is const, as it was.
    for (auto [label, value] : rows) {
        // Matches the deposit row alone: "2,500 euros" starts with the signed figure and becomes
        // "9,500 euros", while the rent, "900 euros a month", does not.
        if (change == FormChange::figure && value.starts_with(kSignedDeposit))
            value.replace(0, kSignedDeposit.size(), kAlteredDeposit);
        // The labels of both languages are compared, so one test serves either form. The first
        // name changes and the surname stays.
        if (change == FormChange::name && (label == "Tenant" || label == "Наниматель"))
            value = russian ? "Олег Хаддад" : "Oleg Haddad";
        // The label is the line's own text and the value a piece placed at the column, so the
        // values line up however long their labels are.
        out.lines.push_back({label, kFontFamily, {{.text = value, .at = kValueColumn}}});
    }
    return out;
}

namespace {

// The sale in one writing, and how each change it is printed with edits
// its lines.
struct CarSale {
    std::vector<SetLine> lines;
    // Holds just the changes that exist in that writing; asking printedCarSale for one that is not
    // listed throws.
    std::vector<std::pair<SaleChange, std::function<void(std::vector<SetLine>&)>>> edits;
};

// Edits of the sale's lines.
auto replacing(std::size_t line, SetLine printed)
{
    // Captures by value, because the edit is kept in a CarSale and runs after this function and
    // its arguments are gone. `at` makes a wrong index throw.
    return [line, printed](std::vector<SetLine>& lines) { lines.at(line) = printed; };
}

auto inserting(std::size_t before, SetLine printed)
{
    // The printed line takes index `before`, and the lines from there on move down. The iterator
    // is not checked, so `before` must be at most the number of lines.
    return [before, printed](std::vector<SetLine>& lines) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(before), printed);
    };
}

auto dropping(std::size_t line)
{
    // The lines after the dropped one move up. The index must name an existing line, since erase
    // does not check it.
    return [line](std::vector<SetLine>& lines) { lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(line)); };
}

// The Thai sale's words: "seller", "buyer", the price and its words ("one
// hundred forty", then "nine" or another word, "thousand baht exactly"),
// "the buyer may return the car", "within 14 days".
const std::string kThaiSeller = "ผู้ขาย ";
const std::string kThaiBuyer = "ผู้ซื้อ ";
// Together with "nine" and the closing words this spells 149,000: one hundred forty thousand, then
// nine thousand. That agrees with the figure in Thai digits on the sale's price line.
const std::string kThaiPriceWords = "เป็นตัวอักษร หนึ่งแสนสี่หมื่น";
const std::string kThaiThousandBaht = "พันบาทถ้วน";
const std::string kThaiNine = "เก้า";
// Not a number but "old": it differs from kThaiNine by one tone mark, and stands in its place for
// the one-letter change.
const std::string kThaiOld = "เก่า";
// In place of "nine" it makes the written sum 148,000, while the figure on the line above still
// says 149,000.
const std::string kThaiEight = "แปด";
const std::string kThaiBuyerReturns = "ผู้ซื้อคืนรถ";
// Kept apart from kThaiBuyerReturns so that kNot can be put between the two, which turns "may
// return" into "may not return".
const std::string kThaiMay = "ได้ภายใน ๑๔ วัน";

// The edits count lines from 0 in the signed list beside them. Each starts from the unedited sale,
// so their indexes need not allow for one another.
CarSale carSale(Writing writing)
{
    const auto thai = [](const std::string& text) { return SetLine{text, kThaiFamily}; };
    switch (writing) {
    case Writing::latin:
        // Ten lines, 0 to 9. Just one place changes at a time: the figure goes from 4,800 to 4,300
        // with the words left at eight hundred, or the words go to nine hundred with the figure
        // left. The small print is inserted at 5, between those two lines, and the one-letter
        // change turns "now registered" into "not registered".
        return {plain({"Sale of a used car", "Seller: Lena Novak, 8 Mill Lane", "Buyer: Paul Meyer, 21 Station Road",
                       "The seller sells her grey estate car, first registered in 2019",
                       "The price is 4,800 euros, paid in cash on 3 March 2026",
                       "In words: four thousand eight hundred euros", "The car is now registered to the buyer",
                       "The seller has not hidden any accident damage",
                       "The buyer may return the car within 14 days",
                       "Both keys and the winter tyres go with the car"}),
                {{SaleChange::notAdded, replacing(8, {"The buyer may not return the car within 14 days"})},
                 {SaleChange::figure, replacing(4, {"The price is 4,300 euros, paid in cash on 3 March 2026"})},
                 {SaleChange::namesSwapped,
                  [](std::vector<SetLine>& lines) {
                      // The names change places and the addresses stay, so the two lines hold the
                      // same names as before in the wrong roles.
                      lines.at(1) = {"Seller: Paul Meyer, 8 Mill Lane"};
                      lines.at(2) = {"Buyer: Lena Novak, 21 Station Road"};
                  }},
                 {SaleChange::oneLetter, replacing(6, {"The car is not registered to the buyer"})},
                 {SaleChange::lineDropped, dropping(7)},
                 {SaleChange::lineAdded, inserting(9, {"The seller keeps the spare wheel and the roof rack"})},
                 {SaleChange::sumInWords, replacing(5, {"In words: four thousand nine hundred euros"})},
                 {SaleChange::smallPrint,
                  inserting(5, {.text = "Less 1,000 euros if the buyer finds a fault", .size = 4.5})}}};
    case Writing::cyrillic:
        // Eight lines, with the price at 3, its words at 4 and the right of return at 6. The
        // one-letter change turns nine into ten, words that differ in a single Cyrillic letter.
        return {plain({"Договор купли-продажи подержанного автомобиля",
                       "Продавец: Елена Новак, Мельничный переулок, 8",
                       "Покупатель: Павел Майер, Вокзальная улица, 21",
                       "Цена 9000 евро, оплата наличными 3 марта 2026 года", "Прописью: девять тысяч евро",
                       "Продавец не скрывал повреждений после аварии",
                       "Покупатель может вернуть автомобиль в течение 14 дней",
                       "Оба ключа и зимние шины переходят покупателю"}),
                {{SaleChange::notAdded, replacing(6, {"Покупатель не может вернуть автомобиль в течение 14 дней"})},
                 {SaleChange::figure, replacing(3, {"Цена 9600 евро, оплата наличными 3 марта 2026 года"})},
                 {SaleChange::oneLetter, replacing(4, {"Прописью: десять тысяч евро"})}}};
    case Writing::greek:
        // Seven lines. The changed sum in words says 4,600 where the figure on the line above says
        // 4.800.
        return {plain({"Πώληση μεταχειρισμένου αυτοκινήτου", "Πωλήτρια: Ελένη Νοβάκ, οδός Μύλου 8",
                       "Αγοραστής: Παύλος Μάγερ, οδός Σταθμού 21",
                       "Η τιμή είναι 4.800 ευρώ, μετρητοίς στις 3 Μαρτίου 2026",
                       "Ολογράφως: τέσσερις χιλιάδες οκτακόσια ευρώ",
                       "Ο αγοραστής μπορεί να επιστρέψει το αυτοκίνητο σε 14 ημέρες",
                       "Τα κλειδιά και τα χειμερινά λάστιχα πάνε με το αυτοκίνητο"}),
                {{SaleChange::notAdded,
                  replacing(5, {"Ο αγοραστής δεν μπορεί να επιστρέψει το αυτοκίνητο σε 14 ημέρες"})},
                 {SaleChange::sumInWords, replacing(4, {"Ολογράφως: τέσσερις χιλιάδες εξακόσια ευρώ"})}}};
    case Writing::besideThai:
        // Six lines, with the names on 1 and 2 as labelled Thai pieces. For the comma change the
        // seller's name is split at its space into two Thai pieces with ", " between them.
        return {{{"Sale of a used car"},
                 labelledInThai("Seller: ", kThaiLandlord),
                 labelledInThai("Buyer: ", kThaiTenant),
                 {"The price is 4,800 euros, paid in cash on 3 March 2026"},
                 {"The buyer may return the car within 14 days"},
                 {"Both keys and the winter tyres go with the car"}},
                {{SaleChange::namesSwapped,
                  [](std::vector<SetLine>& lines) {
                      lines.at(1) = labelledInThai("Seller: ", kThaiTenant);
                      lines.at(2) = labelledInThai("Buyer: ", kThaiLandlord);
                  }},
                 {SaleChange::figure, replacing(3, {"The price is 4,300 euros, paid in cash on 3 March 2026"})},
                 {SaleChange::commaInName,
                  [](std::vector<SetLine>& lines) {
                      // The comma in the label's face, as a word processor
                      // sets a sign typed between two Thai words.
                      lines.at(1) = {"Seller: ",
                                     kFontFamily,
                                     {{"\u0E2A\u0E21\u0E28\u0E23\u0E35", kThaiFamily},
                                      {", "},
                                      {"\u0E21\u0E35\u0E2A\u0E38\u0E02", kThaiFamily}}};
                  }}}};
    case Writing::thai:
        return {thaiLines({"สัญญาซื้อขายรถยนต์มือสอง", kThaiSeller + kThaiLandlord, kThaiBuyer + kThaiTenant,
                           "ราคา ๑๔๙,๐๐๐ บาท ชำระเป็นเงินสด", kThaiPriceWords + kThaiNine + kThaiThousandBaht,
                           "ผู้ขายไม่ได้ปิดบังความเสียหายจากอุบัติเหตุ", kThaiBuyerReturns + kThaiMay,
                           "กุญแจสองดอกและยางสำรองไปกับรถ"}),
                {{SaleChange::notAdded, replacing(6, thai(kThaiBuyerReturns + kNot + kThaiMay))},
                 {SaleChange::figure, replacing(3, thai("ราคา ๑๘๙,๐๐๐ บาท ชำระเป็นเงินสด"))},
                 {SaleChange::namesSwapped,
                  [thai](std::vector<SetLine>& lines) {
                      lines.at(1) = thai(kThaiSeller + kThaiTenant);
                      lines.at(2) = thai(kThaiBuyer + kThaiLandlord);
                  }},
                 {SaleChange::oneLetter, replacing(4, thai(kThaiPriceWords + kThaiOld + kThaiThousandBaht))},
                 {SaleChange::sumInWords, replacing(4, thai(kThaiPriceWords + kThaiEight + kThaiThousandBaht))}}};
    }
    throw std::invalid_argument("no such writing");
}

// The sale's lines with their breaks marked invisibly where `carSaleLines`
// says, each mark standing where "|" is written here.
CarSale withInvisibleBreaks(CarSale sale, Writing writing)
{
    // Whole lines by index, with "|" where a mark goes. Without the bars each must spell the
    // sale's line exactly, because it replaces that line's text.
    std::vector<std::pair<std::size_t, std::string>> marked;
    std::string mark;
    if (writing == Writing::thai) {
        // U+200B, the zero width space: it allows a break between Thai words, which are written
        // without spaces, and shows nothing.
        mark = "\u200B";
        marked = {{0, "สัญญา|ซื้อ|ขาย|รถยนต์|มือ|สอง"}, {7, "กุญแจ|สอง|ดอก|และ|ยาง|สำรอง|ไป|กับ|รถ"}};
    } else if (writing == Writing::latin) {
        // U+00AD, the soft hyphen: it shows only where a line is broken at it.
        mark = "\u00AD";
        marked = {{3, "The seller sells her grey estate car, first reg|is|tered in 2019"},
                  {7, "The seller has not hid|den any ac|ci|dent dam|age"},
                  {9, "Both keys and the win|ter tyres go with the car"}};
    } else {
        throw std::invalid_argument("the sale marks its breaks in Thai or in English");
    }
    for (auto [line, text] : marked) {
        // The search goes on behind the mark just written. In "Both keys and the win|ter" the bar
        // is at 21; the soft hyphen takes two bytes in UTF-8, so the next search starts at 23.
        for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + mark.size()))
            text.replace(at, 1, mark);
        // The text alone is replaced, so the line keeps its face.
        sale.lines.at(line).text = text;
    }
    return sale;
}

} // namespace

std::vector<SetLine> carSaleLines(Writing writing, bool invisibleBreaks)
{
    return invisibleBreaks ? withInvisibleBreaks(carSale(writing), writing).lines : carSale(writing).lines;
}

PrintedPage printedCarSale(Writing writing, SaleChange change, bool invisibleBreaks)
{
    CarSale sale = invisibleBreaks ? withInvisibleBreaks(carSale(writing), writing) : carSale(writing);
    if (change == SaleChange::none)
        return {sale.lines};
    for (const auto& [made, edit] : sale.edits)
        if (made == change) {
            // A line that the edit replaces is printed without marks, while the untouched lines
            // keep theirs.
            edit(sale.lines);
            return {sale.lines};
        }
    // Reached for, say, smallPrint in Greek, so a test cannot mistake an unaltered page for a
    // changed one.
    throw std::invalid_argument("the sale in this writing is not printed with that change");
}

text::GreyImage captured(const PrintedPage& page, Capture capture)
{
    // The page goes into a PDF of its own, so index 0 is the page given. The rendering is then
    // handed to the other overload.
    return captured(renderPage(makePrintedPdf({page}), 0, 200), capture);
}

text::GreyImage captured(const text::GreyImage& scan, Capture capture)
{
    // The plain scan is returned as it came. The other cases are worn with fixed settings, and the
    // three hand-set photos each pass their own seed.
    switch (capture) {
    case Capture::scan200:
        return scan;
    case Capture::photo:
        return worn(scan, {.turnDegrees = 1.3, .shade = 0.12, .blurSigma = 1.0, .noise = 5, .jpegQuality = 70,
                           .seed = 7});
    case Capture::photoTurned5:
        return worn(scan, {.turnDegrees = 5, .shade = 0.3, .blurSigma = 1.0, .noise = 5, .jpegQuality = 70,
                           .seed = 11});
    case Capture::photoTurned15:
        return worn(scan, {.turnDegrees = 15, .shade = 0.3, .blurSigma = 1.0, .noise = 5, .jpegQuality = 70,
                           .seed = 13});
    case Capture::upsideDown:
        // Two quarter turns, 180 degrees, and no other wear; the sideways case below has three,
        // 270 degrees.
        return worn(scan, {.quarterTurns = 2});
    case Capture::sideways:
        return worn(scan, {.quarterTurns = 3});
    case Capture::deskPhoto:
        // Shots 0, 1 and 2 are the table rows in deskShot with that same number of quarter turns.
        return deskShot(scan, 0);
    case Capture::deskPhotoSideways:
        return deskShot(scan, 1);
    case Capture::deskPhotoUpsideDown:
        return deskShot(scan, 2);
    }
    throw std::invalid_argument("no such capture");
}

text::GreyImage deskShot(const text::GreyImage& scan, int shot)
{
    struct Shot {
        double slant;
        int farEdge;
        double turn;
        double shadow;
        int quarterTurns;
    };
    // Upright, sideways both ways and upside down; the slant towards each
    // edge in turn, up to 10 degrees.
    constexpr Shot shots[kDeskShots] = {
        {6, 0, 2.0, 0.15, 0}, {8, 1, -3.0, 0.12, 1}, {10, 2, 1.5, 0.2, 2}, {4, 3, -1.0, 0.1, 3}, {10, 0, -4.0, 0.2, 0}};
    // Wraps any number into the table, negative ones too. With five shots, 7 gives 2, and -1 gives
    // -1, then 4 after the addition; a single remainder would leave the negative index.
    const Shot& s = shots[((shot % kDeskShots) + kDeskShots) % kDeskShots];
    // The seed uses the number as given, not the wrapped one. With five shots, 0 and 5 share a row
    // but have the seeds 31 and 36.
    return worn(scan, {.turnDegrees = s.turn, .desk = 0.1, .slantDegrees = s.slant, .farEdge = s.farEdge,
                       .shadow = s.shadow, .shade = 0.12, .blurSigma = 1.0, .noise = 5, .jpegQuality = 70,
                       .quarterTurns = s.quarterTurns, .seed = static_cast<std::uint32_t>(31 + shot)});
}

} // namespace velmora::paper
