#include "editor/mediumtitlewidget.h"

#include <QLineEdit>

MediumTitleWidget::MediumTitleWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(LineEdit, tr("Title"), "title", parent, flags)
    , m_lineEdit(qobject_cast<QLineEdit*>(editWidget()))
{
    connect(m_lineEdit, &QLineEdit::textChanged, this, &MediumTitleWidget::checkLength);
    loadCompleter();
}

void MediumTitleWidget::loadCompleter()
{
    loadLineCompleter(m_completerModel,
                      QStringLiteral("SELECT title FROM sorvanite_materials ORDER BY title LIMIT 500"));
}

void MediumTitleWidget::checkLength()
{
    const QString text = m_lineEdit->text();
    if (text.length() <= MaxLength)
        return;
    // A character outside the basic plane takes two units; cutting between
    // them would leave half a character behind.
    int keep = MaxLength;
    if (text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate())
        --keep;
    // Setting the text runs this check once more, which then finds it short.
    m_lineEdit->setText(text.left(keep));
    emit information(tr("Title can not be longer than 120 characters"));
}
