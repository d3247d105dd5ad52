#pragma once

#include <QByteArray>
#include <QString>

namespace velmora::app {

// A WOFF font file as plain OpenType data whose only names are `family`
// (style "Regular"). Every subset file of a brand weight names the same
// family, and the font database keeps one file per family and style, so the
// files beyond plain Latin are registered under names of their own and
// listed behind the family as its fallbacks. Empty when the data is not a
// WOFF file whose tables read.
QByteArray fontRenamed(const QByteArray& woff, const QString& family);

} // namespace velmora::app
