#pragma once

// Small helpers shared by the devices screen and the sheets it opens: named
// widgets, the nested sheet frame, and keeping a details block open across a
// redraw.

#include "Velmora/Style/HowSection.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/SpineTrace.h"
#include "VelmoraVault/Portable/DevicesWords.h"

#include <QSet>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QVBoxLayout;
class QWidget;

namespace velmora::app {

class Details;
class DevicesModel;
class GoButton;
class Lede;
class MacSheet;
class Screen;
class TinyButton;

inline QString qText(const std::string& text) { return QString::fromStdString(text); }

// The parts one after the other. Appending in place keeps GCC 12 from
// misreading `string + literal` temporaries as out-of-bounds copies.
std::string concat(std::initializer_list<std::string_view> parts);

// A layout without margins.
QVBoxLayout* plainStack(QWidget* widget, int spacing);

// The frame of a device sheet, filling `host`: its place, spine and help,
// and an underlined "Close" (named "closeButton") that runs `close`. It shows
// itself working while the model is busy. The sheet starts with none of the
// sentences another sheet left on the model.
Screen* deviceScreen(QWidget* host, const QString& place, SpineKind spine, std::optional<HowSection> help,
                     DevicesModel& model, std::function<void()> close);

GoButton* namedGo(const QString& title, Tint tint, bool enabled, std::function<void()> action, const char* name);
// Not selectable.
TinyButton* namedTiny(const QString& title, Tint tint, std::function<void()> action, const char* name);
Lede* namedLede(const std::string& headline, const std::optional<std::string>& sentence, DeviceWords::Tone tone,
                const char* name);
Lede* namedLede(const QString& headline, const std::optional<QString>& sentence, DeviceWords::Tone tone,
                const char* name = "lede");
// A closed "Details"-style block of toned lines.
Details* namedDetails(const QString& title, const std::vector<DevicesWords::Line>& lines, const char* name);

// Opens `content` in the standard sheet frame over `over`; `closed` runs once
// when the sheet goes, by its own close action or the window's. A content
// with a closeRequested() signal closes its sheet with it.
MacSheet* presentSheet(QWidget* over, QWidget* content, std::function<void()> closed);

// The names of the details blocks open under `root`, and opening the blocks
// of those names again after the content was rebuilt, so that a redraw keeps
// what the person unfolded.
QSet<QString> openDetails(const QWidget* root);
void reopenDetails(QWidget* root, const QSet<QString>& names);

} // namespace velmora::app
