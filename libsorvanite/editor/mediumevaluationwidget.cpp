/*
 * Offers the values 0 to 5 in a combo box and copies the chosen one into the medium. Selecting a
 * value in code fires the same signal as a choice by the user, so whoever fills the box has to
 * clear the modified flag afterwards. store() relies on that flag and leaves the medium alone when
 * it is not set.
 */
#include "editor/mediumevaluationwidget.h"

#include "model/medium.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

MediumEvaluationWidget::MediumEvaluationWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
    build();
}

MediumEvaluationWidget::MediumEvaluationWidget(Medium* medium, QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
    // build() ends by disabling the widget, so it must run before setEnabled(true).
    build();
    if (medium) {
        m_medium = medium;
        setEnabled(true);
        setEvaluationFromMedium();
        setModified(false);
    }
}

void MediumEvaluationWidget::build()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(tr("Evaluation:"), this);
    label->setObjectName(QStringLiteral("evalLabel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setMinimumSize(150, 23);
    layout->addWidget(label);
    m_edit = new QComboBox(this);
    m_edit->setObjectName(QStringLiteral("evalEdit"));
    m_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_edit->setMinimumSize(150, 23);
    m_edit->setMaximumHeight(30);
    for (int value = 0; value <= 5; ++value)
        m_edit->addItem(QString::number(value));
    layout->addWidget(m_edit);
    // Connected after the items are added, because the first item put into an empty box becomes
    // current and would fire the signal.
    connect(m_edit, SIGNAL(currentIndexChanged(int)), this, SLOT(setModified()));
    setModified(false);
    setEnabled(false);
}

void MediumEvaluationWidget::setMedium(Medium* medium)
{
    setModified(false);
    setEnabled(false);
    m_medium = medium;
    if (!medium)
        return;
    setEnabled(true);
    setEvaluationFromMedium();
    // Selecting the value fired the change signal.
    setModified(false);
}

// The value is looked up by its text, so 3 selects the entry "3". For 7, findText() gives -1 and
// the box shows no selection.
void MediumEvaluationWidget::setEvaluationFromMedium()
{
    if (!m_medium)
        return;
    // A value outside 0 to 5 selects nothing.
    m_edit->setCurrentIndex(m_edit->findText(QString::number(m_medium->evaluation()), Qt::MatchExactly));
}

bool MediumEvaluationWidget::store(bool)
{
    if (!m_medium) {
        emit error(tr("Could not store the evaluation. (No medium)"));
        return false;
    }
    // This also preserves a value the box cannot show: a medium with evaluation 7 keeps it until
    // the user picks another.
    if (!modified())
        return true;
    m_medium->setEvaluation(m_edit->currentText().toInt(nullptr, 10));
    setModified(false);
    return true;
}
