/*
 * Shows the requests a mark has sent as rows that open one at a time to tell what came back. The
 * first showing with a ready mark makes the model and starts its load; after that the model's
 * signals lead to rebuild, which lays the whole body out anew from the model's present state.
 * Nothing shown is patched in place, so the open row and the focus live in members and outlast the
 * widgets. Both "Try again" buttons call back into the model, one for the listing and one for a
 * single answer.
 */
#include "Velmora/Requests/YourAsksView.h"

#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Requests/AskWords.h"
#include "Velmora/Requests/RowButton.h"
#include "Velmora/Style/KeyboardMark.h"
#include "Velmora/Style/Screen.h"
#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Support/TimeText.h"

#include <QVBoxLayout>

namespace velmora::app {

namespace {

// Passes the length along, so the text is not cut at an embedded zero byte.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const TypeSpec kRowTitle{Family::serif, 20, TextStyle::title3, Weight::light};
const TypeSpec kRowLine{Family::mono, 12, TextStyle::footnote, Weight::regular};

void space(QVBoxLayout* body, int points)
{
    // Zero or a negative amount adds no spacing item at all.
    if (points > 0) body->addSpacing(points);
}

QVBoxLayout* column(QWidget* holder, int spacing)
{
    // Giving the layout its holder installs it there, so widgets added to the stack become the
    // holder's children and go with it.
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

// Until the document screens supply their view: the verdict's word and its
// sentence.
QWidget* plainVerdict(const DocumentVerdict& verdict, const std::string& zone)
{
    auto* holder = new QWidget;
    QVBoxLayout* stack = column(holder, 6);
    stack->addWidget(new Heading(fromUtf8(std::string(DocumentVerdict::rawValue(verdict.word))), 26, PaletteMember::ink));
    stack->addWidget(new Why(fromUtf8(verdict.headline(zone, "en_US")), PaletteMember::inkQuiet));
    return holder;
}

} // namespace

std::optional<QString> unshownAnswerWhy(Requests::Sent::AnswerStanding standing)
{
    using Standing = Requests::Sent::AnswerStanding;
    switch (standing) {
    case Standing::theirs: return std::nullopt;
    case Standing::requestNotSigned:
        return QStringLiteral("This request does not verify as one your mark signed, so its answer is not shown.");
    case Standing::answerNotSigned: return AskScreen::signatureFailsWhy(false);
    case Standing::notWhatWasAsked: return AskScreen::notWhatWasAskedWhy();
    }
    return std::nullopt;
}

QString sentAnswerText(const Requests::Outgoing::Answer& answer)
{
    using Kind = Requests::Outgoing::Value::Kind;
    // An answered claim reads by the kind of its value: a predicate with yes false gives "no",
    // which differs from "no answer". The other statuses never look at the value, and a status not
    // named here reads as "no answer".
    if (answer.status == "answered") {
        switch (answer.value.kind) {
        case Kind::predicate: return answer.value.yes ? QStringLiteral("yes") : QStringLiteral("no");
        case Kind::text: return fromUtf8(answer.value.words);
        case Kind::none: return QStringLiteral("nothing");
        }
    }
    if (answer.status == "absent") return QStringLiteral("not saved there");
    if (answer.status == "declined") return QStringLiteral("not sent");
    if (answer.status == "unsupported") return QStringLiteral("can't answer this");
    return QStringLiteral("no answer");
}

QString sentTimeText(const std::string& createdAt, Date now, const std::string& zone)
{
    // A text that does not parse is shown unchanged, so a row still says something about its time.
    const std::optional<std::int64_t> millis = parseTimeMillis(createdAt);
    if (!millis) return fromUtf8(createdAt);
    const std::string in = zone.empty() ? currentTimeZone() : zone;
    const Date moment = Date::fromMillis(*millis);
    const auto day = posixDateFormatter("yyyy-MM-dd", in);
    // Days are compared as dates written in the zone, not as a span of 24 hours. Take a zone five
    // hours behind UTC and a request sent at 01:30 UTC: read at 03:00 UTC it is still the same
    // local evening and shows "8:30 PM"; read at 15:00 UTC the local day has turned, and it shows
    // month and day.
    const bool today = day.string(moment) == day.string(now);
    return fromUtf8(posixDateFormatter(today ? "h:mm a" : "MMM d", in).string(moment));
}

YourAsksView::YourAsksView(Url base, IdentityModel* identity, std::optional<QString> focus,
                           std::shared_ptr<AuthContext> session, std::function<void()> dismiss, YourAsksSetup setup,
                           QWidget* parent)
    : QWidget(parent), m_base(std::move(base)), m_identity(identity), m_focus(std::move(focus)),
      m_session(std::move(session)), m_dismiss(std::move(dismiss)), m_setup(std::move(setup))
{
    setObjectName(QStringLiteral("asks"));
    // Settled once here, so the rows and the plain verdict all tell time in the same zone.
    if (m_setup.zone.empty()) m_setup.zone = currentTimeZone();
    // The dismiss function must be callable: it is run on a press without a check for an empty
    // one.
    auto* close = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt, [this] { m_dismiss(); });
    close->setObjectName(QStringLiteral("yourAsksClose"));
    m_screen = new Screen(QStringLiteral("Requests you sent"), SpineKind::mark, false, std::nullopt, std::nullopt, close, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);
    // There is no model yet, so this first body holds either the words for a missing mark or
    // nothing.
    rebuild();
}

bool YourAsksView::markReady() const
{
    // The identity is held in a QPointer, which turns null when the model is destroyed; the mark
    // then counts as not ready.
    return m_identity && m_identity->state().kind == IdentityModel::State::Kind::ready;
}

void YourAsksView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Tried at every showing, because the mark may not have been ready at an earlier one; start
    // returns at once when a model exists.
    start();
}

