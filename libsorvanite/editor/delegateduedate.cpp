#include "editor/delegateduedate.h"

#include <QCalendarWidget>
#include <QDate>
#include <QDateEdit>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace {
// Sections typed in numbers move on by themselves; a month by name or a
// two-digit year would stop the typing short of the year.
const QString EditFormat = QStringLiteral("yyyy-MM-dd");
// Set on an editor that opened without a date: nothing is written unless
// the user chose one.
const char* const OpenedEmptyProperty = "dueDateOpenedEmpty";
const char* const DueDateChosenProperty = "dueDateChosen";

QDateEdit* dateEditor(QWidget* parent)
{
    auto* edit = new QDateEdit(parent);
    edit->setDisplayFormat(EditFormat);
    edit->setCalendarPopup(true);
    return edit;
}

}

DelegateDueDate::DelegateDueDate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QWidget* DelegateDueDate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    QDateEdit* edit = dateEditor(parent);
    edit->setAutoFillBackground(true);
    auto chosen = [edit] { edit->setProperty(DueDateChosenProperty, true); };
    connect(edit, &QDateEdit::dateChanged, edit, chosen);
    // A day clicked in the calendar is chosen, today's too.
    connect(edit->calendarWidget(), &QCalendarWidget::clicked, edit, chosen);
    return edit;
}

void DelegateDueDate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QDateEdit* edit = qobject_cast<QDateEdit*>(editor);
    if (!edit) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QDate date = index.data(Qt::EditRole).toDate();
    const QSignalBlocker blocker(edit);
    edit->setDate(date.isValid() ? date : QDate::currentDate());
    edit->setProperty(OpenedEmptyProperty, !date.isValid());
    edit->setProperty(DueDateChosenProperty, false);
}

void DelegateDueDate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QDateEdit* edit = qobject_cast<QDateEdit*>(editor);
    if (!edit) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    if (edit->property(OpenedEmptyProperty).toBool() && !edit->property(DueDateChosenProperty).toBool())
        return;
    model->setData(index, edit->date(), Qt::EditRole);
}

QSize DelegateDueDate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (m_editorWidth == 0) {
        QDateEdit* probe = dateEditor(nullptr);
        m_editorWidth = probe->sizeHint().width();
        delete probe;
    }
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(qMax(size.width(), m_editorWidth));
    return size;
}

bool DelegateDueDate::eventFilter(QObject* object, QEvent* event)
{
    // Return confirms the date shown, today's included.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && qobject_cast<QDateEdit*>(object))
            object->setProperty(DueDateChosenProperty, true);
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
