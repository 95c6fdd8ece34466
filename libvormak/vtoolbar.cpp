/*
 * Reads the button style once, at construction; an unset setting follows the widget style.
 */
#include "vtoolbar.h"

#include <QSettings>

VToolBar::VToolBar(QWidget* parent)
    : QToolBar(parent)
{
    const bool iconsAndText = QSettings().value(QStringLiteral("iconsAndText")).toBool();
    setToolButtonStyle(iconsAndText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonFollowStyle);
}
