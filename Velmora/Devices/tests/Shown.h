#pragma once

// What a person sees of a device screen: its visible texts and the buttons
// they can press.

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitText.h"

#include <QCoreApplication>
#include <QStringList>

namespace velmora::app::test {

// Delivers what a redraw left pending: the old widgets' deletion and the
// showing of the new ones.
inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A widget's visible texts, in the order they were made.
inline QStringList texts(QWidget* root)
{
    settle();
    QStringList out;
    for (KitText* text : root->findChildren<KitText*>())
        if (text->isVisibleTo(root)) out << text->text();
    return out;
}

// The titles of the visible, enabled buttons, in the order they were made.
inline QStringList offered(QWidget* root)
{
    settle();
    QStringList out;
    for (KitButton* button : root->findChildren<KitButton*>()) {
        if (!button->isVisibleTo(root) || !button->isEnabled()) continue;
        if (auto* go = qobject_cast<GoButton*>(button))
            out << go->titleText()->text();
        else if (auto* tiny = qobject_cast<TinyButton*>(button))
            out << tiny->titleText()->text();
    }
    return out;
}

} // namespace velmora::app::test
