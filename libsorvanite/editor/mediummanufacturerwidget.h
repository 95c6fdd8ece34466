#ifndef MEDIUMMANUFACTURERWIDGET_H
#define MEDIUMMANUFACTURERWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

class QLineEdit;
class QSqlQueryModel;

// The manufacturer of a medium by name, completed from the catalogue and
// picked in the manufacturer editor.
class LIBSORVANITE_EXPORT MediumManufacturerWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit MediumManufacturerWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Loads or reloads the completer's names.
    void loadCompleter();

public slots:
    void searchManufacturer();

private:
    QLineEdit* m_lineEdit = nullptr;
    QSqlQueryModel* m_completerModel = nullptr;
};

#endif
