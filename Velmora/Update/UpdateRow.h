#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace velmora::app {

class Updater;

// What the update row shows for the model's state, decided without widgets.
struct UpdateRowContent {
    struct Offer {
        QString title;
        QString why;
        QString state;
        bool warn = false;
        // The choice runs an install (false while one runs).
        bool actionable = false;
        // "Not now" and "Get the installer instead".
        bool smallButtons = false;
        // The failure sentence under the offer.
        std::optional<QString> failure;
        bool operator==(const Offer&) const = default;
    };
    std::optional<QString> notice;
    std::optional<Offer> offer;
    std::optional<QString> manual;
    bool operator==(const UpdateRowContent&) const = default;

    static UpdateRowContent of(const Updater& updater);
};

// The updater's only screen element: the notice about an unfinished earlier
// update, the current offer with its actions and the progress or failure of
// an install, and the short-lived answer of a manual check. It keeps no state
// of its own and is rebuilt whenever the model changes.
class UpdateRow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateRow(Updater& updater, QWidget* parent = nullptr);
    Updater& updater() const { return *m_updater; }

private:
    void rebuild();

    Updater* m_updater;
    QVBoxLayout* m_layout;
    std::optional<UpdateRowContent> m_shown;
};

} // namespace velmora::app
