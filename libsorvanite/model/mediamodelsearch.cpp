// A search is a cascade of steps on the model's query thread, each started
// by the end of the one before:
//
//   load                   the conditions, the view, then the own media: the
//                          given user's, all media, or the current user's
//   -> searchOtherUsers    the other users' media, when the own step found
//                          none or failed
//   -> searchSearchPlugins the search plug-ins (the shops), for a plain search
//                          when the catalogue found nothing or every source
//                          is asked

#include "model/mediamodel.h"
#include "model/currentuser.h"
#include "model/searchconditions.h"
#include "model/recordvalue_p.h"

#include "model/mediaplugin.h"
#include "model/medium.h"
#include "model/mediumlinkbatch.h"
#include "widgets/progressstatuswidget.h"
#include "model/searchdetailswidget.h"
#include "model/searchplugin.h"
#include "model/vpluginloader.h"

#include <vconnectionscope.h>
#include <vmodulelistwidgetitem.h>
#include <vquerythread.h>

#include <QInputDialog>
#include <QMap>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

#include <utility>

namespace {

const QString RequestTag = QStringLiteral("addMedium");

QList<MediaPlugin*> loadMediaPlugins()
{
    QList<VModuleListWidgetItem*> protocol;
    const QList<MediaPlugin*> plugins =
        VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
    qDeleteAll(protocol);
    return plugins;
}

bool isGenericModel(const QObject* model)
{
    return qstrcmp(model->metaObject()->className(), "MediaModel") == 0;
}

auto finishedSignal()
{
    return QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished);
}

}

bool MediaModel::load(QList<SqlConstraint> constraints, QList<SearchPlugin*> searchPlugins, int user,
                      SearchDetailsWidget* details)
{
    prepareThread();
    // Values below the named areas mean the default order.
    if (user < SearchConditions::Everywhere)
        user = SearchConditions::DefaultOrder;
    startSearchState(constraints, searchPlugins, user);
    QList<SqlConstraint> local = readConditions(constraints);
    // Outside sources answer plain searches of one type only.
    m_askSearchPlugins = !local.isEmpty() && m_typeConstraint.isValid()
        && (user == SearchConditions::DefaultOrder || user == SearchConditions::Everywhere) && !m_wishSearch
        && !m_literatureSearch && !m_giftSearch;
    chooseTable(details, local);
    bindConditions(local);
    QWidget* progress = openFirstStep();
    if (!threadRuns(progress))
        return false;
    queueOwnMedia(user, progress);
    return true;
}

void MediaModel::prepareThread()
{
    if (!m_thread) {
        m_thread = new VQueryThread(nullptr);
        m_ownsThread = true;
        connect(m_thread, &QThread::started, this, &MediaModel::setupThread);
        for (Medium* medium : qAsConst(m_rows))
            medium->setThread(m_thread);
    }
    if (!m_thread->isRunning()) {
        // A thread started here gets its connection from here as well.
        if (!m_ownsThread)
            connect(m_thread, &QThread::started, this, &MediaModel::setupThread, Qt::UniqueConnection);
        m_thread->start(QThread::InheritPriority);
    }
    connect(m_thread, &VQueryThread::result, this,
            static_cast<void (MediaModel::*)(QObject*, QVariant, int, QSqlRecord)>(&MediaModel::addMedium),
            Qt::UniqueConnection);
}

void MediaModel::startSearchState(const QList<SqlConstraint>& constraints, const QList<SearchPlugin*>& searchPlugins,
                                  int user)
{
    m_searchPlugins.clear();
    for (SearchPlugin* plugin : searchPlugins)
        m_searchPlugins.append(QPointer<SearchPlugin>(plugin));
    m_constraints = constraints;
    m_user = user;
    m_rowPluginsFound = false;
    m_table = QStringLiteral("viewmaterials");
    m_tail = QStringLiteral("ORDER BY title");
    m_detailsSearch = false;
    m_wishSearch = false;
    m_literatureSearch = false;
    m_giftSearch = false;
    m_userConditionGiven = false;
    m_conditions.clear();
    m_bindValues.clear();
}

