/*
 * Makes the shared widgets with their object names in one step, and ties the life of a sheet to
 * the widget it lies over. deviceScreen() fills the inside of a sheet, while presentSheet() gives
 * it a window and handles its closing. openDetails() and reopenDetails() belong on either side of
 * a rebuild: the first needs the old widgets, the second the new ones, and object names link the
 * two.
 */
#include "Velmora/Devices/DevicesViewParts.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"

#include <QVBoxLayout>

namespace velmora::app {

std::string concat(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (std::string_view part : parts) out += part;
    return out;
}

QVBoxLayout* plainStack(QWidget* widget, int spacing)
{
    // Giving the widget to the constructor installs the layout on it. A widget takes one layout
    // only, so call this once for each.
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

Screen* deviceScreen(QWidget* host, const QString& place, SpineKind spine, std::optional<HowSection> help,
                     DevicesModel& model, std::function<void()> close)
{
    // The model outlives every device sheet: a sentence another sheet left on
    // it is not about anything asked on this one.
    model.forgetSentences();
    auto* closeButton =
        namedTiny(QStringLiteral("Close"), PaletteMember::inkSoft, std::move(close), "closeButton");
    auto* screen = new Screen(place, spine, model.busy(), std::nullopt, help, closeButton);
    plainStack(host, 0)->addWidget(screen);
    // The busy state given to the constructor is a single reading; this keeps it current. With the
    // screen as context, the connection ends when the screen is deleted.
    QObject::connect(&model, &DevicesModel::busyChanged, screen,
                     [screen, &model] { screen->setWorking(model.busy()); });
    return screen;
}

GoButton* namedGo(const QString& title, Tint tint, bool enabled, std::function<void()> action, const char* name)
{
    auto* button = new GoButton(title, tint, enabled, std::move(action));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

TinyButton* namedTiny(const QString& title, Tint tint, std::function<void()> action, const char* name)
{
    auto* button = new TinyButton(title, tint, std::nullopt, std::move(action));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

Lede* namedLede(const std::string& headline, const std::optional<std::string>& sentence, DeviceWords::Tone tone,
                const char* name)
{
    return namedLede(qText(headline), sentence ? std::optional(qText(*sentence)) : std::nullopt, tone, name);
}

Lede* namedLede(const QString& headline, const std::optional<QString>& sentence, DeviceWords::Tone tone,
                const char* name)
{
    auto* lede = new Lede(headline, sentence, tone, 26);
    lede->setObjectName(QString::fromLatin1(name));
    return lede;
}

Details* namedDetails(const QString& title, const std::vector<DevicesWords::Line>& lines, const char* name)
{
    auto* tones = new ToneLines(lines);
    tones->setObjectName(QStringLiteral("detailLines"));
    auto* details = new Details(title, tones);
    details->setObjectName(QString::fromLatin1(name));
    return details;
}

MacSheet* presentSheet(QWidget* over, QWidget* content, std::function<void()> closed)
{
    auto* sheet = new MacSheet(content, over);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Content can be any widget, so the signal is looked up by name at run time. An index of -1
    // means it has none, and the sheet then closes only by its own means.
    if (content->metaObject()->indexOfSignal("closeRequested()") >= 0)
        QObject::connect(content, SIGNAL(closeRequested()), sheet, SLOT(reject()));
    // finished() follows both accept and reject. With `over` as context, `closed` is not run once
    // that widget is gone, so it may refer to it. It is called unchecked and must not be empty.
    QObject::connect(sheet, &QDialog::finished, over, [closed = std::move(closed)] { closed(); });
    sheet->open();
    return sheet;
}

QSet<QString> openDetails(const QWidget* root)
{
    QSet<QString> names;
    for (const Details* details : root->findChildren<Details*>())
        if (details->isOpen() && !details->objectName().isEmpty()) names.insert(details->objectName());
    return names;
}

void reopenDetails(QWidget* root, const QSet<QString>& names)
{
    if (names.isEmpty()) return;
    for (Details* details : root->findChildren<Details*>())
        if (!details->isOpen() && names.contains(details->objectName())) details->toggle();
}

} // namespace velmora::app
