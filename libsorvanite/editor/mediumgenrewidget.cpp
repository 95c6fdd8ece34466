#include "editor/mediumgenrewidget.h"

#include "widgets/editgenres.h"

#include <vobject.h>

#include <QLineEdit>

#include <memory>

MediumGenreWidget::MediumGenreWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumSimpleEditWidget(LineEdit, tr("Genre"), "genre", parent, flags)
    , m_lineEdit(qobject_cast<QLineEdit*>(editWidget()))
{
    addSearchButton(SLOT(searchGenre()));
    loadCompleter();
}

void MediumGenreWidget::loadCompleter()
{
    loadLineCompleter(m_completerModel, QStringLiteral("SELECT name FROM sorvanite_genres ORDER BY name"));
}

void MediumGenreWidget::searchGenre()
{
    std::unique_ptr<EditGenres> dialog(new EditGenres(m_lineEdit->text(), this));
    VObject::connectByPass(this, dialog.get());
    if (dialog->exec() != QDialog::Accepted)
        return;
    // A genre added in the dialog completes from now on.
    loadCompleter();
    // Only a different name marks the field, through its text signal.
    m_lineEdit->setText(dialog->selectedName());
}
