#ifndef EDITMANUFACTURERS_H
#define EDITMANUFACTURERS_H

#include "widgets/editdialog.h"

class EditManufacturersDetailsWidget;
class QSqlQueryModel;

// Editor and picker of the manufacturers catalogue ("sorvanite_manufacturers").
class LIBSORVANITE_EXPORT EditManufacturers : public EditDialog
{
    Q_OBJECT
public:
    explicit EditManufacturers(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    // A picker whose list starts filtered by name.
    explicit EditManufacturers(QString name, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~EditManufacturers() override;

    // The chosen row; 0 and empty while none is selected.
    unsigned int selectedId() const;
    QString selectedName() const;

private slots:
    void store() override;

private:
    void init(QString preset);

    QSqlQueryModel* queryModel = nullptr;
    EditManufacturersDetailsWidget* pane = nullptr;
};

#endif
