#pragma once

#include "Velmora/Frame/NotificationsHealth.h"
#include "VelmoraVault/Portable/PortableValues.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace velmora::app {

class CallWatch;
class DevicesModel;
class FilePanels;
class Screen;
class WordsField;

// The sheet in which the person makes a recovery kit: what a kit is, the
// seven words shown once, typing them back, saving the sealed file, where it
// was saved, and opening it once with the words. The identity does the work
// through the devices model; the sheet keeps the kit in the making until the
// file is saved or the person agrees to lose it. Main thread only.
class RecoveryKitView : public QWidget {
    Q_OBJECT
public:
    enum class Step { intro, words, typeBack, save, saved, checked };

    static constexpr const char* fileDefaultName = "Velmora recovery kit";
    static constexpr const char* checkFailed =
        "That file does not open with those words. Check you chose the kit you just saved.";

    // Everything given must outlive the sheet.
    RecoveryKitView(DevicesModel& model, FilePanels& panels, Step step = Step::intro,
                    std::optional<KitDraft> draft = std::nullopt, CallWatch* watch = nullptr,
                    NotificationsHealth::Source* health = nullptr, QWidget* parent = nullptr);

    Step step() const { return m_step; }
    // Where the file was saved, in the saved step.
    const std::optional<QString>& savedAt() const { return m_savedAt; }
    const std::optional<KitDraft>& draft() const { return m_draft; }
    const std::optional<QString>& checkProblem() const { return m_checkProblem; }
    bool hasKit() const;
    // Asked before closing would lose the only copy of the sealed file.
    bool confirmingClose() const { return m_confirmingClose; }
    Screen* screen() const { return m_screen; }

    // The Close button: clears the kit in the making and closes, unless its
    // file is not saved yet, when it first asks.
    void close();

signals:
    void closeRequested();

protected:
    // Escape is the Close button, so it too asks before the file is lost.
    void keyPressEvent(QKeyEvent* event) override;
    // So does the close button of the window the screen is shown in.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    void go(Step step);
    void closeNow();
    void startKit();
    void makeKit();
    void saveFile();
    void checkFile();
    void addIntro(QVBoxLayout* stack);
    void addWords(QVBoxLayout* stack);
    void addTypeBack(QVBoxLayout* stack);
    void addSave(QVBoxLayout* stack);
    void addSaved(QVBoxLayout* stack);
    void addChecked(QVBoxLayout* stack);
    // The hidden-words lede; true when capturing hides the words.
    bool addHidden(QVBoxLayout* stack);
    bool capturing() const;

    DevicesModel* m_model;
    FilePanels* m_panels;
    CallWatch* m_watch;
    NotificationsHealth::Source* m_source;
    Step m_step;
    std::optional<KitDraft> m_draft;
    QString m_typed;
    std::optional<QString> m_savedAt;
    std::optional<QString> m_checkProblem;
    std::optional<NotificationsHealth::Snapshot> m_health;
    bool m_confirmingClose = false;
    QPointer<QWidget> m_watchedWindow;
    Screen* m_screen;
    QWidget* m_content = nullptr;
};

} // namespace velmora::app