void YourAsksView::start()
{
    // The list is read once per opening; later reads come from "Try again".
    if (m_model || !markReady()) return;
    m_model = std::make_unique<YourAsksModel>(m_base, m_identity->state().locator, m_session, m_setup.verdictBuilder);
    YourAsksModel* model = m_model.get();
    // These signals share one type, void with no arguments, which lets a single loop connect them.
    // They schedule a rebuild and do not run one inside the model's own update.
    for (auto signal : {&YourAsksModel::asksChanged, &YourAsksModel::verdictsChanged, &YourAsksModel::resultsChanged,
                        &YourAsksModel::errorChanged, &YourAsksModel::uncheckedChanged})
        connect(model, signal, this, [this] { m_rebuild.schedule(); });
    connect(model, &YourAsksModel::busyChanged, this, [this] { m_screen->setWorking(m_model->busy()); });
    // Rebuilds directly because the search below needs the rows to be in the body already. The
    // focus is a request id, matched against the "sent_" name that row gives its holder. Since
    // setLoaded notifies only on a change, a later load that finds it already true does not scroll
    // the list again.
    connect(model, &YourAsksModel::loadedChanged, this, [this] {
        rebuild();
        if (!m_focus || m_body == nullptr) return;
        if (auto* target = m_body->findChild<QWidget*>(QStringLiteral("sent_") + *m_focus)) m_screen->scrollToTop(target);
    });
    // Called only after the connections are made: load sets busy before it returns, and that
    // signal would otherwise be missed.
    model->load();
    rebuild();
}

void YourAsksView::toggle(const std::string& id)
{
    // One row open at a time.
    if (m_open == id) m_open.reset();
    else m_open = id;
    // Scheduled and not run here, because the press comes from a button that is itself part of the
    // body to be rebuilt.
    m_rebuild.schedule();
}

void YourAsksView::rebuild()
{
    m_rebuild.started();
    QVBoxLayout* body = freshBody(m_body, QStringLiteral("yourAsksBody"));
    space(body, 12);
    const auto heading = [&](const QString& text) {
        auto* shown = new Heading(text, 26, PaletteMember::ink);
        shown->setObjectName(QStringLiteral("yourAsksHeading"));
        body->addWidget(shown);
    };
    // The order of the cases matters. An error comes before the loaded list, so a failed reload
    // shows its reason although the earlier requests are still held. When no case fits, as during
    // the first load, the body stays empty.
    if (!markReady()) {
        heading(QStringLiteral("There is no mark on this phone."));
    } else if (m_model && m_model->error()) {
        heading(QStringLiteral("Couldn't open your requests."));
        space(body, 8);
        auto* why = new Why(*m_model->error(), PaletteMember::inkQuiet);
        why->setObjectName(QStringLiteral("yourAsksError"));
        body->addWidget(why);
        space(body, 12);
        // The plain pointer holds because start never replaces a model once it is made.
        YourAsksModel* model = m_model.get();
        auto* again = new TinyButton(QStringLiteral("Try again"), PaletteMember::inkSoft, std::nullopt,
                                     [model] { model->load(); });
        again->setObjectName(QStringLiteral("yourAsksTryAgain"));
        body->addWidget(again, 0, Qt::AlignLeading);
    } else if (m_model && m_model->loaded() && m_model->asks().empty()) {
        heading(QStringLiteral("You haven't sent any requests yet."));
    } else if (m_model && m_model->loaded()) {
        // Read once, so the count in the heading and the chips of the rows judge by the same
        // moment.
        const Date now = m_setup.clock->now();
        // Counts by the status word itself, so it must match the wording the model gives. Two such
        // rows out of five give "2 waiting.", and none gives "Nothing is waiting."
        std::size_t waiting = 0;
        for (const Requests::Ask& ask : m_model->asks())
            if (m_model->status(ask, now).text == QLatin1String("waiting")) ++waiting;
        heading(waiting == 0 ? QStringLiteral("Nothing is waiting.") : QString::number(waiting) + QStringLiteral(" waiting."));
        space(body, 18);
        for (const Requests::Ask& ask : m_model->asks()) body->addWidget(row(ask, now));
        body->addWidget(new Hairline(PaletteMember::rule));
    }
    m_screen->addContent(m_body);
    // Qt keeps a child hidden when it joins a parent that is already visible, so the body is shown
    // explicitly.
    m_body->show();
}

