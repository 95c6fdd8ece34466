/*
 * A push button that can show its icon alone: each change of icon, text or show flag ends in
 * applyText(), which works out anew what the base button displays.
 */
#include "vpushbutton.h"

#include <QIcon>

VPushButton::VPushButton(QWidget* parent)
    : QPushButton(parent)
{
}

VPushButton::VPushButton(const QString& text, QWidget* parent)
    : QPushButton(parent)
{
    setText(text);
}

VPushButton::VPushButton(const QString& themeIcon, const QString& iconResource, const QString& text, QWidget* parent)
    : QPushButton(parent)
{
    setIcon(themeIcon, iconResource);
    setText(text);
}

void VPushButton::setIcon(const QIcon& icon)
{
    QPushButton::setIcon(icon);
    applyText();
}

void VPushButton::setIcon(const QString& themeIcon, const QString& fallbackResource)
{
    // The resource serves only when the theme lacks the icon; the QIcon overload then refreshes
    // the text.
    setIcon(QIcon::fromTheme(themeIcon, QIcon(fallbackResource)));
}

void VPushButton::setText(const QString& text)
{
    // Kept apart from the base button's text, which is empty while hidden, so that
    // setShowText(true) can bring it back.
    m_text = text;
    applyText();
}

void VPushButton::setShowText(bool show)
{
    m_showText = show;
    applyText();
}

bool VPushButton::showText() const
{
    return m_showText;
}

void VPushButton::applyText()
{
    // An icon-less button keeps its text, or it would be blank.
    const bool textVisible = m_showText || icon().isNull();
    QPushButton::setText(textVisible ? m_text : QString());
    if (!textVisible)
        setToolTip(m_text);
}
