/*
 * Gives a document check its observable state and fills the scan screen's empty seams with working
 * implementations. The check's setters store the value first and signal afterwards, and only when
 * the value differs, so a slot that reads the check back finds the new value and a repeated set
 * causes no redraw.
 */
#include "Velmora/Scanner/ScanSeams.h"

#include "Velmora/Documents/DocumentCheckModel.h"
#include "Velmora/Requests/AskView.h"
#include "VelmoraVault/Documents/DocumentCodeReader.h"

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
    // Works on a copy, so the seams it is called on keep their empty entries.
    ScanSeams seams = *this;
    if (!seams.codes) seams.codes = [](const std::vector<OCRLine>& lines, const std::optional<ScanRect>& card) {
        // Both boxes are fractions of the held still, origin top left.
        std::optional<OCRLine::Box> mark;
        if (card) mark = OCRLine::Box{card->x, card->y, card->width, card->height};
        return DocumentCodeReader::codes(lines, mark);
    };
    if (!seams.makeCheck) seams.makeCheck = [](const DocumentCheckInputs& inputs) {
        return std::make_unique<DocumentCheckModel>(inputs);
    };
    if (!seams.askSheet) seams.askSheet = [](const AskRequest& request) -> QWidget* {
        std::optional<QString> label, me;
        if (request.subjectLabel) label = QString::fromStdString(*request.subjectLabel);
        if (request.me) me = QString::fromStdString(*request.me);
        auto* model = new AskModel(request.base, QString::fromStdString(request.subject), label, me);
        auto* view = new AskView(*model, request.registerMark);
        // The view is given a reference to this model, so the model becomes its child: deleting
        // the returned sheet content frees both.
        model->setParent(view);
        return view;
    };
    return seams;
}

} // namespace velmora::app
