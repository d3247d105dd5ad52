#pragma once

#include <QWidget>

namespace velmora::app {

class Updater;

// The update status row under the wordmark. Its content arrives with the
// self-updater; until then it holds the updater and shows nothing.
class UpdateRow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateRow(Updater& updater, QWidget* parent = nullptr) : QWidget(parent), m_updater(&updater)
    {
        setObjectName(QStringLiteral("updateRow"));
    }
    Updater& updater() const { return *m_updater; }

private:
    Updater* m_updater;
};

} // namespace velmora::app
