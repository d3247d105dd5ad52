#pragma once

#include "Velmora/Shell/HomeRouter.h"
#include "Velmora/Style/Scheduler.h"

#include <QFuture>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDialog;
class QScrollArea;
class QVBoxLayout;

namespace velmora::app {

class Beam;
class EscrowModel;
class FilePanels;
class IdentityModel;
class ItemsModel;
class DocumentVault;
class MacCommands;
class Note;
class PushService;
class RequestsModel;
class Tag;

// The one window: the home column of rows on the left, what this Mac knows
// about its mark on the right, and the router that turns rows, menu routes,
// opened and dropped files and tapped notifications into sheets over it.
// Main thread only.
class MacHome : public QMainWindow {
    Q_OBJECT
public:
    using Sheet = HomeSheet;

    // Asks the person for one PDF; answers none when they cancel.
    class DocumentChooser {
    public:
        virtual ~DocumentChooser() = default;
        virtual void choose(QWidget* parent, std::function<void(std::optional<QUrl>)> done) = 0;
        // The desktop's file dialog.
        static DocumentChooser& system();
    };

    static constexpr int defaultWidth = 980;
    static constexpr int defaultHeight = 820;
    static constexpr int minimumWidth = 970;
    static constexpr int minimumHeight = 600;

    // Everything given must outlive the window.
    MacHome(IdentityModel& model, MacCommands& commands, PushService& push, Scheduler& scheduler = Scheduler::system(),
            QWidget* parent = nullptr);
    ~MacHome() override;

    IdentityModel& model() const { return *m_model; }
    MacCommands& commands() const { return *m_commands; }
    PushService& push() const { return *m_push; }
    ItemsModel& vault() const { return *m_vault; }
    // Made by the requests and official-checks flows; none before.
    RequestsModel* requests() const;
    EscrowModel* escrow() const;

    const std::optional<Sheet>& sheet() const { return m_sheet; }
    // Opens the sheet (replacing one with another identifier); none closes
    // the open one as if the person had.
    void setSheet(std::optional<Sheet> sheet);
    // The sheet shown last, kept after it closed.
    const std::optional<QString>& lastSheetID() const { return m_lastSheetID; }
    bool choosingDocument() const { return m_choosingDocument; }
    bool dropping() const { return m_dropping; }
    bool working() const { return m_working > 0; }
    bool renaming() const { return m_renaming; }
    void setRenaming(bool renaming);
    void setDocumentChooser(DocumentChooser* chooser) { m_chooser = chooser; }
    // The save and open panels of the recovery-kit and recover sheets.
    void setFilePanels(FilePanels* panels) { m_panels = panels; }

    // The open sheet's window, and its frame; none while no sheet shows.
    QDialog* sheetWindow() const { return m_sheetWindow; }
    QWidget* sheetFrame() const { return m_sheetFrame; }
    QDialog* renameWindow() const { return m_renameWindow; }
    QWidget* homeColumn() const { return m_sections; }
    QWidget* identityColumn() const { return m_column; }
    // How the last thing the person asked for ended, under the column's
    // block; hidden while there is none. The log's working lines never show.
    Note* outcomeLine() const { return m_outcomeLine; }
    Tag* dropBanner() const { return m_dropBanner; }

    // Openers guarded by what they need: a ready mark, a scan card.
    void openIfReady(Sheet::Kind kind);
    void openIfCard(Sheet::Kind kind);
    void chooseDocument();
    void openForSigning(const QUrl& file);
    // Open the vault first when it is locked; the sheet opens whatever the
    // unlock's outcome.
    QFuture<void> openSignedDocuments();
    QFuture<void> openRequests(const QString& locator);
    QFuture<void> openOfficialChecks(const QString& locator);
    void follow(MacCommands::Route route);
    void followNotification(const std::optional<PushService::Route>& route);
    // `working` stays true while any action run through here is under way.
    QFuture<void> runWorking(const std::function<QFuture<void>()>& action);
    // After a routed sheet closed: some sheets reload the identity.
    void sheetClosed();

    // Makes a new mark with this Mac as its first device; refused while one
    // is being made.
    QFuture<void> makeMark();
    // The removed screen's two actions.
    QFuture<void> eraseThisMac();
    void addAgain();

signals:
    void sheetChanged();
    void workingChanged();
    void choosingDocumentChanged();
    void droppingChanged();
    void renamingChanged();
    void requestsChanged();
    void escrowChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool markReady() const;
    // The person started an act or opened a sheet: the sentence about the
    // last act no longer speaks of anything on the screen.
    void actStarted();
    void setWorkingCount(int count);
    void setChoosingDocument(bool choosing);
    void setDropping(bool dropping);
    void stateChanged();

    void presentSheet();
    void fillSheet();
    SheetNeeds sheetNeeds() const;
    // The requests model for this mark, made anew for another mark.
    RequestsModel& requestsFor(const QString& locator);
    void refreshSheet();
    QWidget* sheetContent(const Sheet& sheet, QDialog* window);
    void presentRename();

    void rebuildSections();
    QWidget* thisMacBlock();
    void rebuildColumn();
    void rebuildStatus();
    void rebuildAlarm();
    void showOutcome();
    void startReadyTasks();
    void placeBanner();

    IdentityModel* m_model;
    MacCommands* m_commands;
    PushService* m_push;
    Scheduler* m_scheduler;
    ItemsModel* m_vault;
    // What the document sheets use of the details.
    DocumentVault* m_documentVault;
    QPointer<RequestsModel> m_requests;
    QPointer<EscrowModel> m_escrow;
    DocumentChooser* m_chooser;
    FilePanels* m_panels = nullptr;

    std::optional<Sheet> m_sheet;
    std::optional<QString> m_lastSheetID;
    bool m_choosingDocument = false;
    bool m_dropping = false;
    int m_working = 0;
    bool m_renaming = false;
    bool m_making = false;
    bool m_shownOnce = false;

    QDialog* m_sheetWindow = nullptr;
    QWidget* m_sheetFrame = nullptr;
    bool m_sheetFilled = false;
    // What the updater had under way when last looked at: manual checks
    // started, installing, the offer put aside.
    struct UpdateActs {
        int checks = 0;
        bool installing = false;
        bool dismissed = false;
    };
    UpdateActs m_updateActs;
    QDialog* m_renameWindow = nullptr;

    QVBoxLayout* m_sectionsLayout = nullptr;
    QWidget* m_sections = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_statusLayout = nullptr;
    QWidget* m_status = nullptr;
    QVBoxLayout* m_alarmLayout = nullptr;
    QWidget* m_alarm = nullptr;
    Beam* m_markHeader = nullptr;
    QWidget* m_outcomeBox = nullptr;
    Note* m_outcomeLine = nullptr;
    Tag* m_dropBanner = nullptr;

    int m_nextClearance = 0;
    std::map<int, std::unique_ptr<Scheduler::Handle>> m_clearances;
};

} // namespace velmora::app
