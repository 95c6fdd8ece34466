/*
 * Loads, edits, copies, exports and writes a movie on top of what Medium does. The publication
 * date and both halves of the device, id and name, sit in m_own; setters, copy and export call
 * ensureOwnRow first so that they do not work on values still to be read. A stored row gives only
 * the device's id, so applyOwnRow starts a look-up for the name, whose answer customQueryResult
 * takes. Before a save, prepare and store settle the device in the same order: look up a known
 * name, then ask the user.
 */
#include "movie.h"

#include "movieedit.h"
#include "movies.h"
#include "model/mediumrowstore.h"
#include "model/exporttablerow.h"

#include <vconnectionscope.h>
#include <vwidget.h>
#include <vquerythread.h>
#include <vsqldatabase.h>
#include <vtransactionscope.h>

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QTextCursor>
#include <QTextTable>


namespace {

const char DeviceRequest[] = "setDevice";

QString deviceIdStatement()
{
    return QStringLiteral("SELECT id FROM ") + Movies::group() + QStringLiteral("_devices WHERE name=?");
}

}

Movie::Movie(VQueryThread* thread, Medium* parent)
    : Medium(tr("Movie"), QStringLiteral("movie"), Movies::group() + QStringLiteral("_viewmovies"), thread, parent)
{
}

// One table serves both directions: applyOwnRow fills m_own through it and ownFields builds the
// fields to write from it, so a column added here is read and written alike.
const OwnColumns<MovieValues>& Movie::columns()
{
    static const OwnColumns<MovieValues> columns{
        // A strict server refuses an empty text for a date: no date is NULL.
        { QStringLiteral("publicationDate"), QStringLiteral("pubDate"),
          [](const MovieValues& v) {
              return v.publicationDate.isNull() ? QVariant(QVariant::String)
                                                : QVariant(v.publicationDate.toString(QStringLiteral("yyyy-MM-dd")));
          },
          [](MovieValues& v, const QVariant& stored) { v.publicationDate = stored.toDate(); } },
        // The name is looked up by the row's taker.
        { QStringLiteral("devicesId"), QStringLiteral("device"),
          [](const MovieValues& v) { return QVariant(v.device); },
          [](MovieValues& v, const QVariant& stored) { v.device = stored.toUInt(); } },
    };
    return columns;
}

// The old name is cleared before the new one is asked for, so the movie does not show a name
// belonging to another id meanwhile. The inner call passes false, which keeps the two overloads
// from calling each other without end. Id 0 means no device and starts no look-up.
void Movie::setDevice(unsigned int id, bool lookup)
{
    ensureOwnRow();
    m_own.device = id;
    if (lookup) {
        setDevice(QString(), false);
        if (id != 0) {
            lookUp(QLatin1String(DeviceRequest), Movies::group() + QStringLiteral("_devices"), QStringLiteral("id"),
                   QStringLiteral("name"), id);
        }
    }
    announceChange();
}

void Movie::setDevice(QString name, bool lookup)
{
    ensureOwnRow();
    m_own.deviceName = name.trimmed();
    if (lookup) {
        // The id must be cleared before the look-up, as lookUpNamedDevice returns at once when one
        // is set. With a query thread the id stays 0 until the answer arrives; prepare and store
        // do not wait for it but look the name up themselves.
        setDevice(0u, false);
        if (!name.isEmpty()) {
            if (queryThread())
                queueRequest(QLatin1String(DeviceRequest), deviceIdStatement(), QString(), QList<QVariant>{ name });
            else
                lookUpNamedDevice();
        }
    }
    announceChange();
}

// The column present tells which half was asked for: a look-up by name yields the id, one by id
// yields the name. The other half stays as the request left it.
void Movie::setDevice(QSqlRecord record)
{
    if (record.contains(QStringLiteral("id")))
        setDevice(record.value(QStringLiteral("id")).toUInt(), false);
    else if (record.contains(QStringLiteral("name")))
        setDevice(record.value(QStringLiteral("name")).toString(), false);
}

void Movie::customQueryResult(QVariant requestId, int querySize, QSqlRecord record)
{
    // An answer of no rows or several is dropped, so the half cleared for the look-up stays empty.
    if (requestId.toString() == QLatin1String(DeviceRequest) && querySize == 1)
        setDevice(record);
}

bool Movie::select(QSqlRecord record)
{
    if (!Medium::select(QSqlRecord(record)))
        return false;
    // The plug-in's view carries publicationDate; a record without it lacks the movie's own
    // columns, which are then read from the movie table.
    if (!record.contains(QStringLiteral("publicationDate")))
        return selectOwnRow(Movies::group() + QStringLiteral("_movies"));
    takeOwnRow(record);
    return true;
}

void Movie::applyOwnRow(const QSqlRecord& record)
{
    takeOwnColumns(columns(), m_own, record);
    // A row names the device by its id only.
    setDevice(m_own.device, true);
}

std::any Movie::ownEditState() const
{
    return ownValuesState(m_own);
}

void Movie::restoreOwnEditState(const std::any& state)
{
    if (const auto* values = std::any_cast<MovieValues>(&state))
        m_own = *values;
}