// The conditions and what they ask for: a wish, a project's literature or a
// gift search. The literature condition chooses the project view and is no
// condition of its own.
QList<SqlConstraint> MediaModel::readConditions(const QList<SqlConstraint>& constraints)
{
    if (!m_typeToLookUp.isNull()) {
        setTypeConstraint(Medium::typeIdOf(m_typeToLookUp));
        m_typeToLookUp.clear();
    }
    QList<SqlConstraint> local = constraints;
    if (m_typeConstraint.isValid())
        local.append(m_typeConstraint);
    QList<SqlConstraint> literature;
    for (const SqlConstraint& constraint : qAsConst(local)) {
        const QString text = constraint.constraint();
        // The search form writes the wish test with a placeholder.
        if (text.contains(SearchConditions::WishLiteral) || text.contains(SearchConditions::Wish))
            m_wishSearch = true;
        if (text == SearchConditions::Literature) {
            m_literatureSearch = true;
            literature.append(constraint);
        }
        if (text.contains(SearchConditions::Presentee))
            m_giftSearch = true;
    }
    for (const SqlConstraint& constraint : qAsConst(literature))
        local.removeAll(constraint);
    return local;
}

// The project and gift views lack the columns that a search form's conditions
// refer to, so they replace the form entirely.
void MediaModel::chooseTable(SearchDetailsWidget* details, QList<SqlConstraint>& local)
{
    if (details && !m_literatureSearch && !m_giftSearch) {
        const QList<SqlConstraint> formConstraints = details->constraints();
        if (!formConstraints.isEmpty()) {
            m_table = details->searchTable();
            local.append(formConstraints);
            m_detailsSearch = true;
        }
    }
    if (m_literatureSearch) {
        m_table = QStringLiteral("viewprojectmaterials");
        m_tail = QStringLiteral("GROUP BY title");
        // The project view has no owner column.
        m_userConditionGiven = true;
    } else if (m_giftSearch) {
        m_table = QStringLiteral("viewgiftmaterials");
        m_userConditionGiven = true;
    }
}

void MediaModel::bindConditions(const QList<SqlConstraint>& local)
{
    for (const SqlConstraint& constraint : qAsConst(local)) {
        if (!constraint.isValid())
            continue;
        m_conditions.append(constraint.constraint());
        m_bindValues.append(constraint.bindValues());
    }
}

QWidget* MediaModel::openFirstStep()
{
    QWidget* progress = newProgress(tr("Local: "));
    connect(m_thread, finishedSignal(), this, &MediaModel::searchOtherUsers, Qt::UniqueConnection);
    connect(m_thread, &VQueryThread::error, this, &MediaModel::noteStepFailure, Qt::UniqueConnection);
    m_stepFailure.clear();
    m_searchFailureTold = false;
    return progress;
}

bool MediaModel::threadRuns(QWidget* progress)
{
    if (!m_thread->waitForStart()) {
        disconnect(m_thread, nullptr, this, nullptr);
        disconnect(this, nullptr, m_thread, nullptr);
        disconnect(m_thread, nullptr, progress, nullptr);
        if (ProgressStatusWidget* widget = qobject_cast<ProgressStatusWidget*>(progress))
            widget->removeMe();
        return false;
    }
    return true;
}

