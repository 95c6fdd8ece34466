/*
 * Keeps a list of tracks whose columns and places follow one mode, which setMode() passes on to
 * the rows. Places sit in a table beside the links, chosen by placeTable(). They are read at once
 * in addChildLinks(), or in two steps: readChildDetailsLater() asks for them and
 * childrenCompleted() takes them. Both ways end in applyPlace(), which fills the track and records
 * the place under its link id. Elsewhere a place travels as a list of disc, side and number.
 */
#include "tracksmodel.h"

#include "cds.h"

#include "model/cachedstatement.h"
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
    // A throwaway track supplies the headings. newMedium() gives it m_mode, so the new mode must
    // already be set here.
    std::unique_ptr<Medium> prototype(newMedium());
    m_headers = prototype->supportedAttributesTrans();
    for (Medium* medium : qAsConst(m_rows)) {
        if (Track* track = qobject_cast<Track*>(medium))
            track->setMode(mode);
    }
    endResetModel();
}

// The track has no parent, so it belongs to the caller until someone else takes it over.
Medium* TracksModel::newMedium() const
{
    Track* track = new Track(nullptr, nullptr);
    track->setMode(m_mode);
    return track;
}

// A medium that is not a Track is not added. The mode is set before the base sees the track, so it
// arrives with this model's columns.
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
    // The number of leading place columns in Track::supportedAttrs(): disc, side and nr on an LP,
    // disc and nr on a CD, nr alone within a track. With 2, columns 0 and 1 become editable. Both
    // places must change together.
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

// Must name the same tables that Track::storePosition() writes. An empty name means the mode keeps
// no places, and callers then skip reading them.
QString TracksModel::placeTable() const
{
    if (m_mode == Track::OnCD || m_mode == Track::OnLP)
        return QStringLiteral("%1_ondisc").arg(CDs::group());
    if (m_mode == Track::InTrack)
        return QStringLiteral("%1_trackhastracks").arg(CDs::group());
    return QString();
}

void TracksModel::applyPlace(Track* track, const QSqlRecord& place)
{
    if (m_mode == Track::OnCD || m_mode == Track::OnLP) {
        track->setDisc(place.value(QStringLiteral("disc")).toUInt());
        track->setSide(place.value(QStringLiteral("side")).toString());
    }
    track->setTrackNumber(place.value(QStringLiteral("number")).toUInt());
    // The class name is needed because the parameter hides the method called place.
    knowPlace(track->materialHasMaterialsId(), TracksModel::place(place));
}

QVariant TracksModel::place(unsigned int disc, const QString& side, unsigned int number)
{
    return QVariantList { disc, side, number };
}

// A column the row does not have reads as 0 or as empty text, so a row with only number 7 gives 0,
// "" and 7.
QVariant TracksModel::place(const QSqlRecord& row)
{
    return place(row.value(QStringLiteral("disc")).toUInt(), row.value(QStringLiteral("side")).toString(),
                 row.value(QStringLiteral("number")).toUInt());
}

// Drops what the mode does not store, so that it cannot make two places differ. Disc 1, no side,
// number 4 becomes 1, "A", 4 on an LP; disc 1, side A, number 4 becomes 1, "", 4 on a CD; within a
// track only the 4 remains. A value that is not a list of three is returned unchanged.
QVariant TracksModel::normalPlace(const QVariant& place) const
{
    const QVariantList values = place.toList();
    if (values.size() != 3)
        return place;
    if (m_mode == Track::InTrack)
        return values.at(2).toUInt();
    // As a track in this mode writes it: a record's track without a side is
    // on side A, a CD's track has none.
    const QString side = m_mode != Track::OnLP ? QString(QLatin1String(""))
        : values.at(1).toString().compare(QLatin1String("B"), Qt::CaseInsensitive) == 0 ? QStringLiteral("B")
                                                                                           : QStringLiteral("A");
    return QVariantList { values.at(0).toUInt(), side, values.at(2).toUInt() };
}

