#include "Velmora/Scanner/ScanSeams.h"

#include "Velmora/Requests/AskView.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"

#include <QVBoxLayout>

namespace velmora::app {

DocumentCheck::DocumentCheck(DocumentCheckInputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)),
      m_code(m_inputs.codes.empty() ? QString() : QString::fromStdString(m_inputs.codes.front()))
{
}

void DocumentCheck::setState(const DocumentCheckState& state)
{
    if (state == m_state) return;
    m_state = state;
    emit stateChanged();
}

void DocumentCheck::setCode(const QString& code)
{
    if (code == m_code) return;
    m_code = code;
    emit codeChanged();
}

ScanSeams ScanSeams::withDefaults() const
{
    ScanSeams seams = *this;
    if (!seams.codes) seams.codes = [](const std::vector<OCRLine>&, const std::optional<ScanRect>&) {
        return std::vector<std::string>{};
    };
    if (!seams.makeCheck) seams.makeCheck = [](const DocumentCheckInputs&) { return std::unique_ptr<DocumentCheck>(); };
    if (!seams.askSheet) seams.askSheet = [](const AskRequest& request) -> QWidget* {
        std::optional<QString> label, me;
        if (request.subjectLabel) label = QString::fromStdString(*request.subjectLabel);
        if (request.me) me = QString::fromStdString(*request.me);
        auto* model = new AskModel(request.base, QString::fromStdString(request.subject), label, me);
        auto* view = new AskView(*model, request.registerMark);
        model->setParent(view);
        return view;
    };
    if (!seams.typeCodeSheet) seams.typeCodeSheet = [](std::function<void(const QString&)>) -> QWidget* {
        return new PlaceholderSheet(QStringLiteral("Check a signed page by its document code"));
    };
    if (!seams.checkSheet) seams.checkSheet = [](DocumentCheck&) -> QWidget* {
        return new PlaceholderSheet(QStringLiteral("See the answer"));
    };
    return seams;
}

PlaceholderSheet::PlaceholderSheet(const QString& place, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholderSheet"));
    auto* close = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, true, std::nullopt,
                                 [this] { emit closeRequested(); });
    close->setObjectName(QStringLiteral("closeButton"));
    auto* screen = new Screen(place, SpineKind::none, false, std::nullopt, std::nullopt, close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
}

} // namespace velmora::app
