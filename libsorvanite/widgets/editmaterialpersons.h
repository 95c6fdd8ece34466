#ifndef EDITMATERIALPERSONS_H
#define EDITMATERIALPERSONS_H

#include "widgets/catalogueentry.h"
#include "widgets/editdialog.h"

class EditMaterialPersonsDetailsWidget;
class MaterialPerson;
class QSqlQueryModel;

// Editor and picker of the persons who appear on media
// ("sorvanite_materialpersons").
class LIBSORVANITE_EXPORT EditMaterialPersons : public EditDialog
{
    Q_OBJECT
public:
    explicit EditMaterialPersons(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    explicit EditMaterialPersons(QString name, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    // A picker for this person: filtered by its name, and "New" starts from
    // its name and given name. The person is not owned.
    explicit EditMaterialPersons(MaterialPerson* person, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~EditMaterialPersons() override;

    // The chosen person; 0 and empty while none is selected.
    unsigned int selectedId() const;
    QString selectedName() const;
    QString selectedGivenName() const;

private slots:
    void addNew() override;
    void editSelected() override;
    void store() override;

private:
    void init(QString preset);
    QString selectedValue(const QString& field) const;

    QSqlQueryModel* queryModel = nullptr;
    MaterialPerson* person = nullptr;
    EditMaterialPersonsDetailsWidget* pane = nullptr;
    CatalogueEntry entry { QStringLiteral("sorvanite_materialpersons") };
};

#endif
