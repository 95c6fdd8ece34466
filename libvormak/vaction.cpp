/*
 * Extends QAction with a themed icon constructor and a lazily made companion action. State flows
 * from this action to the companion through changed(), and triggering flows back the other way.
 */
#include "vaction.h"

#include <QIcon>

VAction::VAction(const QString& text, QObject* parent)
    : QAction(text, parent)
{
}

VAction::VAction(const QString& themeIcon, const QString& fallbackIcon, const QString& text, QObject* parent,
                 bool iconVisibleInMenu)
    : QAction(QIcon::fromTheme(themeIcon, QIcon(fallbackIcon)), text, parent)
{
    setIconVisibleInMenu(iconVisibleInMenu);
}

QAction* VAction::actionWithText()
{
    // The QPointer turns null if the companion is deleted elsewhere, and the next call then makes
    // a new one.
    if (m_companion)
        return m_companion;
    m_companion = new QAction(icon(), text(), this);
    if (!objectName().isEmpty())
        m_companion->setObjectName(objectName() + QStringLiteral("WithText"));
    syncCompanion();
    connect(this, &QAction::changed, this, &VAction::syncCompanion);
    // A checkable companion has toggled itself already; triggering this action
    // toggles it too, and the sync then finds both in the same state.
    connect(m_companion.data(), &QAction::triggered, this, [this] { trigger(); });
    return m_companion;
}

void VAction::syncCompanion()
{
    // The changed() connection belongs to this action and outlives a deleted companion, so the
    // slot can run without one.
    if (!m_companion)
        return;
    m_companion->setText(text());
    m_companion->setIcon(icon());
    m_companion->setToolTip(toolTip());
    m_companion->setStatusTip(statusTip());
    m_companion->setEnabled(isEnabled());
    m_companion->setVisible(isVisible());
    // Checkable comes before checked, because the check state takes effect only on a checkable
    // action.
    m_companion->setCheckable(isCheckable());
    m_companion->setChecked(isChecked());
}
