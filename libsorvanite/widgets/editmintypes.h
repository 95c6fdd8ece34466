#ifndef EDITMINTYPES_H
#define EDITMINTYPES_H

#include "editdialog.h"

class DetailsWidgetNameDesc;
class MINValidator;
class QSqlQueryModel;

// Editor and picker of the MIN types ("sorvanite_mintypes"). Types that a
// validator plug-in provides are shown but cannot be changed.
class LIBSORVANITE_EXPORT EditMinTypes : public EditDialog
{
    Q_OBJECT
public:
    explicit EditMinTypes(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    // A picker whose list starts filtered by name.
    explicit EditMinTypes(QString name, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~EditMinTypes() override;

    // The chosen row; 0 and empty while none is selected.
    unsigned int selectedId() const;
    QString selectedName() const;

protected slots:
    void editSelected() override;
    void store() override;

private:
    void init(QString preset);
    bool hasCurrentRow() const;

    MINValidator* validator = nullptr;
    QSqlQueryModel* queryModel = nullptr;
    DetailsWidgetNameDesc* pane = nullptr;
    int nameColumn = -1;
};

#endif
