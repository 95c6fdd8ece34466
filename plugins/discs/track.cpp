/*
 * Implements a medium whose own row holds just a length, while disc, side and number belong to its
 * link with a container. select() takes the length from the given record or loads the own row,
 * store() writes that row, and storeChild() has the base class handle the link and looks after the
 * position row beside it. The mode decides which position table is used, which columns are listed
 * and which place keys setValue() takes, so it must be set before a track is stored as a child.
 * columns() describes the own row once, for reading it and for listing its fields.
 */
#include "track.h"

#include "cds.h"
#include "discexport.h"
#include "trackedit.h"
#include "tracksmodel.h"
#include "model/cachedstatement.h"
#include "model/mediumrowstore.h"

#include <vconnectionscope.h>
#include <vsqldatabase.h>
#include <vwidget.h>
#include <vtransactionscope.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

Track::Track(VQueryThread* thread, Medium* parent)
    : Medium(tr("Track"), QStringLiteral("track"), CDs::group() + QStringLiteral("_viewtracks"), thread, parent)
{
}

Track::~Track() = default;

// Takes a single letter in either case. Other text, the empty string included, leaves the present
// side as it is: "b" gives SideB, while "C" or "AB" changes nothing. Going back to NoSide
// therefore needs the overload that takes a Side.
void Track::setSide(QString letter)
{
    if (letter.size() != 1)
        return;
    const QChar c = letter.at(0).toUpper();
    if (c == QLatin1Char('A'))
        m_side = SideA;
    else if (c == QLatin1Char('B'))
        m_side = SideB;
}

// Announces the change on each call, even when the mode stays the same, because the column list of
// supportedAttrs() depends on it.
void Track::setMode(Mode mode)
{
    m_mode = mode;
    announceChange();
}

// The model is made on the first request and then handed to the base, which is asked first on
// later calls. Children of a track have a number but no disc or side, hence InTrack.
MediaModel* Track::childs()
{
    if (MediaModel* model = Medium::childs())
        return model;
    TracksModel* model = new TracksModel(queryThread(), this);
    setChildModel(model);
    model->setMode(InTrack);
    return model;
}

bool Track::select(QSqlRecord record)
{
    // Kept open over the whole load, own row included.
    VConnectionScope connection;
    if (!connection.isOpen())
        return false;
    if (!Medium::select(record))
        return false;
    // Only the presence of the column counts, not its content: a record with a null length is
    // taken as it stands, and just a record without the column costs a second query on the tracks
    // table.
    if (!record.contains(QStringLiteral("length")))
        return selectOwnRow(CDs::group() + QStringLiteral("_tracks"));
    takeOwnRow(record);
    return true;
}

// Built once and shared by all tracks. The first function turns the length into text, the second
// reads it back from the stored value. 3 minutes 5 seconds become "00:03:05"; an invalid time
// becomes an empty string.
const OwnColumns<TrackValues>& Track::columns()
{
    static const OwnColumns<TrackValues> columns{
        { QStringLiteral("length"), QStringLiteral("length"),
          [](const TrackValues& v) { return QVariant(v.length.toString(QStringLiteral("HH:mm:ss"))); },
          [](TrackValues& v, const QVariant& stored) { v.length = stored.toTime(); } },
    };
    return columns;
}

// Converts through the same table that ownFields() lists, so a column added there is both read and
// listed.
void Track::applyOwnRow(const QSqlRecord& record)
{
    takeOwnColumns(columns(), m_own, record);
}

bool Track::store(bool addOwnership, bool useTransaction)
{
    // What has not been read yet must not be written.
    if (!ensureOwnRowForStore())
        return false;
    MediumRowStore rowStore;
    rowStore.table = CDs::group() + QStringLiteral("_tracks");
    // The kind of statement is ignored: whichever one fails, the message is the same and only the
    // database's error text differs.
    rowStore.failureText = [](MediumRowStore::Statement, const QSqlQuery& failed) {
        return tr("Could not execute the query to modife tracks table!\nError: %1").arg(failed.lastError().text());
    };
    return rowStore.store(this, addOwnership, useTransaction);
}

