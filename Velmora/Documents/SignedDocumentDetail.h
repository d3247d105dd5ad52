#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Support/Bytes.h"

#include <QFuture>
#include <QImage>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

namespace velmora::app {

class DocumentVault;
class FilePanels;
class Screen;

// The sheet of one signed document: its title and who can check it, a
// picture of the signed page remade from the PDF kept with it, the actions
// to share the signed page and the record, and, while anyone holding the
// page can check it, the one change back to "Ask me each time", which
// withdraws the published statement with a signature of the mark.
class SignedDocumentDetail : public QWidget {
    Q_OBJECT
public:
    SignedDocumentDetail(SignedDocument document, DocumentVault& vault, Url base, FilePanels& panels,
                         std::function<void()> changed, std::function<void()> dismiss, QWidget* parent = nullptr);

    const SignedDocument& document() const { return m_doc; }
    bool open() const { return m_open; }
    const std::optional<QString>& page() const { return m_page; }
    const std::optional<QImage>& preview() const { return m_preview; }
    bool pageMissing() const { return m_pageMissing; }
    const std::optional<QString>& problem() const { return m_problem; }
    bool busy() const { return m_busy; }
    Screen* screen() const { return m_screen; }

    // Reads the published flag and remakes the signed page; runs when the
    // sheet is made, once the kept PDF may be read (the person is asked
    // again when the details' confirmation has run out). Finishes on the
    // main thread.
    QFuture<void> load();
    // The "Ask me each time" action.
    QFuture<void> askEachTime();

    // Withdraws the published statement; a directory that no longer holds it
    // (404) counts as withdrawn. Throws the failure of a step. Blocks. Once
    // sent, the withdrawal is finishing work: the end of the program waits
    // for it and for the record here that the document is no longer published.
    static void withdraw(const SignedDocument& document, const Url& base);
    static QString withdrawFailureText(const std::exception& failure);
    // The kept PDF's bytes, from the item that keeps this document.
    static std::optional<Bytes> storedPDF(const SignedDocument& document, const DocumentVault& vault);

signals:
    // Any of the state above changed.
    void stateChanged();

private:
    void rebuild();
    // Reads the kept PDF and remakes the signed page from it.
    QFuture<void> stamp();

    SignedDocument m_doc;
    DocumentVault* m_vault;
    Url m_base;
    FilePanels* m_panels;
    std::function<void()> m_changed;
    std::function<void()> m_dismiss;
    bool m_open = false;
    std::optional<QString> m_page;
    std::optional<QImage> m_preview;
    bool m_pageMissing = false;
    std::optional<QString> m_problem;
    bool m_busy = false;
    Screen* m_screen = nullptr;
    QWidget* m_body = nullptr;
    bool m_detailsOpen = false;
};

} // namespace velmora::app
