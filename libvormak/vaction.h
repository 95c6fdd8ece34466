#ifndef VACTION_H
#define VACTION_H

#include "vormak_global.h"

#include <QAction>
#include <QPointer>

class LIBVORMAK_EXPORT VAction : public QAction
{
    Q_OBJECT
public:
    explicit VAction(const QString& text, QObject* parent = nullptr);
    VAction(const QString& themeIcon, const QString& fallbackIcon, const QString& text, QObject* parent,
            bool iconVisibleInMenu);

    // A companion showing the text (for menus beside an icon-only tool bar).
    // Made on first call and owned by this action; it follows this action's
    // state and triggering it triggers this action.
    QAction* actionWithText();

private:
    void syncCompanion();

    QPointer<QAction> m_companion;
};

#endif