QList<RowField> Track::ownFields() const
{
    return ownRowFields(columns(), m_own);
}

// The own row's values, when they could be read, and the place on the disc.
struct Track::KeptState
{
    std::any own;
    unsigned int disc = 0;
    unsigned int number = 0;
    Side side = NoSide;
};

std::any Track::ownEditState() const
{
    return KeptState{ ownValuesState(m_own), m_disc, m_number, m_side };
}

// The pointer form of any_cast yields null on a type mismatch instead of throwing. A state of
// another kind is thus ignored as a whole, and a state whose own values could not be read still
// restores the place but leaves m_own alone.
void Track::restoreOwnEditState(const std::any& state)
{
    const auto* kept = std::any_cast<KeptState>(&state);
    if (!kept)
        return;
    if (const auto* values = std::any_cast<TrackValues>(&kept->own))
        m_own = *values;
    m_disc = kept->disc;
    m_number = kept->number;
    m_side = kept->side;
}

// Stores or removes the link to the container together with its position row. A track in mode
// Alone has no position table and is refused before any statement runs. The two paths use opposite
// orders: removal deletes the position first and the link last, storing makes the link first and
// the position last.
bool Track::storeChild(const QSqlDatabase& db, Medium* container)
{
    if ((m_mode != OnCD && m_mode != OnLP && m_mode != InTrack) || !container)
        return false;
    // Genre and manufacturer are inherited only where the track has none, each by id and by name.
    // A track with genre 7 in a container with genre 3 keeps 7; one with genre 0 gets 3.
    if (genre() == 0) {
        setGenre(container->genre(), false);
        setGenre(container->genreName(), false);
    }
    if (manufacturer() == 0) {
        setManufacturer(container->manufacturer(), false);
        setManufacturer(container->manufacturerName(), false);
    }

    QSqlQuery query(db);
    if (markForRemovel()) {
        // An id of 0 means there is no stored link to remove, so the call fails before a DELETE is
        // run with that id.
        const unsigned link = materialHasMaterialsId();
        if (link == 0)
            return false;
        bool ok;
        if (m_mode == InTrack) {
            query.prepare(QStringLiteral("DELETE FROM %1_trackhastracks WHERE materialhasmaterialsId=:materialhasmaterialsId")
                              .arg(CDs::group()));
            query.bindValue(QStringLiteral(":materialhasmaterialsId"), link);
            ok = query.exec();
        } else {
            query.prepare(QStringLiteral("DELETE FROM %1_ondisc WHERE materialhasmaterialsId=:materialhasmaterialsId")
                              .arg(CDs::group()));
            query.bindValue(QStringLiteral(":materialhasmaterialsId"), link);
            if (!query.exec())
                return false;
            // The link row goes with the base below; the position row had to go first.
            ok = true;
        }
        if (!ok)
            return false;
        return Medium::storeChild(db, container);
    }
    // Has to come before storePosition(), which keys its row by the link id and relies on
    // linkMadeByStore() telling about this very store.
    if (!Medium::storeChild(db, container))
        return false;
    // A link found stored may have its position row already: one per link.
    return storePosition(db, linkMadeByStore());
}

