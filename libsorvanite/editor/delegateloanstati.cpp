/*
 * Shows loan state ids as names and lets the user switch a loan to another state. The constructor
 * reads the states once into m_names, and painting, text display and the drop-down list all
 * translate through that map. A choice in the list reaches commitAndCloseEditor(), which marks it
 * as made and emits commitData; the view then calls setModelData(), which turns the name back into
 * its id and writes it to the model.
 */
#include "editor/delegateloanstati.h"

#include "editor/loanitem.h"
#include "editor/loanmodel.h"
#include "editor/mediumloanwidget.h"

#include "widgets/cellpainter.h"

#include <vconnectionscope.h>

#include <QComboBox>
#include <QSqlQuery>

namespace {
// Set on a drop-down list by the user's choice. Without it nothing is
// written: an editor that is only opened and left again would otherwise set
// the first state it offers, such as "Loan Denied" on a prepared loan.
const char* const LoanStateChosenProperty = "loanStateChosen";
}

DelegateLoanStati::DelegateLoanStati(QWidget* parent)
    : QStyledItemDelegate(parent)
{
    VConnectionScope connection;
    // If the connection or the query fails, m_names stays empty: the drop-down list then has no
    // entries and ids are shown as empty text.
    if (!connection.isOpen())
        return;
    QSqlQuery query(connection.db());
    if (!query.exec(QStringLiteral("SELECT id, name FROM sorvanite_loanstati ORDER BY name")))
        return;
    while (query.next()) {
        const QString name = query.value(QStringLiteral("name")).toString();
        QStringList texts = MediumLoanWidget::statiMap(name);
        // Only a three-part result supplies the shown text, its first part; otherwise the database
        // name is shown. If two states end up with the same text, insert() keeps the id of the
        // later one.
        const QString shown = texts.size() == 3 ? texts.at(0) : name;
        m_names.insert(shown, query.value(QStringLiteral("id")).toUInt());
    }
}

QWidget* DelegateLoanStati::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    const LoanModel* model = qobject_cast<const LoanModel*>(index.model());
    const LoanItem* item = model ? model->loanItemFromIndex(index) : nullptr;
    if (!item)
        return nullptr;

    QComboBox* combo = new QComboBox(parent);
    combo->addItems(m_names.keys());
    const QList<unsigned int> permitted = item->validStatis();
    for (auto it = m_names.constBegin(); it != m_names.constEnd(); ++it) {
        // The current state stays listed even when it is not permitted as a next one, so that
        // setEditorData() can select it. With states 1, 2 and 3, current 1 and permitted 3, only 2
        // is removed.
        if (it.value() == item->status() || permitted.contains(it.value()))
            continue;
        combo->removeItem(combo->findText(it.key(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    // activated() comes only from the user, also for the entry already shown.
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, &DelegateLoanStati::commitAndCloseEditor);
    return combo;
}

void DelegateLoanStati::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QComboBox* combo = qobject_cast<QComboBox*>(editor);
    const QString name = m_names.key(index.data(Qt::DisplayRole).toUInt());
    if (!combo || name.isEmpty()) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const int entry = combo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A name not found gives -1 and changes nothing; entry 0 is what a freshly filled list already
    // shows.
    if (entry > 0)
        combo->setCurrentIndex(entry);
}

void DelegateLoanStati::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (!index.data(Qt::DisplayRole).canConvert<QString>()) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    QComboBox* combo = qobject_cast<QComboBox*>(editor);
    if (!combo || !combo->property(LoanStateChosenProperty).toBool())
        return;
    model->setData(index, m_names.value(combo->currentText(), 0), Qt::EditRole);
}

void DelegateLoanStati::commitAndCloseEditor()
{
    QComboBox* combo = qobject_cast<QComboBox*>(sender());
    if (!combo)
        return;
    // The flag must be set before commitData, because the view runs setModelData() during that
    // emit. Cleared afterwards, it keeps a later commit of the same editor from writing.
    combo->setProperty(LoanStateChosenProperty, true);
    emit commitData(combo);
    combo->setProperty(LoanStateChosenProperty, false);
    // The choice is made: the list has nothing more to offer.
    emit closeEditor(combo, QAbstractItemDelegate::NoHint);
}

QString DelegateLoanStati::displayText(const QVariant& value, const QLocale& locale) const
{
    if (!value.canConvert<QString>())
        return QStyledItemDelegate::displayText(value, locale);
    return m_names.key(value.toUInt());
}

void DelegateLoanStati::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::DisplayRole);
    if (!value.canConvert<QString>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The loan model hands an empty brush to loans that are not overdue.
    CellPainter::paintCentredText(painter, option, index, m_names.key(value.toUInt()),
                                  CellPainter::ModelBrushes::NonEmpty, CellPainter::TextWrap::Words);
}
