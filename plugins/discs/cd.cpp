/*
 * Adds to a medium what a disc keeps in its own row: the number of discs, the publication date,
 * the device and whether it is an LP. These values live in m_own, and columns() ties them to the
 * database for reading and writing. The setters call ensureOwnRow() first, because a search may
 * not have delivered that row yet. A device has an id and a name; setting one with a look-up
 * fetches the other, and prepare() and store() settle on an id before they go on. The tracks model
 * is switched whenever the LP flag changes.
 */
#include "cd.h"

#include "cdedit.h"
#include "cds.h"
#include "discexport.h"
#include "track.h"
#include "tracksmodel.h"

#include "editor/editmedium.h"
#include "model/materialperson.h"
#include "model/mediumrowstore.h"

#include <vquerythread.h>
#include <vwidget.h>
#include <vconnectionscope.h>
#include <vtransactionscope.h>

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The result holds just the id, so setDevice(QSqlRecord) takes it as an id and leaves the name
// alone. The name is bound to the placeholder by the callers.
QString deviceIdStatement()
{
    return QStringLiteral("SELECT id FROM ") + CDs::group() + QStringLiteral("_devices WHERE name=?");
}

}

CD::CD(VQueryThread* thread, Medium* parent)
    : Medium(tr("Music Device"), QStringLiteral("musicdevice"), CDs::group() + QStringLiteral("_viewcds"), thread,
             parent)
{
    TracksModel* tracks = new TracksModel(thread, this);
    setChildModel(tracks);
    // This matches the default of DiscValues, where isLP is false.
    tracks->setMode(Track::OnCD);
}

CD::~CD() = default;

// One table serves applyOwnRow() and ownFields(), so a column added here is both read and written.
// The second text of an entry is the key that setValue() and value() know; isLP has none there.
const OwnColumns<DiscValues>& CD::columns()
{
    static const OwnColumns<DiscValues> columns{
        { QStringLiteral("discs"), QStringLiteral("discs"), [](const DiscValues& v) { return QVariant(v.discs); },
          [](DiscValues& v, const QVariant& stored) { v.discs = stored.toUInt(); } },
        // No date is NULL: the strict server refuses an empty text for a date.
        { QStringLiteral("publicationDate"), QStringLiteral("pubDate"),
          [](const DiscValues& v) {
              return v.publicationDate.isValid() ? QVariant(v.publicationDate.toString(QStringLiteral("yyyy-MM-dd")))
                                                 : QVariant(QVariant::Date);
          },
          [](DiscValues& v, const QVariant& stored) { v.publicationDate = stored.toDate(); } },
        // The name is looked up by the row's taker.
        { QStringLiteral("devicesId"), QStringLiteral("device"), [](const DiscValues& v) { return QVariant(v.device); },
          [](DiscValues& v, const QVariant& stored) { v.device = stored.toUInt(); } },
        { QStringLiteral("isLP"), QString(), [](const DiscValues& v) { return QVariant(v.isLP); },
          [](DiscValues& v, const QVariant& stored) { v.isLP = stored.toBool(); },
          QCoreApplication::translate("CDIsLPEditWidget", "Is LP") },
    };
    return columns;
}

void CD::showTracksAs(bool isLP)
{
    if (TracksModel* tracks = qobject_cast<TracksModel*>(childs()))
        tracks->setMode(isLP ? Track::OnLP : Track::OnCD);
}

void CD::setIsLP(bool isLP)
{
    ensureOwnRow();
    // Without a tracks model the flag keeps its value, so flag and track columns change together
    // or not at all.
    if (!qobject_cast<TracksModel*>(childs()))
        return;
    m_own.isLP = isLP;
    showTracksAs(isLP);
}

void CD::setDevice(unsigned int id, bool lookup)
{
    ensureOwnRow();
    m_own.device = id;
    if (lookup) {
        // The old name must not stand beside the new id while the answer is on its way. Id 0 means
        // no device and asks nothing.
        m_own.deviceName.clear();
        if (id != 0) {
            lookUp(QStringLiteral("setDevice"), CDs::group() + QStringLiteral("_devices"), QStringLiteral("id"),
                   QStringLiteral("name"), id);
        }
    }
    announceChange();
}

void CD::setDevice(QString name, bool lookup)
{
    ensureOwnRow();
    m_own.deviceName = name.trimmed();
    if (lookup) {
        // An id of 0 beside a name marks the device as not found yet; lookUpNamedDevice() goes by
        // this and tries again later.
        m_own.device = 0;
        if (!name.isEmpty()) {
            // With a query thread the answer comes back through customQueryResult(); without one
            // the look-up is done before this call returns.
            if (queryThread())
                queueRequest(QStringLiteral("setDevice"), deviceIdStatement(), QString(), QList<QVariant>() << name);
            else
                lookUpNamedDevice();
        }
    }
    announceChange();
}

