#ifndef EDITUSERDETAILSWIDGET_H
#define EDITUSERDETAILSWIDGET_H

#include "widgets/catalogueentry.h"
#include "widgets/detailswidget.h"

#include <QList>

class QSqlQueryModel;
class Ui_EditUserDetailsWidget;

// One row of "sorvanite_users": shown, checked and written by store(). Serves
// the users editor and, alone, the set-up page of the running login's user.
class LIBSORVANITE_EXPORT EditUserDetailsWidget : public DetailsWidget
{
    Q_OBJECT
public:
    explicit EditUserDetailsWidget(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~EditUserDetailsWidget() override;

    // The model that setItem() reads; not owned.
    void setModel(QSqlQueryModel* model);
    // The row the pane's Save writes: the one shown last, the id set, or a
    // new one.
    const CatalogueEntry& entry() const { return m_entry; }
    // store(), telling a save another user's change refused apart.
    CatalogueEntry::Outcome storeEntry();

    using DetailsWidget::setEnabled;

public slots:
    void setEnabled(bool show, QString defaultString) override;
    void setItem(QModelIndex index) override;
    void clear() override;
    // INSERT when the id is 0 (the id then becomes the new row's), else
    // UPDATE of what was changed of name, given name and e-mail.
    bool store();
    void setId(unsigned int newId);
    unsigned int id() const;
    void setName(QString name);
    QString name() const;
    void setGivenName(QString name);
    QString givenName() const;
    void setEmail(QString mail);
    QString email() const;
    // A login other than the connection's own becomes read-only; this never
    // makes the field editable.
    void setUserName(QString name);
    QString userName() const;
    void setUserNameReadOnly(bool enable);
    void setUserNameNeeded();

private:
    QList<RowField> fields() const;

    Ui_EditUserDetailsWidget* ui = nullptr;
    QSqlQueryModel* model = nullptr;
    CatalogueEntry m_entry { QStringLiteral("sorvanite_users") };
    bool userNameNeeded = false;
};

#endif
