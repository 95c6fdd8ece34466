#ifndef DELEGATEDUEDATE_H
#define DELEGATEDUEDATE_H

#include "model/sorvanite_global.h"

#include <QStyledItemDelegate>

// The due date column of the loan model. Its editor takes the date in
// numbers, year, month and day, each filled by typing; for a loan without
// due date it opens at today. Such a loan keeps no due date until the user
// changes the date, picks one from the calendar or confirms it with Return:
// an editor only opened and left again writes nothing.
class LIBSORVANITE_EXPORT DelegateDueDate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit DelegateDueDate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // At least as wide as the editor, so that a column sized to its contents
    // shows the whole date while it is edited.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    mutable int m_editorWidth = 0;
};

#endif