// The given user's media, all media, or the current user's, who is looked up
// here.
void MediaModel::queueOwnMedia(int user, QWidget* progress)
{
    if (user > 0) {
        if (!m_userConditionGiven) {
            m_conditions.append(QStringLiteral("usersId=?"));
            m_bindValues.append(user);
        }
        startLoading();
        queueStatement(QStringLiteral("SELECT * FROM %1%2 %3")
                           .arg(m_table, whereClause(m_conditions), QStringLiteral("LIMIT 500")),
                       m_bindValues);
        return;
    }
    if (user == SearchConditions::LocalOnly) {
        startLoading();
        queueStatement(QStringLiteral("SELECT * FROM %1%2 %3 %4")
                           .arg(m_table, whereClause(m_conditions), m_tail, QStringLiteral("LIMIT 500")),
                       m_bindValues);
        return;
    }

    VConnectionScope connection;
    const QString userName = connection.db().userName();
    QSqlQuery query(connection.db());
    // Looked up once per session and login, not for every search.
    unsigned int currentUser = connection.isOpen() ? CurrentUser::knownId(connection.db()) : 0;
    if (currentUser == 0 && connection.isOpen())
        currentUser = CurrentUser::id(connection.db(), query);
    if (currentUser == 0) {
        const QString errorText =
            connection.isOpen() ? query.lastError().text() : connection.db().lastError().text();
        // What failed in plain words first; the server's own text may follow,
        // the statement never.
        if (VSqlDatabase::serverUnreachable())
            emit error(tr("Could not search for media.") + QLatin1Char('\n') + VSqlDatabase::serverUnreachableText()
                       + QLatin1Char('\n') + errorText);
        else
            emit warning(tr("Could not find id of actual user!\n%1\nError: %2").arg(userName, errorText));
        // Nothing is queued, so no end signal would ever close the progress item.
        disconnect(m_thread, finishedSignal(), this, &MediaModel::searchOtherUsers);
        disconnect(m_thread, &VQueryThread::error, this, &MediaModel::noteStepFailure);
        disconnect(m_thread, nullptr, progress, nullptr);
        if (ProgressStatusWidget* widget = qobject_cast<ProgressStatusWidget*>(progress))
            widget->removeMe();
        return;
    }
    m_currentUserId = currentUser;
    query.finish();
    connection.release();

    QStringList conditions = m_conditions;
    QList<QVariant> values = m_bindValues;
    if (!m_userConditionGiven) {
        conditions.append(QStringLiteral("usersId=?"));
        values.append(m_currentUserId);
    }
    startLoading();
    queueStatement(QStringLiteral("SELECT * FROM %1%2 %3 %4")
                       .arg(m_table, whereClause(conditions), m_tail, QStringLiteral("LIMIT 500")),
                   values);
}

void MediaModel::searchOtherUsers(QObject* client, QVariant requestId, bool lastStepResult)
{
    if (!ownStepEnded(client, requestId, lastStepResult))
        return;
    if (m_thread)
        disconnect(m_thread, finishedSignal(), this, &MediaModel::searchOtherUsers);
    // The list loads of this step's media go before the next step's rows.
    if (m_linkBatch)
        m_linkBatch->flush();
    closeRefresh();

    if (!m_thread || !(m_rows.isEmpty() || !lastStepResult || m_user == SearchConditions::Everywhere)) {
        if (m_thread)
            disconnect(m_thread, &VQueryThread::error, this, &MediaModel::noteStepFailure);
        return;
    }

    newProgress(tr("Local (All): "));
    connect(m_thread, finishedSignal(), this, &MediaModel::searchSearchPlugins, Qt::UniqueConnection);

    QStringList conditions = m_conditions;
    QList<QVariant> values = m_bindValues;
    // Media that nobody owns have no owner in the view, and belong here too.
    if (m_currentUserId != 0 && !m_userConditionGiven) {
        conditions.append(QStringLiteral(" (usersId<>? OR usersId IS NULL)"));
        values.append(m_currentUserId);
    }
    startLoading();
    queueStatement(QStringLiteral("SELECT * FROM %1%2 %3").arg(m_table, whereClause(conditions), m_tail), values);
}

