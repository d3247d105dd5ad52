#pragma once

#include "Velmora/Requests/RebuiltBody.h"
#include "VelmoraVault/Requests/RequestRecords.h"

#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace velmora::app {

class DocumentAnswerModel;

// The words that name the document and the asker: the title from the
// signed-documents index (or "Document " and the code in fours), the signing
// day when the index has a time that reads, and the asker's known label (or
// locator in fours) followed by " is asking", joined with " · ". Empty
// locale and zone mean this computer's own.
QString documentAnswerLine(const QString& code, const QString& asker, const std::string& locale = {},
                           const std::string& zone = {});

// The small sheet that answers "Did you sign this?" for one document ask:
// the document and asker, the name switch when the name is asked, and the
// two answers; after an answer, what the asker learns. All state is the
// model's. When the model finds the ask needs the full consent screen, the
// sheet closes and hands the ask over, in that order.
class DocumentAnswerSheet : public QWidget {
    Q_OBJECT
public:
    DocumentAnswerSheet(DocumentAnswerModel& model, std::function<void(const Requests::Ask&)> openFull,
                        std::function<void()> dismiss, QWidget* parent = nullptr);

    DocumentAnswerModel& model() const { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void addQuestion(QVBoxLayout* body);
    void addOutcome(QVBoxLayout* body);

    DocumentAnswerModel& m_model;
    std::function<void(const Requests::Ask&)> m_openFull;
    std::function<void()> m_dismiss;
    QWidget* m_body = nullptr;
    DeferredRebuild m_rebuild{this, [this] { rebuild(); }};
    bool m_traceAsked = false;
};

} // namespace velmora::app
