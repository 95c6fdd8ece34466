#ifndef CATALOGUEFORM_H
#define CATALOGUEFORM_H

// Drives a catalogue dialog (a list with a details pane of "nameEdit" and
// "descriptionEdit") the way a user would, by its object names.

#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

namespace SorvTest {

inline void click(QWidget* dialog, const char* name)
{
    QPushButton* button = dialog->findChild<QPushButton*>(QLatin1String(name));
    QVERIFY2(button, name);
    button->click();
}

inline void setDetails(QWidget* dialog, const QString& name, const QString& description)
{
    QLineEdit* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
    QVERIFY(nameEdit);
    nameEdit->setText(name);
    QWidget* descriptionEdit = dialog->findChild<QWidget*>(QStringLiteral("descriptionEdit"));
    if (auto* text = qobject_cast<QTextEdit*>(descriptionEdit))
        text->setPlainText(description);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(descriptionEdit))
        plain->setPlainText(description);
}

// The names the dialog's list shows, top to bottom.
inline QStringList listed(QWidget* dialog)
{
    QStringList names;
    QListView* list = dialog->findChild<QListView*>();
    for (int row = 0; list && row < list->model()->rowCount(); ++row)
        names << list->model()->index(row, list->modelColumn()).data().toString();
    return names;
}

}

#endif
