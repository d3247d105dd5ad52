#pragma once

#include "Velmora/Frame/AddressOpener.h"
#include "Velmora/Requests/AskModel.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>

class QMenu;
class QUrl;
class QVBoxLayout;

namespace velmora::app {

class GoButton;
class Screen;

// What the request screens read from their surroundings.
struct AskSetup {
    // Opens an address outside the application: the proof page of a signed
    // document, or an e-mail carrying a request's link; says when nothing
    // here could. The desktop's own opener when none.
    AddressOpener openURL;
    // The locale and zone times are told in; this computer's when empty.
    std::string locale;
    std::string zone;

    // Every member left empty takes this computer's own.
    AskSetup withDefaults() const;
};

// The sheet for one request to one mark: composing it (the mark asked, this
// Mac's standing with the directory, who asks and why, the questions and how
// long it lives), then, once sent, its link and where its answer stands,
// with each answer, where it comes from and each signed document's verdict.
// A thin view over the model: every value shown is the model's, and every
// edit is one of its operations.
class AskView : public QWidget {
    Q_OBJECT
public:
    // Puts this computer's mark on the directory.
    using Register = std::function<QFuture<void>()>;

    AskView(AskModel& model, Register registerMark, AskSetup setup = AskSetup(), QWidget* parent = nullptr);
    ~AskView() override;

    AskModel& model() const { return m_model; }
    bool copied() const { return m_copied; }
    const QString& documentCode() const { return m_documentCode; }
    // The share menu of the sent request, while it has one.
    QMenu* shareMenu() const;

signals:
    void closeRequested();

private:
    void scheduleRebuild();
    void rebuild();
    void picksChanged();
    void refreshSendState();
    void followMade();

    void addHeader(QVBoxLayout* body);
    void addStanding(QVBoxLayout* body);
    void addForm(QVBoxLayout* body);
    void addDocumentQuestion(QVBoxLayout* body);
    void addQuestionList(QVBoxLayout* body);
    QWidget* questionRow(const std::string& key);
    void addLifetime(QVBoxLayout* body);
    void addSent(QVBoxLayout* body);
    void addAnswerState(QVBoxLayout* body);
    void addAnswers(QVBoxLayout* body, bool takenBack);
    // answerFails: the answer's own signature does not verify, so a signed
    // verdict says what it rests on instead.
    // "Try again" for an answer whose check could not finish.
    QWidget* tryAgain(const QString& name);
    QWidget* documentBlock(const Requests::Outgoing::Answer& answer, const Requests::Outgoing::Attestation& attestation,
                           bool takenBack, bool answerFails);

    void addDocument();
    void registerMark();
    void copyLink();
    void send();
    // Opens the address; when nothing here can, the screen says so under
    // the button that asked, and a proof page's address is copied.
    void openAddress(const QUrl& address, bool mail);

    AskModel& m_model;
    Register m_register;
    AskSetup m_setup;
    QString m_documentCode;
    bool m_copied = false;
    // Nothing here could start an e-mail; the proof pages nothing could open.
    bool m_mailUnopened = false;
    std::set<QString> m_unopenedProofs;

    std::optional<std::string> m_followed;
    std::vector<std::pair<std::string, Canonical::ClaimMode>> m_shape;
    bool m_rebuildPending = false;

    Screen* m_screen = nullptr;
    QWidget* m_trailing = nullptr;
    QWidget* m_body = nullptr;
    GoButton* m_send = nullptr;
    QWidget* m_underSend = nullptr;
    QPointer<QWidget> m_shareMenu;
};

} // namespace velmora::app
