#include "tracksmodel.h"

#include "cds.h"

#include "widgets/delegateuser.h"

#include <vconnectionscope.h>
#include <vsqldatabase.h>

#include <QAbstractItemView>
#include <QSqlQuery>

#include <memory>

TracksModel::TracksModel(VQueryThread* thread, QObject* parent)
    : MediaModel(parent)
{
    setupModel(thread);
}

TracksModel::TracksModel(VQueryThread* thread)
    : MediaModel(static_cast<QObject*>(nullptr))
{
    setupModel(thread);
}

void TracksModel::setMode(Track::Mode mode)
{
    // A disc of a search sets its mode twice; the rows already follow it.
    if (mode == m_mode && !m_headers.isEmpty())
        return;
    // The column count follows the mode: views must start over.
    beginResetModel();
    m_mode = mode;
    std::unique_ptr<Medium> prototype(newMedium());
    m_headers = prototype->supportedAttributesTrans();
    for (Medium* medium : qAsConst(m_rows)) {
        if (Track* track = qobject_cast<Track*>(medium))
            track->setMode(mode);
    }
    endResetModel();
}

Medium* TracksModel::newMedium() const
{
    Track* track = new Track(nullptr, nullptr);
    track->setMode(m_mode);
    return track;
}

void TracksModel::doAddMedium(Medium* medium)
{
    Track* track = qobject_cast<Track*>(medium);
    if (!track)
        return;
    track->setMode(m_mode);
    MediaModel::doAddMedium(track);
}

Qt::ItemFlags TracksModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = MediaModel::flags(index);
    if (!index.isValid())
        return result;
    int editable = 0;
    switch (m_mode) {
    case Track::OnCD:
        editable = 2;
        break;
    case Track::OnLP:
        editable = 3;
        break;
    case Track::InTrack:
        editable = 1;
        break;
    default:
        break;
    }
    if (index.column() < editable)
        result |= Qt::ItemIsEditable;
    return result;
}

void TracksModel::addItemDelegates(QAbstractItemView* view)
{
    if (!view || m_mode == Track::Alone)
        return;
    std::unique_ptr<Medium> prototype(newMedium());
    const int column = prototype->attrs(QStringLiteral("owner"), -1).col;
    if (column >= 0)
        view->setItemDelegateForColumn(column, new DelegateUser(view));
}

bool TracksModel::addChildLinks(const QList<QPair<unsigned int, unsigned int>>& links)
{
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    VSqlDatabase& db = connection.db();
    const int first = m_rows.size();
    if (!MediaModel::addChildLinks(links))
        return false;
    for (int row = first; row < m_rows.size(); ++row) {
        Track* track = qobject_cast<Track*>(m_rows.at(row));
        if (!track)
            return false;
        QSqlQuery query(db);
        if (m_mode == Track::OnCD || m_mode == Track::OnLP) {
            if (!query.exec(QStringLiteral("SELECT * FROM %1_ondisc WHERE materialhasmaterialsId=%2")
                                .arg(CDs::group())
                                .arg(track->materialHasMaterialsId()))
                || !query.first())
                return false;
            track->setDisc(query.value(QStringLiteral("disc")).toUInt());
            track->setSide(query.value(QStringLiteral("side")).toString());
            track->setTrackNumber(query.value(QStringLiteral("number")).toUInt());
        } else if (m_mode == Track::InTrack) {
            if (!query.exec(QStringLiteral("SELECT * FROM %1_trackhastracks WHERE materialhasmaterialsId=%2")
                                .arg(CDs::group())
                                .arg(track->materialHasMaterialsId()))
                || !query.first())
                return false;
            track->setTrackNumber(query.value(QStringLiteral("number")).toUInt());
        }
    }
    return true;
}
