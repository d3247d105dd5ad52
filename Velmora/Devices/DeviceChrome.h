#pragma once

// The small views every device screen is assembled from: a lede to open
// with, a folded block of details, toned lines, a choice row, the outcome of
// an action, a row of join words and the offer to turn notifications on.
// They hold no model: the screen that builds them passes every value and
// every action in. Main thread only.

#include "Velmora/Frame/NotificationsHealth.h"
#include "Velmora/Style/Buttons.h"
#include "VelmoraVault/Portable/DevicesWords.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace velmora::app {

class Heading;
class Note;
class Said;

// A tone's colour for a line of text.
PaletteMember lineColour(DeviceWords::Tone tone);
// Only amber recolours a lede: every other tone draws the headline in ink
// and the sentence in neutral.
PaletteMember ledeHeadlineColour(DeviceWords::Tone tone);
PaletteMember ledeSentenceColour(DeviceWords::Tone tone);

// A heading and, when given, a sentence under it.
class Lede : public QWidget {
    Q_OBJECT
public:
    Lede(const QString& headline, const std::optional<QString>& sentence, DeviceWords::Tone tone, qreal size,
         QWidget* parent = nullptr);
    Heading* heading() const { return m_heading; }
    // None without a sentence.
    Note* sentence() const { return m_sentence; }

private:
    Heading* m_heading;
    Note* m_sentence = nullptr;
};

// A titled block, closed when first shown, whose title opens and closes it.
class Details : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`.
    Details(const QString& title, QWidget* content, QWidget* parent = nullptr);

    bool isOpen() const { return m_open; }
    void toggle();
    // The title's button, named "detailsToggle": it reads the title, "Open"
    // or "Closed" as its value and a hint of what pressing it does.
    KitButton* toggleButton() const { return m_toggle; }
    QWidget* content() const { return m_content; }
    QString accessibleValue() const;
    QString accessibleHint() const;

signals:
    void openChanged(bool open);

private:
    void restyle();

    KitButton* m_toggle;
    KitText* m_indicator;
    QWidget* m_body;
    QWidget* m_content;
    bool m_open = false;
};

// One small line per entry, each in its tone's colour; nothing for none.
class ToneLines : public QWidget {
    Q_OBJECT
public:
    explicit ToneLines(const std::vector<DevicesWords::Line>& lines, QWidget* parent = nullptr);
    QList<KitText*> lineTexts() const;
};

// A row to choose: the title in the serif face, its explanation, a state
// word when `state` is not empty, and an arrow.
class Choice : public KitButton {
    Q_OBJECT
public:
    Choice(const QString& title, const QString& why, const QString& state, StateChip::Tone tone,
           std::function<void()> action, QWidget* parent = nullptr);
    Row* row() const { return m_row; }
    // None for an empty state.
    StateChip* chip() const { return m_chip; }
    KitText* arrow() const { return m_arrow; }

private:
    Row* m_row;
    StateChip* m_chip = nullptr;
    KitText* m_arrow;
};

// What the last action said and what last failed, the success above.
class Outcome : public QWidget {
    Q_OBJECT
public:
    Outcome(const std::optional<QString>& said, const std::optional<QString>& problem, QWidget* parent = nullptr);
    // Shows new texts in place of the old ones.
    void setTexts(const std::optional<QString>& said, const std::optional<QString>& problem);
    Note* saidText() const { return m_said; }
    Said* problemText() const { return m_problem; }

private:
    QVBoxLayout* m_stack;
    Note* m_said = nullptr;
    Said* m_problem = nullptr;
};

// Join words in a row, two spaces apart, wrapping as needed; assistive
// technology reads them separated by commas.
class WordRow : public KitText {
    Q_OBJECT
public:
    WordRow(const QStringList& words, qreal size, QWidget* parent = nullptr);
};

// What the notifications row offers for a reading of the settings; none when
// it shows nothing.
struct PermissionOffer {
    // Empty for no state word.
    QString state;
    StateChip::Tone tone = StateChip::Tone::quiet;
    // Asks for permission; otherwise the system settings open.
    bool asks = false;
    bool operator==(const PermissionOffer&) const = default;
};

std::optional<PermissionOffer> permissionOffer(const std::optional<NotificationsHealth::Snapshot>& health,
                                               bool asked);

// Offers, once, to let this computer tell the person when their devices
// change. A desktop has no per-application permission to ask for, so the
// request is granted as soon as it is made.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    using Opener = std::function<bool()>;
    // `opener` opens the notification settings (this desktop's, when they
    // were found); a row that would open them is not shown without it.
    explicit PermissionRow(const std::optional<NotificationsHealth::Snapshot>& health,
                           Opener opener = NotificationsHealth::settingsOpener(), QWidget* parent = nullptr);
    bool asked() const { return m_asked; }
    // None while the row shows nothing.
    Choice* choice() const { return m_choice; }

private:
    void use();

    std::optional<NotificationsHealth::Snapshot> m_health;
    Opener m_opener;
    bool m_asked = false;
    Choice* m_choice = nullptr;
};

} // namespace velmora::app
