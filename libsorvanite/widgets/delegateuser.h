#ifndef DELEGATEUSER_H
#define DELEGATEUSER_H

#include "model/sorvanite_global.h"

#include <QMap>
#include <QStyledItemDelegate>

// Shows a user id as the user's short name ("Miller, A.") and edits it with
// a drop-down list of all users. The users are read once, at construction.
class LIBSORVANITE_EXPORT DelegateUser : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit DelegateUser(QWidget* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The user's short name, so that a column sized to its contents fits what is painted.
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private slots:
    void commitAndCloseEditor();

private:
    QMap<unsigned int, QString> users;
};

#endif