bool Movie::askForDevice()
{
    ensureOwnRow();
    return openEditorForPrepare();
}

bool Movie::lookUpNamedDevice()
{
    if (m_own.device != 0 || m_own.deviceName.isEmpty())
        return true;
    // The result tells whether the look-up failed, not whether it found a device. With a count of
    // 2 before and after, it is true even if no device has that name and the id is still 0, so
    // callers test m_own.device afterwards.
    const int failed = failedLookUps();
    QSqlRecord row;
    if (lookUpKey(deviceIdStatement(), QList<QVariant>{ m_own.deviceName }, true, &row))
        setDevice(row);
    return failedLookUps() == failed;
}

bool Movie::prepare()
{
    ensureOwnRow();
    if (!Medium::prepare())
        return false;
    // The store tells a device that could not be looked up.
    if (!lookUpNamedDevice())
        return false;
    if (m_own.device != 0)
        return true;
    // When the editor reports success the whole check runs again on what is set now; the recursion
    // ends once there is an id, a step fails or the editor reports no success.
    return askForDevice() ? prepare() : false;
}

bool Movie::store(bool addOwnership, bool useTransaction)
{
    // What has not been read yet must not be written.
    if (!ensureOwnRowForStore())
        return false;
    // Without a device the movie row cannot be written; asking only after the
    // core rows were written would leave a medium that never loads again.
    if (m_own.device == 0) {
        if (!lookUpNamedDevice()) {
            tellError(lookUpFailureText());
            return false;
        }
        if (m_own.device == 0)
            askForDevice();
        if (m_own.device == 0)
            return false;
    }

    MediumRowStore rowStore;
    rowStore.table = Movies::group() + QStringLiteral("_movies");
    return rowStore.store(this, addOwnership, useTransaction);
}

QList<RowField> Movie::ownFields() const
{
    return ownRowFields(columns(), m_own);
}

bool Movie::setValue(QString key, QVariant value)
{
    ensureOwnRow();
    if (compatibilityMode())
        return Medium::setValue(key, value);
    if (key == QLatin1String("publisher"))
        setManufacturer(value.toUInt(), true);
    if (key == QLatin1String("pubDate")) {
        m_own.publicationDate = value.toDate();
        return true;
    }
    if (key == QLatin1String("device")) {
        // Text that reads as a number is taken as an id: "2" fetches the name of device 2, while
        // "DVD" fetches the id stored under that name.
        bool isNumber = false;
        const unsigned int number = value.toUInt(&isNumber);
        if (isNumber)
            setDevice(number, true);
        else
            setDevice(value.toString(), true);
        return true;
    }
    return Medium::setValue(key, value);
}

QVariant Movie::value(QString key, int role) const
{
    if (role == 0 || compatibilityMode()) {
        if (key == QLatin1String("pubDate"))
            return publicationDate();
        if (key == QLatin1String("device"))
            return deviceName();
    }
    return Medium::value(key, role);
}

QList<ColKeyTrans> Movie::supportedAttrs() const
{
    if (compatibilityMode())
        return Medium::supportedAttrs();
    return {
        attrs(QStringLiteral("source"), 0),
        attrs(QStringLiteral("title"), 1),
        attrs(QStringLiteral("persons"), 2),
        ColKeyTrans(3, QStringLiteral("manufacturer"), tr("Studio")),
        attrs(QStringLiteral("genre"), 4),
        ColKeyTrans(5, QStringLiteral("pubDate"), tr("Pub. Date")),
        attrs(QStringLiteral("min"), 6),
        ColKeyTrans(7, QStringLiteral("device"), tr("Device")),
        attrs(QStringLiteral("listPrice"), 8),
        attrs(QStringLiteral("listPriceCurrency"), 9),
        attrs(QStringLiteral("description"), 10),
        attrs(QStringLiteral("owner"), 11),
    };
}

EditMedium* Movie::editWidget(VWidget* parent)
{
    return new MovieEdit(parent, Qt::WindowFlags());
}

Medium* Movie::copyMedium()
{
    ensureOwnRow();
    Medium* base = Medium::copyMedium();
    Movie* copy = qobject_cast<Movie*>(base);
    if (!copy) {
        delete base;
        return nullptr;
    }
    // The device's name is copied along with its id, so the copy needs no look-up of its own.
    copy->m_own = m_own;
    copy->announceChange();
    return copy;
}

bool Movie::exportTextTable(QTextTable* table, Medium::ExportFormat format, bool header)
{
    ensureOwnRow();
    if (format == Bibtex || !table)
        return false;
    if (compatibilityMode() && format == Table)
        return Medium::exportTextTable(table, format, header);

    QStringList cells;
    if (header) {
        for (const char* key : { "title", "persons", "manufacturer", "min", "device" })
            cells << attrs(QLatin1String(key), -1).trans;
        cells << tr("Wish");
    } else {
        // These cells follow the order of the keys in the header branch; reordering one list means
        // reordering the other.
        cells << title() << materialPersonsCombined() << manufacturerName() << minsCombined() << m_own.deviceName;
        if (wish())
            cells << tr("Yes");
    }
    // Line breaks, not paragraphs, as the generic row writes them.
    appendExportRow(table, cells, header, true);
    return true;
}
