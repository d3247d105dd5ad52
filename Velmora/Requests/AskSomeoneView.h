#pragma once

#include "Velmora/Requests/AskView.h"
#include "VelmoraVault/Directory/MarkResolution.h"
#include "VelmoraVault/Directory/Url.h"

#include <QPointer>
#include <QWidget>

namespace velmora {
class HTTPSession;
}

namespace velmora::app {

class GoButton;
class InkField;
class MacSheet;
class MarkLookup;
class Screen;

// The sheet on which a request to a mark starts from its number: the number
// typed or pasted is looked up by its first four characters only, the key
// found is checked against the number here, and a mark on the directory can
// be sent a request. Nothing of it outlives the sheet.
class AskSomeoneView : public QWidget {
    Q_OBJECT
public:
    // `me` is this computer's mark number (empty without one); `session`
    // carries the look-ups (the shared one when none).
    AskSomeoneView(const Url& base, QString me, AskView::Register registerMark, AskSetup setup = AskSetup(),
                   HTTPSession* session = nullptr, QWidget* parent = nullptr);

    // The digits of the number typed.
    QString digits() const;
    bool resolving() const;
    // Looks the number typed up; nothing when it is not sixteen digits.
    void lookUp();
    // Opens the request editor on a fresh request to that mark.
    void openEditor(const QString& locator, const std::optional<QString>& label);
    // The request editor's sheet while it is open.
    MacSheet* editorSheet() const { return m_editor; }

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void textChanged();
    void showResult();

    Url m_base;
    QString m_me;
    AskView::Register m_register;
    AskSetup m_setup;
    QString m_host;

    MarkLookup* m_lookup = nullptr;
    Screen* m_screen = nullptr;
    InkField* m_field = nullptr;
    GoButton* m_go = nullptr;
    QWidget* m_result = nullptr;
    // The look-up the result block shows; none while it is hidden.
    std::optional<std::pair<std::string, MarkResolution>> m_shown;
    QPointer<MacSheet> m_editor;
    bool m_shownOnce = false;
};

} // namespace velmora::app
