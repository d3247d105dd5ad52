#pragma once

#include "VelmoraVault/Directory/Url.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace velmora::app {

// One document opened for signing: the file, the directory and the mark it
// is signed with, under a fresh identifier. Reading and signing the file
// are not part of this build; the model only carries what it was made with.
class SignDocumentModel : public QObject {
    Q_OBJECT
public:
    SignDocumentModel(const QUrl& source, const Url& base, const QString& locator, QObject* parent = nullptr)
        : QObject(parent), m_id(QUuid::createUuid()), m_source(source), m_base(base), m_locator(locator)
    {
    }

    const QUuid& id() const { return m_id; }
    const QUrl& source() const { return m_source; }
    const Url& base() const { return m_base; }
    const QString& locator() const { return m_locator; }

private:
    QUuid m_id;
    QUrl m_source;
    Url m_base;
    QString m_locator;
};

} // namespace velmora::app
