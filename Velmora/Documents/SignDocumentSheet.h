#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace velmora::app {

class DocumentVault;
class FilePanels;
class FoldedDetails;
class GoButton;
class Screen;
class SignDocumentModel;

// The sheet in which the person signs one PDF: the file being read, the file
// refused, the document ready to sign with the choice of who may check it,
// and the signed outcome with the signed page and the record to share. It
// keeps no state of its own beyond the open state of its "Details" groups;
// everything comes from the model. It starts reading the file itself.
class SignDocumentSheet : public QWidget {
    Q_OBJECT
public:
    SignDocumentSheet(std::shared_ptr<SignDocumentModel> model, DocumentVault& vault, FilePanels& panels,
                      std::function<void()> dismiss, QWidget* parent = nullptr);

    SignDocumentModel& model() const { return *m_model; }
    Screen* screen() const { return m_screen; }

private:
    void rebuildStage();
    void refreshReady();
    QWidget* readyBody();
    QWidget* signedBody();

    std::shared_ptr<SignDocumentModel> m_model;
    DocumentVault* m_vault;
    FilePanels* m_panels;
    std::function<void()> m_dismiss;
    Screen* m_screen = nullptr;
    QWidget* m_body = nullptr;
    // The ready stage's parts that follow the model without a rebuild.
    QWidget* m_choices = nullptr;
    QWidget* m_errorSlot = nullptr;
    GoButton* m_signButton = nullptr;
    QWidget* m_detailsWhy = nullptr;
    QWidget* m_shareProblem = nullptr;
};

} // namespace velmora::app
