#include "editor/mediumkeywordwidget.h"

#include "model/medium.h"
#include "ui_mediumkeywordwidget.h"

#include <vconnectionscope.h>

#include <QCompleter>
#include <QItemSelectionModel>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringListModel>

namespace {

const QString CompletionStatement = QStringLiteral("SELECT * FROM sorvanite_keywords ORDER BY keyword");

}

MediumKeywordWidget::MediumKeywordWidget(QWidget* parent, Qt::WindowFlags flags)
    : MediumEditWidget(parent, flags)
{
    m_completions = new QSqlQueryModel(this);
    readCompletions();

    ui = std::make_unique<Ui_MediumKeywordWidget>();
    ui->setupUi(this);

    m_completer = new QCompleter(m_completions, this);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    m_completer->setCompletionColumn(qMax(0, m_completions->record().indexOf(QStringLiteral("keyword"))));
    ui->keywordEdit->setCompleter(m_completer);

    setEnabled(false);
    ui->removeButton->setEnabled(false);

    connect(ui->keywordList, &QAbstractItemView::clicked, this, &MediumKeywordWidget::selectedKeyword);
    connect(ui->addButton, &QAbstractButton::clicked, this, &MediumKeywordWidget::addKeyword);
    connect(ui->removeButton, &QAbstractButton::clicked, this, &MediumKeywordWidget::removeKeyword);
}

MediumKeywordWidget::~MediumKeywordWidget()
{
    // The view must let go of the list before the list goes.
    ui->keywordList->setModel(nullptr);
}

void MediumKeywordWidget::readCompletions()
{
    // Without a connection the completion stays as it was: typing still works.
    VConnectionScope connection;
    if (!connection.isOpen())
        return;
    m_completions->setQuery(CompletionStatement, connection.db());
    if (m_completer) {
        const int column = m_completions->record().indexOf(QStringLiteral("keyword"));
        if (column >= 0)
            m_completer->setCompletionColumn(column);
    }
}

void MediumKeywordWidget::setMedium(Medium* medium)
{
    setModified(false);
    m_selected = QModelIndex();
    ui->removeButton->setEnabled(false);
    m_loaded.clear();
    m_removed.clear();
    ui->keywordList->setModel(nullptr);
    m_list.reset();

    m_medium = medium;
    if (!medium) {
        setEnabled(false);
        return;
    }
    std::unique_ptr<QStringListModel> keywords(medium->keywords());
    m_loaded = keywords->stringList();
    m_list = std::make_unique<QStringListModel>(m_loaded);
    ui->keywordList->setModel(m_list.get());

    // Keywords stored since the widget was built are offered too.
    readCompletions();
    setEnabled(true);
}

void MediumKeywordWidget::selectedKeyword(QModelIndex index)
{
    m_selected = index;
    ui->removeButton->setEnabled(false);
    if (index.isValid())
        ui->removeButton->setEnabled(true);
}

void MediumKeywordWidget::addKeyword()
{
    const QString text = ui->keywordEdit->text();
    if (text.isEmpty() || !m_list)
        return;
    setModified();
    const int row = m_list->rowCount();
    m_list->insertRows(row, 1);
    m_list->setData(m_list->index(row), text, Qt::EditRole);
    ui->keywordEdit->clear();
}

void MediumKeywordWidget::removeKeyword()
{
    if (!m_list || !ui->keywordList->selectionModel())
        return;
    // Read before any row goes, since removing rows moves the selection.
    QStringList texts;
    const QModelIndexList rows = ui->keywordList->selectionModel()->selectedRows(0);
    for (const QModelIndex& index : rows)
        texts << index.data(Qt::DisplayRole).toString();

    for (const QString& text : qAsConst(texts)) {
        if (text.isEmpty())
            continue;
        const QString wanted = text.toUpper();
        for (int row = 0; row < m_list->rowCount();) {
            if (m_list->index(row).data(Qt::DisplayRole).toString().toUpper() != wanted) {
                ++row;
                continue;
            }
            if (!m_list->removeRows(row, 1)) {
                emit warning(tr("Could not remove keyword %1!").arg(text));
                return;
            }
            m_removed << text;
        }
        setModified();
    }
}

bool MediumKeywordWidget::listShows(const QString& keyword) const
{
    return m_list && m_list->stringList().contains(keyword, Qt::CaseInsensitive);
}

bool MediumKeywordWidget::store(bool)
{
    if (!m_medium) {
        emit error(tr("Could not store the keywords. (No medium)"));
        return false;
    }
    if (!modified())
        return true;

    // The medium ignores case, so a keyword shown twice is kept once, in the
    // form the medium already had.
    if (m_list) {
        const QStringList shown = m_list->stringList();
        for (const QString& keyword : shown)
            m_medium->addKeyword(keyword);
    }

    for (const QString& keyword : qAsConst(m_removed)) {
        // Added and removed again within this editing: the medium never had it.
        if (!m_loaded.contains(keyword, Qt::CaseInsensitive))
            continue;
        // Removed and added again: the list shows it, so the medium keeps it.
        if (listShows(keyword))
            continue;
        // Removed twice (two rows matched, or it was added again and removed
        // again): the first removal took every form of it already.
        if (!m_medium->keywordList().contains(keyword, Qt::CaseInsensitive))
            continue;
        if (!m_medium->removeKeyword(keyword)) {
            emit error(tr("Could not remove keyword %1.").arg(keyword));
            return false;
        }
    }

    // What the medium now holds is the start of any further editing, so a
    // later store neither repeats these removals nor misses a new one.
    m_loaded = m_medium->keywordList();
    m_removed.clear();
    setModified(false);
    return true;
}
