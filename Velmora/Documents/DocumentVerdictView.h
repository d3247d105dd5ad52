#pragma once

#include "Velmora/Frame/AddressOpener.h"
#include "Velmora/Style/Palette.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace velmora::app {

class KitButton;
class KitText;

// The verdict's words, as the view shows them.
namespace VerdictWords {

// "Signed.", "Changed." or "Not signed.".
QString word(const DocumentVerdict& verdict);
// Green for signed, amber for changed; a "no" from the signer in ink, any
// other not-signed in red.
Tint wordTint(const DocumentVerdict& verdict);
// "Face ID", "the timestamp proof" and "your receipt", as far as they
// apply, joined with " · "; empty when none does.
QString summaryLine(const DocumentVerdict& verdict);
// The service's page for the signed record: "/v/" and the document's full
// hash on the site. None without a document or when it makes no address.
std::optional<QUrl> proofAddress(const DocumentVerdict& verdict);

// A line cut at every single space (runs of spaces kept as empty pieces),
// each piece marked when its first word is among the words.
struct Piece {
    QString text;
    bool marked = false;
    bool operator==(const Piece&) const = default;
};
std::vector<Piece> pieces(const std::string& line, const std::vector<std::string>& words);
// The pieces as rich text, joined by single spaces, spaces kept as they are:
// marked pieces get a background (the read line) or an underline (the
// signed line).
QString markedLine(const std::vector<Piece>& pieces, bool underline, const QColor& background);

} // namespace VerdictWords

// The answer to "did this mark sign this page?": the one-word verdict, its
// sentence, what the camera found, the first line that differs, and details
// that open and close. Read-only: it sends and stores nothing. The proof link
// opens through `open` (this desktop's opener by default); when nothing here
// can open it, its address is copied and the details say so.
class DocumentVerdictView : public QWidget {
    Q_OBJECT
public:
    using Opener = AddressOpener;

    explicit DocumentVerdictView(DocumentVerdict verdict, Opener open = {}, QWidget* parent = nullptr);

    const DocumentVerdict& verdict() const { return m_verdict; }
    bool detailsOpen() const { return m_detailsOpen; }
    void toggleDetails();

private:
    // A row of the page beside its amber bar; a row that was not compared
    // shows what the camera read, if anything, instead of a finding.
    void addFlaggedRow(QVBoxLayout* column, const PaperDiff::Row& row, const char* name, bool compared);
    // Ink that could not be read: the page at it, and the signed lines lost
    // under it.
    void addInkRow(QVBoxLayout* column, const DocumentVerdict::UnreadInk& ink);
    QWidget* makeDetails();
    void showDetailsState();

    DocumentVerdict m_verdict;
    Opener m_open;
    bool m_detailsOpen = false;
    KitButton* m_detailsButton = nullptr;
    KitText* m_arrow = nullptr;
    KitText* m_summary = nullptr;
    QWidget* m_details = nullptr;
};

} // namespace velmora::app
