#ifndef NAMEDESCEDITOR_H
#define NAMEDESCEDITOR_H

#include "widgets/catalogueentry.h"
#include "widgets/editdialog.h"

class DetailsWidgetNameDesc;
class QSqlQueryModel;
class VSqlDatabase;

// Editor and picker of a catalogue whose rows have a name and a
// description; the genre, role and device editors differ only in their table
// and texts.
class LIBSORVANITE_EXPORT NameDescEditor : public EditDialog
{
    Q_OBJECT
public:
    ~NameDescEditor() override;

    // The chosen row; 0 and empty while none is selected.
    unsigned int selectedId() const;
    QString selectedName() const;

protected:
    // What a catalogue tells; the texts are translated by the subclass.
    struct Catalogue
    {
        QString objectName;
        QString table;
        // The column the statement orders by; empty for the table's order.
        QString orderBy;
        QString windowTitle;
        QString listCaption;
        // %1 the Cancel button's text.
        QString noSelection;
        QString emptyName;
        QString noConnection;
        // %1 the name, %2 the database's error text.
        QString storeFailed;
        // %1 the name; empty where names need not be unique.
        QString duplicateName;
    };

    explicit NameDescEditor(QWidget* parent, Qt::WindowFlags f);
    // Called by the subclass constructors; a preset filters the list by name.
    void setup(const Catalogue& catalogue, QString preset);
    // Asked before a row is written, with the open connection; id is 0 for a
    // new row. A refusal tells its own reason.
    virtual bool mayStore(const QString& name, unsigned int id, VSqlDatabase& db);
    // The selected row's field, or an invalid value.
    QVariant selectedValue(const QString& field) const;

protected slots:
    void addNew() override;
    void editSelected() override;

private slots:
    void store() override;

private:
    Catalogue m_catalogue;
    CatalogueEntry m_entry;
    QSqlQueryModel* queryModel = nullptr;
    DetailsWidgetNameDesc* pane = nullptr;
};

#endif
