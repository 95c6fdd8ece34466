#ifndef VPUSHBUTTON_H
#define VPUSHBUTTON_H

#include "vormak_global.h"

#include <QPushButton>

class LIBVORMAK_EXPORT VPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit VPushButton(QWidget* parent = nullptr);
    explicit VPushButton(const QString& text, QWidget* parent = nullptr);
    VPushButton(const QString& themeIcon, const QString& iconResource, const QString& text, QWidget* parent = nullptr);

    // Hides QPushButton::setIcon, so that an icon given after setShowText(false)
    // still hides the text.
    void setIcon(const QIcon& icon);
    void setIcon(const QString& themeIcon, const QString& fallbackResource);
    void setText(const QString& text);
    // Without text the button shows its icon only and keeps the text as tool tip.
    void setShowText(bool show);
    bool showText() const;

private:
    void applyText();

    QString m_text;
    bool m_showText = true;
};

#endif