void MediaModel::searchSearchPlugins(QObject* client, QVariant requestId, bool lastStepResult)
{
    if (!ownStepEnded(client, requestId, lastStepResult))
        return;
    if (m_thread)
        disconnect(m_thread, nullptr, this, nullptr);
    if (m_linkBatch)
        m_linkBatch->flush();
    // The database steps are over: what the plug-ins add is announced row by row.
    closeRefresh();

    if (m_askSearchPlugins && (m_rows.isEmpty() || !lastStepResult || m_user == SearchConditions::Everywhere)) {
        QSettings settings;
        settings.beginGroup(QStringLiteral("searchOrders"));
        const QStringList order = settings.value(QStringLiteral("order") + m_group).toStringList();
        settings.endGroup();

        QList<QPointer<SearchPlugin>> plugins;
        if (order.isEmpty()) {
            plugins = m_searchPlugins;
        } else {
            for (const QString& name : order) {
                for (const QPointer<SearchPlugin>& plugin : qAsConst(m_searchPlugins)) {
                    if (plugin && plugin->name() == name)
                        plugins.append(plugin);
                }
            }
        }
        for (const QPointer<SearchPlugin>& plugin : qAsConst(plugins)) {
            // A plug-in unloaded meanwhile is skipped.
            if (!plugin)
                continue;
            if (m_rows.isEmpty() || m_user == SearchConditions::Everywhere)
                plugin->search(this, m_constraints);
        }
    }
    m_loading = false;
}

void MediaModel::addMedium(QObject* client, QVariant requestId, int querySize, QSqlRecord record)
{
    if (client != this || requestId.toString() != RequestTag)
        return;
    // Each batch of silently added rows is announced as one layout change;
    // the pair is opened with the batch's first row.
    if (m_loading && !m_layoutPending && m_rows.size() == m_refreshedRows) {
        emit layoutAboutToBeChanged();
        m_layoutPending = true;
    }
    {
        if (!m_linkBatch || m_linkBatch->thread() != m_thread) {
            delete m_linkBatch;
            m_linkBatch = new MediumLinkBatch(m_thread, this);
        }
        // The end of the step flushes what a full statement has not.
        m_linkBatch->holdUntilFlushed();
        MediumLinkBatch::Scope batched(m_linkBatch);
        m_addingRow = true;
        addMedium(record);
        m_addingRow = false;
    }

    const int rows = m_rows.size();
    if (rows == querySize || rows % 10 == 0) {
        const int first = qMax(0, rows - 10);
        const int columns = columnCount();
        if (rows > 0 && columns > 0)
            emit dataChanged(index(first, 0), index(rows - 1, columns - 1));
        emit layoutChanged();
        m_layoutPending = false;
        m_refreshedRows = rows;
        sendChangeNotices();
    }
    if (rows == querySize)
        m_loading = false;
}

bool MediaModel::addMedium(QSqlRecord record)
{
    if (isGenericModel(this)) {
        static thread_local int position = -1;
        const QString typeName = recordValue(record, QStringLiteral("materialtypesName"), position).toString();
        if (!typeName.isEmpty()) {
            if (MediaPlugin* supporting = supportingPlugin(typeName)) {
                Medium* medium = supporting->newMedium(typeName, nullptr);
                if (!medium)
                    return false;
                doAddMedium(medium);
                medium->setCompatibilityMode(true);
                return medium->select(record);
            }
        }
    }
    Medium* medium = newMedium();
    if (!medium)
        return false;
    doAddMedium(medium);
    return medium->select(record);
}

void MediaModel::findRowPlugins()
{
    if (m_rowPluginsFound)
        return;
    m_rowPlugins.clear();
    for (MediaPlugin* plugin : loadMediaPlugins())
        m_rowPlugins.append(QPointer<VObject>(plugin));
    m_rowPluginsFound = true;
}

MediaPlugin* MediaModel::supportingPlugin(const QString& typeName)
{
    findRowPlugins();
    // The first one in load order; one unloaded meanwhile is skipped.
    for (const QPointer<VObject>& held : qAsConst(m_rowPlugins)) {
        MediaPlugin* plugin = dynamic_cast<MediaPlugin*>(held.data());
        if (plugin && plugin->isSupportedMaterialType(typeName))
            return plugin;
    }
    return nullptr;
}

