#pragma once

#include "VelmoraVault/Directory/Url.h"

#include <QWidget>

#include <functional>

class QStackedLayout;

namespace velmora::app {

class DocumentVault;
class FilePanels;
class Screen;
class SignedDocumentDetail;

// Every document signed on this computer, newest first, each with the time
// it was signed and who can check it; a row opens the document's detail in
// place of the list, and closing the detail comes back to a list read
// afresh. While the details are locked the list asks to unlock them.
class SignedDocumentsList : public QWidget {
    Q_OBJECT
public:
    SignedDocumentsList(DocumentVault& vault, Url base, FilePanels& panels, std::function<void()> dismiss,
                        QWidget* parent = nullptr);

    Screen* screen() const { return m_screen; }
    // The open detail, or none.
    SignedDocumentDetail* detail() const { return m_detail; }

private:
    void rebuild();
    void openDetail(std::size_t row);
    void closeDetail();

    DocumentVault* m_vault;
    Url m_base;
    FilePanels* m_panels;
    std::function<void()> m_dismiss;
    int m_tick = 0;
    QStackedLayout* m_stack = nullptr;
    Screen* m_screen = nullptr;
    QWidget* m_body = nullptr;
    SignedDocumentDetail* m_detail = nullptr;
};

} // namespace velmora::app
