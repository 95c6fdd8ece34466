#ifndef DELEGATELOANSTATI_H
#define DELEGATELOANSTATI_H

#include "model/sorvanite_global.h"

#include <QMap>
#include <QStyledItemDelegate>

// The state column of the loan model: paints the state's name and edits it
// with a drop-down list of the current state and the states the logged-in
// user may set next.
class LIBSORVANITE_EXPORT DelegateLoanStati : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit DelegateLoanStati(QWidget* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The state's name, so that a column sized to its contents fits what is painted.
    QString displayText(const QVariant& value, const QLocale& locale) const override;

private slots:
    void commitAndCloseEditor();

private:
    // Display name -> state id, in the order of the names.
    QMap<QString, unsigned int> m_names;
};

#endif