// Writes as little as possible. A new link gets an INSERT without a lookup. For an older link the
// position row is read first: equal values end the call without a write, different ones lead to an
// UPDATE, and a missing row to an INSERT. With number 4 stored and m_number at 5, the row is
// updated.
bool Track::storePosition(const QSqlDatabase& db, bool newLink)
{
    // Kept prepared on the connection: a disc stores a position per track.
    const unsigned link = materialHasMaterialsId();
    const QString group = CDs::group();
    if (m_mode == InTrack) {
        bool found = false;
        if (!newLink) {
            CachedStatement stored(db, QStringLiteral("SELECT * FROM %1_trackhastracks WHERE "
                                                      "materialhasmaterialsId=:materialhasmaterialsId").arg(group));
            stored.bindValue(QStringLiteral(":materialhasmaterialsId"), link);
            if (!stored.exec())
                return false;
            found = stored.query().first();
            if (found && stored.query().value(QStringLiteral("number")).toUInt() == m_number)
                return true;
        }
        // Both texts use the same named placeholders, so one set of bindings serves either
        // statement although the order of the names differs.
        CachedStatement write(db, found ? QStringLiteral("UPDATE %1_trackhastracks SET number=:number "
                                                         "WHERE materialhasmaterialsId=:materialhasmaterialsId").arg(group)
                                        : QStringLiteral("INSERT INTO %1_trackhastracks (materialhasmaterialsId, number) "
                                                         "VALUES(:materialhasmaterialsId, :number)").arg(group));
        write.bindValue(QStringLiteral(":materialhasmaterialsId"), link);
        write.bindValue(QStringLiteral(":number"), m_number);
        return write.exec();
    }

    // On an LP a track with NoSide is written as side A; on a CD the text is a null string.
    // QString treats null and empty as equal, so a CD row whose side reads back empty still counts
    // as unchanged in the comparison below. TracksModel::normalPlace() follows the same rule and
    // must change with it.
    const QString sideText = m_mode == OnLP ? (m_side == SideB ? QStringLiteral("B") : QStringLiteral("A")) : QString();
    bool found = false;
    if (!newLink) {
        CachedStatement stored(db, QStringLiteral("SELECT * FROM %1_ondisc WHERE "
                                                  "materialhasmaterialsId=:materialhasmaterialsId").arg(group));
        stored.bindValue(QStringLiteral(":materialhasmaterialsId"), link);
        if (!stored.exec())
            return false;
        QSqlQuery& row = stored.query();
        found = row.first();
        if (found && row.value(QStringLiteral("disc")).toUInt() == m_disc
            && row.value(QStringLiteral("number")).toUInt() == m_number
            && row.value(QStringLiteral("side")).toString() == sideText)
            return true;
    }
    CachedStatement write(db, found ? QStringLiteral("UPDATE %1_ondisc SET disc=:disc, side=:side, number=:number "
                                                     "WHERE materialhasmaterialsId=:materialhasmaterialsId").arg(group)
                                    : QStringLiteral("INSERT INTO %1_ondisc (materialhasmaterialsId, disc, side, number) "
                                                     "VALUES(:materialhasmaterialsId, :disc, :side, :number)").arg(group));
    write.bindValue(QStringLiteral(":materialhasmaterialsId"), link);
    write.bindValue(QStringLiteral(":disc"), m_disc);
    write.bindValue(QStringLiteral(":side"), sideText);
    write.bindValue(QStringLiteral(":number"), m_number);
    return write.exec();
}

// Place keys are taken only in modes that have them; otherwise they fall through to the base, as
// "side" does on a CD. A number that cannot be converted keeps the old value and returns false:
// "12" for "nr" sets 12, "x" changes nothing.
bool Track::setValue(QString key, QVariant value)
{
    ensureOwnRow();
    if (compatibilityMode())
        return Medium::setValue(key, value);
    if (key == QLatin1String("length")) {
        m_own.length = value.toTime();
        return true;
    }
    if (key == QLatin1String("nr") && m_mode != Alone) {
        bool ok = false;
        const unsigned number = value.toUInt(&ok);
        if (ok)
            m_number = number;
        return ok;
    }
    if (key == QLatin1String("disc") && (m_mode == OnCD || m_mode == OnLP)) {
        bool ok = false;
        const unsigned disc = value.toUInt(&ok);
        if (ok)
            m_disc = disc;
        return ok;
    }
    if (key == QLatin1String("side") && m_mode == OnLP) {
        setSide(value.toString());
        return true;
    }
    return Medium::setValue(key, value);
}