void CD::setDevice(QSqlRecord row)
{
    // The answer fills in the missing half of the device. Passing false leaves the other half as
    // it is and keeps an answer from starting the next look-up.
    if (row.contains(QStringLiteral("id")))
        setDevice(row.value(QStringLiteral("id")).toUInt(), false);
    else if (row.contains(QStringLiteral("name")))
        setDevice(row.value(QStringLiteral("name")).toString(), false);
}

void CD::customQueryResult(QVariant tag, int size, QSqlRecord row)
{
    // The tag tells this answer from those of other requests. With no match or several, the device
    // stays unresolved instead of being guessed.
    if (tag.toString() == QLatin1String("setDevice") && size == 1)
        setDevice(row);
}

bool CD::select(QSqlRecord record)
{
    if (!Medium::select(record))
        return false;
    // A record without this column brings only the general part, so the disc's own row is read
    // separately.
    if (!record.contains(QStringLiteral("discs")))
        return selectOwnRow(CDs::group() + QStringLiteral("_cds"));
    takeOwnRow(record);
    return true;
}

void CD::applyOwnRow(const QSqlRecord& record)
{
    takeOwnColumns(columns(), m_own, record);
    showTracksAs(m_own.isLP);
    // A row names the device by its id only.
    setDevice(m_own.device, true);
}

std::any CD::ownEditState() const
{
    return ownValuesState(m_own);
}

void CD::restoreOwnEditState(const std::any& state)
{
    // A state of another type gives null here and changes nothing.
    if (const auto* values = std::any_cast<DiscValues>(&state)) {
        m_own = *values;
        // The track mode is not part of the saved values and has to be set again from the flag.
        showTracksAs(m_own.isLP);
    }
}

bool CD::askForDevice()
{
    ensureOwnRow();
    // Its messages (a device still missing) reach whoever listens to the disc.
    return openEditorForPrepare();
}

bool CD::lookUpNamedDevice()
{
    if (m_own.device != 0 || m_own.deviceName.isEmpty())
        return true;
    // The result compares the failure count before and after: from 2 to 3 means the server could
    // not be asked. It does not say that a device was found, so callers still check m_own.device.
    const int failed = failedLookUps();
    QSqlRecord row;
    if (lookUpKey(deviceIdStatement(), QList<QVariant>() << m_own.deviceName, true, &row))
        setDevice(row);
    return failedLookUps() == failed;
}

bool CD::prepare()
{
    ensureOwnRow();
    if (!Medium::prepare())
        return false;
    // The store tells a device that could not be looked up.
    if (!lookUpNamedDevice())
        return false;
    if (m_own.device != 0)
        return true;
    if (!askForDevice())
        return false;
    // The editor may have changed other fields as well, so all checks run again. This repeats
    // until a device is set or the editor is left without success.
    return prepare();
}

bool CD::store(bool addOwnership, bool useTransaction)
{
    // What has not been read yet must not be written.
    if (!ensureOwnRowForStore())
        return false;
    // A disc without a device would leave its core rows behind when its own
    // row is refused: ask first and write nothing when there is still none.
    if (m_own.device == 0) {
        // A failed look-up is told as an error and stops here. Asking the user to choose would be
        // wrong, since the named device may well exist.
        if (!lookUpNamedDevice()) {
            tellError(lookUpFailureText());
            return false;
        }
        if (m_own.device == 0)
            askForDevice();
        // The id decides, not the editor's result, because the own row cannot be written without
        // one.
        if (m_own.device == 0)
            return false;
    }

    MediumRowStore rowStore;
    rowStore.table = CDs::group() + QStringLiteral("_cds");
    rowStore.failureText = [](MediumRowStore::Statement, const QSqlQuery& failed) {
        return tr("Could not execute SQL statement!\nError:\n%1").arg(failed.lastError().text());
    };
    return rowStore.store(this, addOwnership, useTransaction);
}

QList<RowField> CD::ownFields() const
{
    return ownRowFields(columns(), m_own);
}

bool CD::setValue(QString key, QVariant value)
{
    ensureOwnRow();
    if (compatibilityMode())
        return Medium::setValue(key, value);
    if (key == QLatin1String("pubDate")) {
        m_own.publicationDate = value.toDate();
        return true;
    }
    if (key == QLatin1String("discs")) {
        m_own.discs = value.toUInt();
        return true;
    }
    if (key == QLatin1String("device")) {
        bool number = false;
        const unsigned id = value.toString().toUInt(&number);
        // Text that reads as a number is taken as an id: "12" sets device 12, "Shelf" is looked up
        // by name.
        if (number)
            setDevice(id, true);
        else
            setDevice(value.toString(), true);
        return true;
    }
    if (key == QLatin1String("track"))
        return addTrack(value.toStringList());
    return Medium::setValue(key, value);
}

