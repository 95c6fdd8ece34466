/*
 * Lets a line edit change a number cell and decides what is written when editing ends. Text the
 * validator accepts leaves through editingFinished and commitAndCloseEditor(); text it does not
 * accept is caught by eventFilter(), which commits it itself. Either way commitData has the view
 * call setModelData(), which may complete a new number, fills in the type and then sends the
 * signals.
 */
#include "min/delegatemin.h"
#include "min/minvalidator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Return, or the focus gone to a widget outside the editor: the moments at
// which the base class commits, and drops a text its validator does not accept.
bool endsEditing(const QLineEdit* edit, const QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    if (event->type() != QEvent::FocusOut)
        return false;
    // The climb starts at the focus widget itself, so focus on the editor or on a child of it is
    // no end of editing. With no focus widget at all, editing ends.
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w == edit)
            return false;
    }
    return true;
}

}

DelegateMIN::DelegateMIN(QWidget* parent)
    : QStyledItemDelegate(parent)
    , m_validator(new MINValidator(this))
{
}

DelegateMIN::~DelegateMIN()
{
    // The validator is also a child of this object; deleting it here takes it off the list of
    // children, so it is not deleted twice.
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
    // The type is in column 1 of the same row. An empty expected check below means there is
    // nothing to report.
    const QString type = model->index(index.row(), 1).data(Qt::DisplayRole).toString();
    const QString expected = m_validator->expectedCheck(text, type);
    // Only a new MIN gets its type guessed; an existing one keeps its type.
    if (current.toString().isEmpty() && expected.isEmpty()) {
        const QStringList types = m_validator->possibleTypes(text);
        QString found;
        QString completed;
        // A single possible type is completed directly; with none or several, completion() has to
        // settle on one and name it in found.
        if (types.size() == 1) {
            found = types.first();
            completed = m_validator->validate(text, found);
        } else {
            completed = m_validator->completion(text, &found);
        }
        // Without a completion the text stays as typed and the type column is left alone.
        if (!completed.isEmpty()) {
            text = completed;
            model->setData(model->index(index.row(), 1), found, Qt::EditRole);
        }
    }
    // Written before the signals, so that a receiver finds the new number in the model.
    model->setData(index, text, Qt::EditRole);
    // The base class declares this method const, but the signals are not, hence the cast.
    auto* self = const_cast<DelegateMIN*>(this);
    emit self->numberTyped(index);
    if (!expected.isEmpty())
        emit self->warning(tr("The check digit of %1 is wrong; it would be %2.").arg(text, expected));
}

bool DelegateMIN::eventFilter(QObject* object, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(object);
    if (!edit || edit->hasAcceptableInput() || !endsEditing(edit, event))
        return QStyledItemDelegate::eventFilter(object, event);
    QString text = edit->text();
    // The validator may first repair the text; if it is acceptable then, the base class commits it
    // in the usual way.
    m_validator->fixup(text);
    edit->setText(text);
    if (edit->hasAcceptableInput())
        return QStyledItemDelegate::eventFilter(object, event);
    // Kept as typed: setModelData reports a wrong number, and the editor
    // refuses to store it until it is put right.
    emit commitData(edit);
    emit closeEditor(edit, NoHint);
    // Return is used up here, while a lost focus must still reach the line edit for its own
    // handling.
    return event->type() == QEvent::KeyPress;
}

void DelegateMIN::commitAndCloseEditor()
{
    // sender() is set only while a signal is being delivered, so a direct call does nothing.
    QLineEdit* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit)
        return;
    emit commitData(edit);
    emit closeEditor(edit);
}
