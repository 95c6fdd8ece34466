/*
 * Turns ids into names and back for a view column. reloadForeignKeys() reads the rows into two
 * stores: m_keys finds a name by id for displayText(), m_ordered keeps the server's order for the
 * choices of createEditor(). A view then calls setEditorData() to select the current row and
 * setModelData() to write the chosen id. An editor that is already open keeps its old choices
 * after a reload.
 */
#include "vdelegateforeignkey.h"
#include "vconnectionscope.h"

#include "vsqldatabase.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>

// Doubles backticks inside the name, so a`b becomes `a``b` and stays one identifier.
static QString quotedIdentifier(QString name)
{
    name.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + name + QLatin1Char('`');
}

VDelegateForeignKey::VDelegateForeignKey(const QString& table, const QString& idColumn,
                                         const QString& nameColumn, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_table(table)
    , m_idColumn(idColumn)
    , m_nameColumn(nameColumn)
{
    reloadForeignKeys();
}

QMap<uint, QString> VDelegateForeignKey::keys() const
{
    return m_keys;
}

void VDelegateForeignKey::reloadForeignKeys()
{
    // Emptied first, so after a failed connection or query the ids show as empty text and new
    // editors have no choices, rather than old rows.
    m_keys.clear();
    m_ordered.clear();

    VConnectionScope connection;
    if (!connection.isOpen()) {
        qWarning("VDelegateForeignKey: cannot open the default connection for %s: %s",
                 qPrintable(m_table), qPrintable(connection.db().lastError().text()));
        return;
    }
    {
        // The inner block destroys the query before the connection scope ends.
        QSqlQuery query(connection.db());
        // arg() with three strings fills the markers in one pass, so a %1 inside a name is not
        // replaced again.
        const QString sql = QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %2")
                                .arg(quotedIdentifier(m_idColumn), quotedIdentifier(m_nameColumn),
                                     quotedIdentifier(m_table));
        if (query.exec(sql)) {
            while (query.next()) {
                const uint id = query.value(0).toUInt();
                const QString name = query.value(1).toString();
                m_keys.insert(id, name);
                m_ordered.append(qMakePair(id, name));
            }
        } else {
            qWarning("VDelegateForeignKey: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        }
    }
}

QString VDelegateForeignKey::displayText(const QVariant& value, const QLocale& locale) const
{
    Q_UNUSED(locale)
    if (!value.isValid())
        return QString();
    // 12 or "12" is looked up as an id; text such as "abc" is shown as it is. An id without a row
    // gives empty text.
    bool isId = false;
    const uint id = value.toUInt(&isId);
    if (!isId)
        return value.toString();
    // 0 means "none", even if the table happens to hold such a row.
    return id == 0 ? QString() : m_keys.value(id);
}

QWidget* VDelegateForeignKey::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    QComboBox* combo = new QComboBox(parent);
    for (const QPair<uint, QString>& key : m_ordered)
        combo->addItem(key.second, QVariant(key.first));
    // The first addItem() selects row 0. Undoing that before connect() keeps the reset from
    // committing a value.
    combo->setCurrentIndex(-1);
    // A choice is committed at once; setEditorData blocks this while it loads.
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, combo] {
        emit const_cast<VDelegateForeignKey*>(this)->commitData(combo);
    });
    return combo;
}

void VDelegateForeignKey::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QComboBox* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // Some models answer only the display role with the id (or a name).
    QVariant value = index.data(Qt::EditRole);
    if (!value.isValid())
        value = index.data(Qt::DisplayRole);

    // Stays -1 when nothing matches, which shows an empty box and makes setModelData() write
    // nothing. Names are compared without regard to case.
    int row = -1;
    bool isId = false;
    const uint id = value.toUInt(&isId);
    if (isId)
        row = combo->findData(QVariant(id));
    else if (value.isValid())
        row = combo->findText(value.toString(), Qt::MatchFixedString);

    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(row);
}

void VDelegateForeignKey::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QComboBox* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // Nothing chosen leaves the value as it was.
    if (combo->currentIndex() < 0)
        return;
    model->setData(index, QVariant(combo->currentData().toUInt()), Qt::EditRole);
}
