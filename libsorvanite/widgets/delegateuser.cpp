/*
 * Turns user ids into short names for painting, column sizing and editing, all from one map filled
 * in the constructor. Editing runs from createEditor() through setEditorData() to a choice in the
 * combo box, which commitAndCloseEditor() reports to the view so that setModelData() writes the id
 * back. Users added later do not appear until a new delegate is made.
 */
#include "widgets/delegateuser.h"
#include "model/sqlsupport_p.h"
#include "widgets/cellpainter.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QSqlQueryModel>
#include <QSqlRecord>

DelegateUser::DelegateUser(QWidget* parent)
    : QStyledItemDelegate(parent)
{
    QSqlQueryModel* list = new QSqlQueryModel();
    {
        VConnectionScope connection;
        if (connection.isOpen())
            list->setQuery(QStringLiteral("SELECT id, name, givenName FROM sorvanite_users"), connection.db());
    }
    for (int row = 0; row < list->rowCount(); ++row) {
        const QSqlRecord record = list->record(row);
        // Name "Miller" and given name "Anna" become "Miller, A."; both texts go through one arg()
        // call, so a percent sign in a name is not taken for a place marker.
        users.insert(record.value(QStringLiteral("id")).toUInt(),
                     QStringLiteral("%1, %2.").arg(record.value(QStringLiteral("name")).toString(),
                                                   record.value(QStringLiteral("givenName")).toString().left(1)));
    }
    delete list;
}

QString DelegateUser::displayText(const QVariant& value, const QLocale& locale) const
{
    if (!value.canConvert<QString>())
        return QStyledItemDelegate::displayText(value, locale);
    return users.value(value.toUInt());
}

void DelegateUser::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::DisplayRole);
    if (!value.canConvert<QString>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    CellPainter::paintCentredText(painter, option, index, users.value(value.toUInt()),
                                  CellPainter::ModelBrushes::Convertible, CellPainter::TextWrap::Words);
}

QWidget* DelegateUser::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Painting asks only for a value convertible to text, but editing needs a real number; other
    // cells get the default editor.
    bool isId = false;
    index.data(Qt::DisplayRole).toUInt(&isId);
    if (!isId)
        return QStyledItemDelegate::createEditor(parent, option, index);
    QComboBox* combo = new QComboBox(parent);
    // Each item carries its id: two users may share one short name.
    for (auto it = users.constBegin(); it != users.constEnd(); ++it)
        combo->addItem(it.value(), it.key());
    // Connected after the items are in: adding the first one makes it current, which would
    // otherwise commit and close at once.
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DelegateUser::commitAndCloseEditor);
    return combo;
}

void DelegateUser::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QComboBox* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // Showing the stored user is no choice of the user's and commits nothing.
    const QSignalBlocker blocker(combo);
    // A missing id gives -1, which leaves the combo box without a current entry; setModelData()
    // then writes nothing.
    combo->setCurrentIndex(combo->findData(index.data(Qt::DisplayRole).toUInt()));
}

void DelegateUser::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QComboBox* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // Leaving an editor that shows no user (an id missing from the list, or
    // no list at all) must not erase the stored owner.
    if (combo->currentIndex() < 0)
        return;
    model->setData(index, combo->currentData().toUInt(), Qt::EditRole);
}

void DelegateUser::commitAndCloseEditor()
{
    QComboBox* combo = qobject_cast<QComboBox*>(sender());
    if (!combo)
        return;
    // Commit comes first because the view reads the editor's value, and closing may destroy the
    // editor.
    emit commitData(combo);
    emit closeEditor(combo, QAbstractItemDelegate::NoHint);
}