Medium* MediaModel::newSpecialMedium(QString type) const
{
    if (!isGenericModel(this))
        return newMedium();

    QMap<QString, MediaPlugin*> byName;
    for (MediaPlugin* plugin : loadMediaPlugins()) {
        for (const QString& key : plugin->supportedMaterialTypes()) {
            const QStringList translated = plugin->translateMaterialType(key);
            if (translated.size() == 2)
                byName.insert(translated.first(), plugin);
        }
    }

    if (type.isEmpty()) {
        QStringList names = byName.keys();
        names.sort();
        bool ok = false;
        const QString chosen = QInputDialog::getItem(nullptr, tr("Select the type of the new medium"),
                                                     tr("Type:"), names, 0, false, &ok);
        if (!ok)
            return nullptr;
        type = chosen;
    }

    MediaPlugin* plugin = byName.value(type);
    if (!plugin)
        return nullptr;
    Medium* medium = plugin->newMedium(plugin->untranslateMaterialType(type), nullptr);
    if (medium)
        medium->setCompatibilityMode(true);
    return medium;
}

// ---- helpers of the cascade ----

void MediaModel::startLoading()
{
    m_loading = true;
    m_refreshedRows = m_rows.size();
    m_layoutPending = false;
}

void MediaModel::closeRefresh()
{
    // Rows for which no medium was made leave a statement short of its size,
    // so its end, not the row count, closes the load.
    const int rows = m_rows.size();
    const int columns = columnCount();
    if (rows > m_refreshedRows && columns > 0) {
        if (!m_layoutPending)
            emit layoutAboutToBeChanged();
        emit dataChanged(index(m_refreshedRows, 0), index(rows - 1, columns - 1));
        emit layoutChanged();
    } else if (m_layoutPending) {
        emit layoutChanged();
    }
    m_layoutPending = false;
    m_refreshedRows = rows;
    m_loading = false;
    sendChangeNotices();
}

void MediaModel::queueStatement(const QString& statement, const QList<QVariant>& values)
{
    // With a text the thread says why a step failed, as when the server
    // stopped answering; without it the search would end in silence.
    m_thread->execQuery(this, RequestTag, statement, tr("Could not search for media."), values);
    // While the server runs the statement rather than at its first row: a
    // first scan loads the plug-ins' libraries.
    if (isGenericModel(this))
        findRowPlugins();
}

void MediaModel::noteStepFailure(const QString& text)
{
    m_stepFailure = text;
}

bool MediaModel::ownStepEnded(QObject* client, const QVariant& requestId, bool success)
{
    // The thread's statements end one after another, each failure right
    // before its end: a text not followed by this search's end is another's.
    const QString failure = std::exchange(m_stepFailure, QString());
    if (client != this || requestId.toString() != RequestTag)
        return false;
    if (!success && !failure.isEmpty() && !m_searchFailureTold) {
        m_searchFailureTold = true;
        emit error(failure);
    }
    return true;
}

QWidget* MediaModel::newProgress(const QString& label)
{
    ProgressStatusWidget* progress = new ProgressStatusWidget();
    progress->setLabel(label);
    connect(m_thread, &VQueryThread::setRange, progress,
            static_cast<void (ProgressStatusWidget::*)(int, int)>(&ProgressStatusWidget::setRange));
    connect(m_thread, &VQueryThread::setValue, progress, &ProgressStatusWidget::setValue);
    connect(m_thread, finishedSignal(), progress, &ProgressStatusWidget::removeMe);
    m_progress.append(QPointer<QWidget>(progress));
    emit showStatusWidget(progress);
    return progress;
}

QString MediaModel::whereClause(const QStringList& conditions) const
{
    if (conditions.isEmpty())
        return QString();
    return QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}
