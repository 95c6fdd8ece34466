#include "min/delegatemin.h"
#include "min/minvalidator.h"

#include <QLineEdit>

DelegateMIN::DelegateMIN(QWidget* parent)
    : QStyledItemDelegate(parent)
    , m_validator(new MINValidator(this))
{
}

DelegateMIN::~DelegateMIN()
{
    delete m_validator;
}

void DelegateMIN::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
}

QWidget* DelegateMIN::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    QLineEdit* edit = new QLineEdit(parent);
    edit->setValidator(m_validator);
    connect(edit, &QLineEdit::editingFinished, this, &DelegateMIN::commitAndCloseEditor);
    return edit;
}

void DelegateMIN::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QLineEdit* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    edit->setText(index.data(Qt::DisplayRole).toString());
}

void DelegateMIN::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    const QVariant current = index.data(Qt::DisplayRole);
    QLineEdit* edit = qobject_cast<QLineEdit*>(editor);
    if (!current.canConvert<QString>() || !edit) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    QString text = edit->text();
    // Only a new MIN gets its type guessed; an existing one keeps its type.
    if (current.toString().isEmpty()) {
        const QStringList types = m_validator->possibleTypes(text);
        if (types.size() == 1) {
            text = m_validator->validate(text, types.first());
            model->setData(model->index(index.row(), 1), types.first(), Qt::EditRole);
        }
    }
    model->setData(index, text, Qt::EditRole);
}

void DelegateMIN::commitAndCloseEditor()
{
    QLineEdit* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit)
        return;
    emit commitData(edit);
    emit closeEditor(edit);
}