QWidget* YourAsksView::row(const Requests::Ask& ask, Date now)
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("sent_") + fromUtf8(ask.id));
    QVBoxLayout* stack = column(holder, 0);
    const std::optional<std::string> code = YourAsksModel::documentCode(ask);
    // A document question is titled by its code in groups; another request is titled by its
    // purpose.
    const QString what = code ? QStringLiteral("Document ") + fromUtf8(groupedDocumentCode(*code)) : fromUtf8(ask.purpose);
    const ChipWords status = m_model->status(ask, now);
    auto* chip = new StateChip(status.text, status.tone);
    chip->setObjectName(QStringLiteral("sentStatus"));
    // A request without a subject locator was not sent to a named mark, so the line says "a link"
    // there.
    const QString subject = ask.subject_locator ? fromUtf8(groupedDocumentCode(*ask.subject_locator)) : QStringLiteral("a link");
    auto* line = new KitText(subject + QString::fromUtf8(" \u00B7 ") + sentTimeText(ask.created_at, now, m_setup.zone),
                             kRowLine, PaletteMember::inkQuiet);
    line->setObjectName(QStringLiteral("sentLine"));
    // The id is copied, since a later load may replace the list that ask refers into.
    auto* button = new RowButton(new Row(what, QString(), kRowTitle, chip, line), [this, id = ask.id] { toggle(id); });
    button->setObjectName(QStringLiteral("sentRow"));
    // The button only lays out child widgets and has no text of its own, so assistive tools need
    // the name set here.
    button->setAccessibleName(what);
    stack->addWidget(button);
    if (m_open == ask.id) {
        // Room for the row's keyboard ring, which stands just outside it.
        stack->addSpacing(ringReach + ringClearance);
        stack->addWidget(details(ask, now));
        stack->addSpacing(22);
    }
    return holder;
}

QWidget* YourAsksView::details(const Requests::Ask& ask, Date now)
{
    // Takes the first that applies: a verdict, then an unchecked answer, then a result with an
    // attestation, then plain words. An unchecked answer is therefore explained before any result
    // held for the same request.
    QWidget* shown = nullptr;
    if (const auto verdict = m_model->verdicts().find(ask.id); verdict != m_model->verdicts().end()) {
        // A supplied view must return a widget, as its name is set below without a null check.
        shown = m_setup.verdictView ? m_setup.verdictView(verdict->second) : plainVerdict(verdict->second, m_setup.zone);
    } else if (const auto unchecked = m_model->unchecked().find(ask.id); unchecked != m_model->unchecked().end()) {
        // The answer came; only its reading or its check is still open.
        // "Try again" reads it again, and never sends the request anew.
        shown = new QWidget;
        QVBoxLayout* stack = column(shown, 8);
        auto* why = new Why(QString::fromStdString(std::string(FailureWords::answerCame) + ' '
                                                   + FailureWords::notCheckedYet(unchecked->second.toStdString())),
                            PaletteMember::inkQuiet);
        why->setObjectName(QStringLiteral("sentUncheckedWhy"));
        stack->addWidget(why);
        YourAsksModel* model = m_model.get();
        // The request is captured by copy, so the button does not depend on the list it came from;
        // the session is read at the press, so the current one is used.
        auto* again = new TinyButton(QStringLiteral("Try again"), PaletteMember::inkSoft, std::nullopt,
                                     [model, ask] { model->fetchResult(ask, model->session()); });
        again->setObjectName(QStringLiteral("sentTryAgain"));
        stack->addWidget(again, 0, Qt::AlignLeading);
    } else if (const auto result = m_model->results().find(ask.id);
               result != m_model->results().end() && result->second.attestation) {
        const auto standing = m_model->standings().find(ask.id);
        // An attestation with no recorded standing is treated like one whose signature fails, so
        // its claims are withheld.
        const std::optional<QString> why = standing == m_model->standings().end()
                                               ? unshownAnswerWhy(Requests::Sent::AnswerStanding::answerNotSigned)
                                               : unshownAnswerWhy(standing->second);
        // Ends before the claims are laid out, so none of an unshown answer's content reaches the
        // screen.
        if (why) {
            shown = new Why(*why, PaletteMember::inkQuiet);
            shown->setObjectName(QStringLiteral("sentDetails"));
            return shown;
        }
        shown = new QWidget;
        QVBoxLayout* stack = column(shown, 8);
        for (const Requests::Outgoing::Answer& answer : result->second.attestation->claims) {
            auto* readout = new Readout(fromUtf8(claimKeyTitle(answer.key)), sentAnswerText(answer), PaletteMember::ink);
            readout->setObjectName(QStringLiteral("answer_") + fromUtf8(answer.key));
            stack->addWidget(readout);
        }
    } else {
        // Also reached by a result without an attestation, where the status decides between the
        // two sentences.
        const bool waiting = m_model->status(ask, now).text == QLatin1String("waiting");
        shown = new Why(waiting ? QStringLiteral("Waiting for their answer.") : QStringLiteral("Nothing came back."),
                        PaletteMember::inkQuiet);
    }
    shown->setObjectName(QStringLiteral("sentDetails"));
    return shown;
}

} // namespace velmora::app
