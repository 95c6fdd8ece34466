/*
 * Declares a dialog that browses the users and leaves editing and saving to its details pane.
 */
#ifndef EDITUSER_H
#define EDITUSER_H

#include "widgets/editdialog.h"

class EditUserDetailsWidget;
class QSqlQueryModel;

// Editor and picker of the users ("sorvanite_users").
class LIBSORVANITE_EXPORT EditUser : public EditDialog
{
    Q_OBJECT
public:
    explicit EditUser(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    explicit EditUser(QString preset, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~EditUser() override;

    // The chosen user; 0 and empty while none is selected.
    unsigned int selectedId() const;
    QString selectedName() const;
    QString selectedGivenName() const;

protected slots:
    void addNew() override;
    void store() override;

private:
    void init(QString preset);
    QString selectedValue(const QString& field) const;

    // Created in init() as a child of the dialog, but deleted explicitly in the destructor.
    QSqlQueryModel* queryModel = nullptr;
    // Holds the entry that records which row is being edited.
    EditUserDetailsWidget* pane = nullptr;
};

#endif
