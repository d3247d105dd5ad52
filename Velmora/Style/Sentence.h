#pragma once

#include "VelmoraVault/Support/Sentence.h"

#include <QString>

namespace velmora::app {

// velmora::closedSentence for the screens' texts: the text as a finished
// sentence, with exactly one stop however the reason joined into it ended.
inline QString closedSentence(const QString& text)
{
    return QString::fromStdString(velmora::closedSentence(text.toStdString()));
}

} // namespace velmora::app