bool CD::addTrack(const QStringList& entries)
{
    ensureOwnRow();
    // The entries of a CD are disc, number, title and length; an LP has the side in second place,
    // which moves the title from position 2 to 3.
    const int expected = m_own.isLP ? 5 : 4;
    const int titleAt = m_own.isLP ? 3 : 2;
    // This is checked before a track is added, so that a malformed entry leaves no empty row
    // behind.
    if (entries.size() != expected || entries.at(titleAt).isEmpty() || !childs())
        return false;
    Track* track = qobject_cast<Track*>(childs()->addEmptyMedium());
    if (!track)
        return false;
    int at = 0;
    track->setDisc(entries.at(at++).toUInt(nullptr, 10));
    if (m_own.isLP)
        track->setSide(entries.at(at++));
    track->setTrackNumber(entries.at(at++).toUInt(nullptr, 10));
    track->setTitle(entries.at(at++));
    // A length of 3 minutes 25 has to come as "00:03:25"; text in another form gives an invalid
    // time.
    track->setLength(QTime::fromString(entries.at(at), QStringLiteral("hh:mm:ss")));
    // Id and name are both known from the disc, so the look-ups are turned off.
    track->setManufacturer(manufacturer(), false);
    track->setManufacturer(manufacturerName(), false);
    track->setGenre(genre(), false);
    track->setGenre(genreName(), false);

    MaterialPersonsModel* persons = materialPersons();
    // The person is copied only if the disc has exactly one; with several, nothing tells who
    // belongs to this track. The translated "Various" stands for no real person and is not copied
    // either.
    if (persons && persons->rowCount() == 1 && track->materialPersons()) {
        MaterialPerson* person = qobject_cast<MaterialPerson*>(persons->personFromIndex(persons->index(0, 0)));
        const QString various = tr("Various");
        // Each track owns its own person: one object in two models would die twice.
        if (person && !person->name().contains(various) && !person->givenName().contains(various))
            track->materialPersons()->addCopyOfPerson(person);
    }
    return true;
}

QVariant CD::value(QString key, int role) const
{
    // Other roles and the compatibility mode are left to the base class. The device is given by
    // name here, although setValue() also accepts its id.
    if (role == 0 && !compatibilityMode()) {
        ensureOwnRow();
        if (key == QLatin1String("pubDate"))
            return m_own.publicationDate;
        if (key == QLatin1String("discs"))
            return m_own.discs;
        if (key == QLatin1String("device"))
            return m_own.deviceName;
    }
    return Medium::value(key, role);
}

QList<ColKeyTrans> CD::supportedAttrs() const
{
    if (compatibilityMode())
        return Medium::supportedAttrs();
    auto base = [this](const char* key, int column) {
        return ColKeyTrans(column, QLatin1String(key), attrs(QLatin1String(key), 0).trans);
    };
    // Columns run from 0 to 12 without gaps. The base entries borrow their captions from attrs(),
    // the others bring their own.
    return { base("source", 0),
             base("title", 1),
             base("persons", 2),
             ColKeyTrans(3, QStringLiteral("manufacturer"), tr("Label")),
             ColKeyTrans(4, QStringLiteral("pubDate"), tr("Pub. Date")),
             ColKeyTrans(5, QStringLiteral("discs"), tr("Discs")),
             base("min", 6),
             ColKeyTrans(7, QStringLiteral("device"), tr("Device")),
             ColKeyTrans(8, QStringLiteral("track"), tr("Track")),
             base("listPrice", 9),
             base("listPriceCurrency", 10),
             base("description", 11),
             base("owner", 12) };
}

EditMedium* CD::editWidget(VWidget* parent)
{
    return new CDEdit(parent);
}

Medium* CD::copyMedium()
{
    // The copy takes m_own as it stands, so the row has to be there first.
    ensureOwnRow();
    Medium* copy = Medium::copyMedium();
    CD* cd = qobject_cast<CD*>(copy);
    if (!cd) {
        // A copy of another type cannot hold the disc's values, and nobody else would free it.
        delete copy;
        return nullptr;
    }
    // The base class knows nothing of these values. The track mode follows from them and is set
    // after the assignment.
    cd->m_own = m_own;
    cd->showTracksAs(m_own.isLP);
    cd->announceChange();
    return cd;
}

bool CD::exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header)
{
    ensureOwnRow();
    if (format == Medium::Bibtex || !table)
        return false;
    if (compatibilityMode() && format == Medium::Table)
        return Medium::exportTextTable(table, Medium::Table, header);
    QStringList texts;
    // Header and data rows must list the same six cells in the same order, or the captions would
    // stand over the wrong columns.
    if (header) {
        for (const char* key : { "title", "persons", "discs", "manufacturer", "min" })
            texts << attrs(QLatin1String(key), -1).trans;
        texts << tr("Wish");
    } else {
        texts << title() << DiscExport::personsShort(this, tr(" and ")) << QString::number(m_own.discs)
              << manufacturerName() << minsCombined() << (wish() ? tr("Yes") : QString());
    }
    return DiscExport::writeRow(table, texts, header);
}
