/*
 * Holds a wizard step's pages through guarded pointers, so a page destroyed elsewhere drops out of
 * the list, and lets the page itself decide whether it may be left.
 */
#include "vsetupwizardobject.h"
#include "vsetupwizardwidget.h"

VSetupWizardObject::VSetupWizardObject(QObject* parent)
    : VObject(parent)
{
}

VSetupWizardObject::~VSetupWizardObject()
{
    // A page already deleted elsewhere reads as null here, and deleting null does nothing.
    for (const QPointer<VSetupWizardWidget>& page : m_widgets)
        delete page.data();
}

void VSetupWizardObject::setTitle(const QString& title)
{
    m_title = title;
}

QString VSetupWizardObject::title() const
{
    return m_title;
}

void VSetupWizardObject::addWidget(VSetupWizardWidget* page)
{
    if (page && !widgets().contains(page))
        m_widgets.append(page);
}

QList<VSetupWizardWidget*> VSetupWizardObject::widgets() const
{
    QList<VSetupWizardWidget*> list;
    for (const QPointer<VSetupWizardWidget>& page : m_widgets) {
        if (page)
            list.append(page.data());
    }
    return list;
}

bool VSetupWizardObject::needed()
{
    return true;
}

bool VSetupWizardObject::finish(VSetupWizardWidget* page)
{
    // A null page counts as finished.
    return page ? page->finish() : true;
}
