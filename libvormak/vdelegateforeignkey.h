#ifndef VDELEGATEFOREIGNKEY_H
#define VDELEGATEFOREIGNKEY_H

#include "vormak_global.h"

#include <QMap>
#include <QPair>
#include <QStyledItemDelegate>
#include <QVector>

// Shows a foreign-key id by the name of its row in another table and edits
// it with a choice of those names. The rows are read from the default
// connection when the delegate is made and on reloadForeignKeys().
class LIBVORMAK_EXPORT VDelegateForeignKey : public QStyledItemDelegate
{
    Q_OBJECT
public:
    VDelegateForeignKey(const QString& table, const QString& idColumn, const QString& nameColumn,
                        QObject* parent = nullptr);

    QMap<uint, QString> keys() const;

    QString displayText(const QVariant& value, const QLocale& locale) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

public slots:
    void reloadForeignKeys();

private:
    QString m_table;
    QString m_idColumn;
    QString m_nameColumn;
    QMap<uint, QString> m_keys;
    QVector<QPair<uint, QString>> m_ordered; // as the server sorted them by name
};

#endif