// Gives the place as the track holds it now, not in normal form: on an LP a track with NoSide
// still has an empty side here.
QVariant TracksModel::placeOf(const Medium* child) const
{
    const Track* track = qobject_cast<const Track*>(child);
    if (!track || placeTable().isEmpty())
        return MediaModel::placeOf(child);
    const QString side = track->side() == Track::SideB ? QStringLiteral("B")
        : track->side() == Track::SideA                ? QStringLiteral("A")
                                                       : QString(QLatin1String(""));
    return place(track->disc(), side, track->trackNumber());
}

bool TracksModel::readPlaces(QSqlDatabase& db, unsigned int parentId, QHash<unsigned int, QVariant>& places)
{
    const QString table = placeTable();
    if (table.isEmpty())
        return true;
    // FOR UPDATE locks the rows read until the surrounding transaction ends, so others cannot
    // change them in the meantime; outside a transaction the lock does not last. The join leaves
    // out links without a position row, so these get no entry in places.
    CachedStatement read(db, QStringLiteral("SELECT l.id AS link, p.* FROM sorvanite_materialhasmaterials l JOIN %1 p "
                                            "ON p.materialhasmaterialsId=l.id WHERE l.materialsId=:materialsId "
                                            "FOR UPDATE").arg(table));
    read.bindValue(QStringLiteral(":materialsId"), parentId);
    if (!read.exec())
        return false;
    QSqlQuery& rows = read.query();
    while (rows.next()) {
        const QSqlRecord row = rows.record();
        places.insert(row.value(QStringLiteral("link")).toUInt(), place(row));
    }
    return true;
}

void TracksModel::takePlace(Medium* child, const QVariant& place)
{
    Track* track = qobject_cast<Track*>(child);
    const QVariantList values = place.toList();
    if (!track || values.size() != 3)
        return;
    track->setDisc(values.at(0).toUInt());
    track->setSide(values.at(1).toString());
    track->setTrackNumber(values.at(2).toUInt());
    // A track that is not in this model still gets its place, but there is no row to report.
    // Otherwise the whole row is reported, as several columns may have changed.
    const QModelIndex at = indexFromMedium(track);
    if (at.isValid())
        emit dataChanged(at, at.sibling(at.row(), columnCount() - 1));
}

bool TracksModel::addChildLinks(const Medium* parent, const QList<QPair<unsigned int, unsigned int>>& links)
{
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    VSqlDatabase& db = connection.db();
    // Taken before the base appends the new rows, so the loop below visits just those. With 5 rows
    // present and 3 added, it runs over rows 5 to 7.
    const int first = m_rows.size();
    if (!MediaModel::addChildLinks(parent, links))
        return false;
    const QString table = placeTable();
    for (int row = first; row < m_rows.size() && !table.isEmpty(); ++row) {
        Track* track = qobject_cast<Track*>(m_rows.at(row));
        if (!track)
            return false;
        // One query per new track. A failed query or a track without a position row makes the
        // whole call fail, though the rows added so far are not taken out here.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT * FROM %1 WHERE materialhasmaterialsId=%2")
                            .arg(table)
                            .arg(track->materialHasMaterialsId()))
            || !query.first())
            return false;
        applyPlace(track, query.record());
    }
    return true;
}

// Asks for one row per link and applies nothing yet. link.first serves as the link id, the same
// key childrenCompleted() looks up through materialHasMaterialsId().
void TracksModel::readChildDetailsLater(const QList<QPair<unsigned int, unsigned int>>& links)
{
    const QString table = placeTable();
    if (table.isEmpty())
        return;
    // Tagged by the table, so that places read for another mode are not taken.
    for (const auto& link : links)
        readForChildren(table, table, QStringLiteral("materialhasmaterialsId"), link.first);
}

void TracksModel::childrenCompleted(int first, bool loaded)
{
    // As a load at once: no places when a track could not be loaded, and
    // none after a track whose place is missing.
    const QString table = placeTable();
    if (!loaded || table.isEmpty())
        return;
    for (int row = first; row < m_rows.size(); ++row) {
        Track* track = qobject_cast<Track*>(m_rows.at(row));
        QSqlRecord place;
        // Looks up by the same tag and link id as the request. CD and LP share a table, so a
        // switch between them still finds the places, while a switch to InTrack asks under another
        // tag.
        if (!track || !childRead(table, track->materialHasMaterialsId(), place))
            return;
        applyPlace(track, place);
    }
}
