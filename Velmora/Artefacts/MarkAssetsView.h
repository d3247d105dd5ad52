#pragma once

#include "VelmoraHome/Artefacts/ArtefactExport.h"
#include "VelmoraHome/Artefacts/ArtefactMark.h"
#include "VelmoraHome/Artefacts/MarkArtefacts.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace velmora::app {

class Outcome;
class Scheduler;

// The screen's rules, apart from its widgets.
namespace MarkAssets {

inline constexpr int nameLimit = 40;
inline constexpr int lineLimit = 60;
// Typing settles this long after the last change before the set is remade.
inline constexpr double remakePause = 0.25;

// The designed pieces in the screen's order: avatar, e-mail signature, card
// front and back, sticker, the two letterheads, then any other key; stable.
std::vector<Artefact> displayOrder(std::vector<Artefact> items);

// Previews are drawn at 700 pixels for letterheads, 1100 otherwise.
int previewPixels(std::string_view key);
// The widest a preview is shown, in points; none for "as wide as the row".
std::optional<int> previewMaxWidth(std::string_view key);
bool previewIsRound(std::string_view key);  // clipped to a circle
bool outlineIsRound(std::string_view key);  // outlined with a circle

// "How close: " and the piece's reading or decoding, when it has one.
std::optional<QString> distanceLine(const Artefact& artefact);

// One share action of a row, left to right.
struct Action {
    QString words;
    ArtefactExport::Format format = ArtefactExport::Format::png;
    bool copiesSignature = false; // "Copy for email" instead of a file
    bool operator==(const Action&) const = default;
};
std::vector<Action> actionsFor(const Artefact& artefact);

// A typed text cut to its first `limit` user-perceived characters.
QString limited(const QString& text, int limit);

} // namespace MarkAssets

// "Print or share my mark": every file the mark makes, each with a preview,
// a note, how close a phone has to be and buttons that save it, and all of
// them as one ZIP file. The typed name and line live only as long as the
// screen; every file goes into one temporary folder, removed when the texts
// change and when the screen goes.
class MarkAssetsView : public QWidget {
    Q_OBJECT
public:
    // Asks where a file goes; none when the person cancels. Tests answer in
    // advance.
    class SaveChooser {
    public:
        virtual ~SaveChooser() = default;
        virtual std::optional<std::filesystem::path> chooseDestination(QWidget* parent,
                                                                       const QString& suggestedName) = 0;
        // The desktop's save dialog.
        static SaveChooser& system();
    };

    explicit MarkAssetsView(ArtefactMark mark, QWidget* parent = nullptr);
    MarkAssetsView(ArtefactMark mark, Scheduler& scheduler, SaveChooser& chooser, QWidget* parent = nullptr);
    // Removes the folder, once the exports in flight are done, and refuses
    // any export after.
    ~MarkAssetsView() override;

    const QString& name() const { return m_name; }
    const QString& line() const { return m_line; }
    const MarkArtefacts::Made& made() const { return m_made; }
    const std::vector<Artefact>& pack() const { return m_pack; }
    const std::map<std::string, QImage>& previews() const { return m_previews; }
    const ArtefactFolder& folder() const { return m_folder; }
    const std::optional<QString>& said() const { return m_said; }
    const std::optional<QString>& problem() const { return m_problem; }
    // How many times the set has been made since the screen was created.
    int remakes() const { return m_remakes; }

    // The row actions, as their buttons call them.
    void share(const Artefact& artefact, ArtefactExport::Format format);
    void shareBundle();
    void copySignature(const Artefact& artefact);

signals:
    void closeRequested();
    // A save ran to its end; `problem` is empty when it worked.
    void exportFinished(const QString& problem);

protected:
    // Leaving the screen removes the folder and empties the texts.
    void hideEvent(QHideEvent* event) override;

private:
    void leave();
    void build();
    void typed(QLineEdit* field, QString& text, int limit);
    void remake();
    void drawPreviews();
    void fillRows();
    void setOutcome(std::optional<QString> said, std::optional<QString> problem);
    template <typename Work>
    void exportOnWorker(const QString& suggestedName, Work work);

    ArtefactMark m_mark;
    Scheduler& m_scheduler;
    SaveChooser& m_chooser;
    QString m_name;
    QString m_line;
    MarkArtefacts::Made m_made;
    std::vector<Artefact> m_pack;
    std::map<std::string, QImage> m_previews;
    std::optional<QString> m_said;
    std::optional<QString> m_problem;
    ArtefactFolder m_folder;
    int m_remakes = 0;

    struct Pending;
    std::unique_ptr<Pending> m_pending;
    QLineEdit* m_nameField = nullptr;
    QLineEdit* m_lineField = nullptr;
    QVBoxLayout* m_rows = nullptr;
    Outcome* m_outcome = nullptr;
};

} // namespace velmora::app
