#pragma once

// Small layout helpers the details and official-check screens share.

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"

#include <QBoxLayout>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

namespace velmora::app::detailsLayout {

inline QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline void space(QVBoxLayout* body, int points)
{
    if (points > 0) body->addSpacing(points);
}

// A widget holding a vertical stack with no margins.
inline QWidget* column(int spacing, QVBoxLayout** layout)
{
    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    *layout = stack;
    return holder;
}

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Replaces the screen's body with a new one, shown at once.
inline void replaceBody(Screen* screen, QWidget*& body, QWidget* fresh)
{
    if (body != nullptr) {
        body->hide();
        body->setParent(nullptr);
        body->deleteLater();
    }
    body = fresh;
    screen->addContent(body);
    body->show();
}

// A plain button whose look is the widget inside it.
inline KitButton* pressable(QWidget* inside, std::function<void()> action)
{
    auto* button = new KitButton(std::move(action));
    // As wide as the column offers, never as wide as its longest unwrapped
    // line: the texts inside wrap to the width given.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    button->setSizePolicy(policy);
    auto* layout = new QVBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inside);
    return button;
}

} // namespace velmora::app::detailsLayout
