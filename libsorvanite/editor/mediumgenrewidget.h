#ifndef MEDIUMGENREWIDGET_H
#define MEDIUMGENREWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

class QLineEdit;
class QSqlQueryModel;

// The genre of a medium by name, completed from the catalogue and picked in
// the genre editor.
class LIBSORVANITE_EXPORT MediumGenreWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit MediumGenreWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Loads or reloads the completer's names.
    void loadCompleter();

public slots:
    void searchGenre();

private:
    QLineEdit* m_lineEdit = nullptr;
    QSqlQueryModel* m_completerModel = nullptr;
};

#endif
