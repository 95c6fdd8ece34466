/*
 * Writes the check box state into the disc at every setModified() call and remembers the flag
 * found by setMedium(), so the destructor can restore it.
 */
#include "cdislpeditwidget.h"

#include "cd.h"
#include <QCheckBox>

CDIsLPEditWidget::CDIsLPEditWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(CheckBox, tr("Is LP"), "isLP", parent, flags)
{
    m_checkBox = qobject_cast<QCheckBox*>(editWidget());
}

CDIsLPEditWidget::~CDIsLPEditWidget()
{
    // An edit that was not stored gives the disc its former flag back.
    if (m_cd && modified())
        m_cd->setIsLP(m_wasLP);
}

void CDIsLPEditWidget::setMedium(Medium* medium)
{
    // Cleared first, so that a setModified() call from the base class cannot write into the former
    // disc.
    m_cd = nullptr;
    MediumSimpleEditWidget::setMedium(medium);
    m_cd = qobject_cast<CD*>(medium);
    if (m_cd)
        m_wasLP = m_cd->isLP();
}

void CDIsLPEditWidget::setModified(bool modified)
{
    if (m_cd && m_checkBox)
        m_cd->setIsLP(m_checkBox->isChecked());
    MediumSimpleEditWidget::setModified(modified);
}
