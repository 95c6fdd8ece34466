#ifndef DELEGATEMIN_H
#define DELEGATEMIN_H

#include "model/sorvanite_global.h"

#include <QStyledItemDelegate>

class MINValidator;

// Edits a MIN in a line edit guarded by the validator plug-ins. A new MIN
// that can only be of one type is completed for it, and the row's type
// column is filled in. A number is never changed behind the user's back: a
// wrong check character stays as typed and is reported.
class LIBSORVANITE_EXPORT DelegateMIN : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DelegateMIN(QWidget* parent = nullptr);
    ~DelegateMIN() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

signals:
    // A number the user typed has been written to the cell.
    void numberTyped(const QModelIndex& index);
    void warning(const QString& text);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void commitAndCloseEditor();

private:
    MINValidator* m_validator = nullptr;
};

#endif