// Only role 0, the display role, is answered here. Unlike setValue(), this does not look at the
// mode: a track in mode Alone still answers "nr", with 0 if none was set.
QVariant Track::value(QString key, int role) const
{
    if (compatibilityMode() || role != 0)
        return Medium::value(key, role);
    if (key == QLatin1String("length"))
        return length().toString(QStringLiteral("HH:mm:ss"));
    if (key == QLatin1String("nr"))
        return m_number;
    if (key == QLatin1String("disc"))
        return m_disc;
    if (key == QLatin1String("side"))
        return m_side == SideA ? QStringLiteral("A") : m_side == SideB ? QStringLiteral("B") : QString();
    return Medium::value(key, role);
}

// The place columns come first in each mode that has them: three on an LP, two on a CD, one within
// a track. TracksModel::flags() counts on this order when it makes the leading columns editable.
QList<ColKeyTrans> Track::supportedAttrs() const
{
    if (compatibilityMode())
        return Medium::supportedAttrs();
    // Borrows only the caption from the base's attributes; the column number is the one given
    // here, since the position differs from mode to mode.
    auto base = [this](const char* key, int column) {
        return ColKeyTrans(column, QLatin1String(key), attrs(QLatin1String(key), 0).trans);
    };
    switch (m_mode) {
    case OnLP:
        return { ColKeyTrans(0, QStringLiteral("disc"), tr("LP")), ColKeyTrans(1, QStringLiteral("side"), tr("Side")),
                 ColKeyTrans(2, QStringLiteral("nr"), tr("Nr")), base("persons", 3), base("title", 4),
                 ColKeyTrans(5, QStringLiteral("length"), tr("Length")) };
    case OnCD:
        return { ColKeyTrans(0, QStringLiteral("disc"), tr("Disc")), ColKeyTrans(1, QStringLiteral("nr"), tr("Nr")),
                 base("persons", 2), base("title", 3), ColKeyTrans(4, QStringLiteral("length"), tr("Length")) };
    case InTrack:
        return { ColKeyTrans(0, QStringLiteral("nr"), tr("Nr")), base("persons", 1), base("title", 2),
                 ColKeyTrans(3, QStringLiteral("length"), tr("Length")) };
    default:
        return { base("source", 0), base("title", 1), base("persons", 2),
                 ColKeyTrans(3, QStringLiteral("length"), tr("Length")), base("owner", 4) };
    }
}

EditMedium* Track::editWidget(VWidget* parent)
{
    return new TrackEdit(parent);
}

// The own row is ensured first because m_own.length is read directly below. The copy also takes
// over mode and place, so it can stand in the same kind of list.
Medium* Track::copyMedium()
{
    ensureOwnRow();
    Medium* copy = Medium::copyMedium();
    Track* track = qobject_cast<Track*>(copy);
    // The caller gets only null in this case, so the copy must be freed here or it would leak.
    // Deleting a null copy does nothing.
    if (!track) {
        delete copy;
        return nullptr;
    }
    track->setLength(m_own.length);
    track->setMode(m_mode);
    track->setDisc(m_disc);
    track->setSide(m_side);
    track->setTrackNumber(m_number);
    return track;
}

bool Track::exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header)
{
    ensureOwnRow();
    if (format == Medium::Bibtex || !table)
        return false;
    if (compatibilityMode() && format == Medium::Table)
        return Medium::exportTextTable(table, Medium::Table, header);
    // Both branches must fill the same four cells in the same order, title, persons, length and
    // wish, or the headings no longer fit their columns. Without an AM/PM mark "hh" counts 24
    // hours, so 75 minutes read "01:15:00".
    QStringList texts;
    if (header) {
        texts << attrs(QStringLiteral("title"), -1).trans << attrs(QStringLiteral("persons"), -1).trans
              << attrs(QStringLiteral("length"), -1).trans << tr("Wish");
    } else {
        texts << title() << DiscExport::personsShort(this, tr(" and "))
              << m_own.length.toString(QStringLiteral("hh:mm:ss")) << (wish() ? tr("Yes") : QString());
    }
    return DiscExport::writeRow(table, texts, header);
}
