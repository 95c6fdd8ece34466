/*
 * Declares the tables, start rows and views of the plug-in and converts the rows of two older
 * layouts. scheme() builds the declaration and registers both update routines at its end. Each
 * routine passes its row changes to routineTransaction(), and these report failure by returning
 * false, at many steps with a text added to error. The updates expect rows that the declaration
 * has added already: an old row takes over the new name and keeps its id, so references to it stay
 * valid, and the added duplicate is deleted.
 */
#include "cdsdb.h"

#include "cds.h"

#include <vsqldatabase.h>

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Puts the database error in place of %1 and the statement in place of %2. The arg() call with two
// texts replaces both in one pass, so a %2 inside the error text is not taken for a place marker.
QString failure(const QString& text, const QSqlQuery& query)
{
    return text.arg(query.lastError().text(), query.lastQuery());
}

// Exactly one row, positioned on it.
bool singleRow(QSqlQuery& query)
{
    if (!query.first())
        return false;
    int rows = query.size();
    // A driver that cannot report the size returns -1. The position of the last row then gives the
    // count: at() starts at 0, so 2 on the last row means 3 rows.
    if (rows < 0) {
        rows = 0;
        if (query.last())
            rows = query.at() + 1;
        // Counting has moved the query to the last row; callers read value(0) right after this.
        query.first();
    }
    return rows == 1;
}

// Counts like singleRow() but returns 0 for an empty result. If size() is known the position does
// not change, otherwise the query ends on its first row, so a caller that needs a row must not
// rely on being moved there.
int rowCount(QSqlQuery& query)
{
    int rows = query.size();
    if (rows >= 0)
        return rows;
    rows = 0;
    if (query.last())
        rows = query.at() + 1;
    query.first();
    return rows;
}

// Prepares the statement, binds each value by its placeholder name and runs it. Binding keeps
// quotes in translated names from breaking the SQL. Running another statement on the same query
// drops its former result, so values needed later must be read out before.
bool exec(QSqlQuery& query, const QString& sql, const QList<QPair<QString, QVariant>>& binds)
{
    if (!query.prepare(sql))
        return false;
    for (const auto& bind : binds)
        query.bindValue(bind.first, bind.second);
    return query.exec();
}

// Gives the old material-type row the new key and drops the row that the
// declaration added under that key, so the media keep their type id. An old
// row that is gone was renamed by an earlier run.
bool renameType(const QString& oldName, const QString& newName, const QString& notFoundOld,
                const QString& notUpdated, const QString& notFoundNew, const QString& notDeleted, QString& error)
{
    QSqlQuery query(VSqlDatabase::database());
    // BINARY compares byte by byte. The untranslated name Track and the key track differ only in
    // case, so a collation that ignores case would find the added row as well.
    if (!exec(query, QStringLiteral("SELECT id FROM sorvanite_materialtypes WHERE BINARY name=:name"),
              { { QStringLiteral(":name"), oldName } }))
        return false;
    if (!query.first())
        return true;
    // toUInt() gives 0 for a null or non-numeric value, so 0 counts as no usable id.
    const unsigned oldId = query.value(0).toUInt();
    if (oldId == 0) {
        error += failure(notFoundOld, query);
        return false;
    }
    // The old row is renamed instead of replaced because materials refer to its id. With Track as
    // id 3 and the added track as id 9, row 3 becomes track and row 9 is deleted below.
    if (!exec(query, QStringLiteral("UPDATE sorvanite_materialtypes SET name=:name WHERE id=:id"),
              { { QStringLiteral(":name"), newName }, { QStringLiteral(":id"), oldId } })) {
        error += failure(notUpdated, query);
        return false;
    }
    // Two rows carry the key at this point; the id condition leaves out the one just renamed,
    // which must survive.
    if (!exec(query, QStringLiteral("SELECT id FROM sorvanite_materialtypes WHERE name=:name AND id<>:id"),
              { { QStringLiteral(":name"), newName }, { QStringLiteral(":id"), oldId } }))
        return false;
    if (!query.first())
        return false;
    const unsigned newId = query.value(0).toUInt();
    if (newId == 0) {
        error += failure(notFoundNew, query);
        return false;
    }
    if (!exec(query, QStringLiteral("DELETE FROM sorvanite_materialtypes WHERE id=:id"),
              { { QStringLiteral(":id"), newId } })) {
        error += failure(notDeleted, query);
        return false;
    }
    return true;
}

}

CDsDB::CDsDB(QObject* parent)
    : VSqlInit(parent, QString(), QString(), QString(), QString(), QString())
{
    setObjectName(QStringLiteral("CDsDB"));
}

// The order of declaration matters: the foreign key in cds takes the devices table as a pointer,
// and the views take the names of the cds and tracks tables.
void CDsDB::scheme()
{
    setup(CDs::group(), CDs::myName(), 10);

    VSqlTable* devices = addTable(QStringLiteral("devices"), true, true);
    VSqlField* field = devices->appendField(QStringLiteral("name"), VSqlField::String, true, false);
    field->setLength(50);
    devices->addIndex(field, 10, Qt::AscendingOrder);
    devices->appendField(QStringLiteral("description"), VSqlField::String, false, false)->setLength(500);
    // In each row the name is at index 1 and the description at index 2. changesFrom6To7() reads
    // the LP texts from the second row, so a row inserted before it would change what that update
    // writes.
    devices->appendValues({ QString(), tr("CD"), tr("Compact Disc") });
    devices->appendValues({ QString(), tr("LP"), tr("Long-Playing record") });
    devices->appendValues({ QString(), tr("DVD"), tr("Digital Versatile Disc") });

    VSqlTable* cds = addTable(QStringLiteral("cds"), true, true);
    field = cds->appendField(QStringLiteral("materialsId"), VSqlField::Integer, true, false);
    field->setIsUnsigned(true);
    // Restrict makes the database refuse to delete a material while a disc row still refers to it.
    cds->addForeignKey(QStringLiteral("materialsId"), QStringLiteral("sorvanite_materials"), QStringLiteral("id"),
                       VSqlTable::Restrict, VSqlTable::Restrict);
    cds->appendField(QStringLiteral("discs"), VSqlField::Integer, false, false)->setIsUnsigned(true);
    cds->appendField(QStringLiteral("publicationDate"), VSqlField::Date, false, false);
    // Gives the table its devicesId column, which viewcds selects and changesFrom4To5() fills.
    cds->addForeignKey(devices, QString(), VSqlTable::Restrict, VSqlTable::Restrict, QStringLiteral("id"));
    cds->appendField(QStringLiteral("isLP"), VSqlField::Boolean, true, false)->setDefaultValue(QStringLiteral("0"));

    VSqlTable* tracks = addTable(QStringLiteral("tracks"), true, true);
    field = tracks->appendField(QStringLiteral("materialsId"), VSqlField::Integer, true, false);
    field->setIsUnsigned(true);
    tracks->addForeignKey(QStringLiteral("materialsId"), QStringLiteral("sorvanite_materials"),
                          QStringLiteral("id"), VSqlTable::Restrict, VSqlTable::Restrict);
    tracks->appendField(QStringLiteral("length"), VSqlField::Time, false, false);

    VSqlTable* types = addTable(QStringLiteral("sorvanite_materialtypes"), true, false);
    types->appendField(QStringLiteral("name"), VSqlField::String, false, false);
    // Keys, not texts for the user, and therefore without tr(). They must equal those of
    // CDs::supportedMaterialTypes(), and the updates search for them literally.
    types->appendValues({ QString(), QStringLiteral("musicdevice") });
    types->appendValues({ QString(), QStringLiteral("track") });

    VSqlTable* roles = addTable(QStringLiteral("sorvanite_materialpersonsroles"), true, false);
    roles->appendField(QStringLiteral("name"), VSqlField::String, false, false);
    roles->appendField(QStringLiteral("description"), VSqlField::String, false, false);
    roles->appendValues({ QString(), tr("Artist"), tr("The artist which performs an track") });

    // The position belongs to the link between two materials and not to the track itself, so one
    // track can have a different number on each disc that contains it.
    VSqlTable* onDisc = addTable(QStringLiteral("ondisc"), true, true);
    field = onDisc->appendField(QStringLiteral("materialhasmaterialsId"), VSqlField::Integer, true, false);
    field->setIsUnsigned(true);
    onDisc->addForeignKey(QStringLiteral("materialhasmaterialsId"), QStringLiteral("sorvanite_materialhasmaterials"),
                          QStringLiteral("id"), VSqlTable::Restrict, VSqlTable::Restrict);
    field = onDisc->appendField(QStringLiteral("disc"), VSqlField::Integer, false, false);
    field->setIsUnsigned(true);
    field->setLength(2);
    onDisc->addIndex(field, 0, Qt::AscendingOrder);
    onDisc->appendField(QStringLiteral("side"), VSqlField::String, false, false)->setLength(1);
    field = onDisc->appendField(QStringLiteral("number"), VSqlField::Integer, false, false);
    field->setIsUnsigned(true);
    field->setLength(3);
    field->setDefaultValue(QStringLiteral("0"));
    onDisc->addIndex(field, 0, Qt::AscendingOrder);

    // Numbers linked tracks in the same way as ondisc, but without disc and side.
    VSqlTable* inTrack = addTable(QStringLiteral("trackhastracks"), true, true);
    field = inTrack->appendField(QStringLiteral("materialhasmaterialsId"), VSqlField::Integer, true, false);
    field->setIsUnsigned(true);
    inTrack->addForeignKey(QStringLiteral("materialhasmaterialsId"),
                           QStringLiteral("sorvanite_materialhasmaterials"), QStringLiteral("id"),
                           VSqlTable::Restrict, VSqlTable::Restrict);
    field = inTrack->appendField(QStringLiteral("number"), VSqlField::Integer, false, false);
    field->setIsUnsigned(true);
    field->setLength(3);
    field->setDefaultValue(QStringLiteral("0"));

    // Starts from the disc rows and joins the general material columns to them, so materials of
    // other kinds do not appear. CDSearchWidget filters on discs and publicationDate by these
    // column names.
    addView(QStringLiteral("viewcds"),
            QStringLiteral("SELECT  mats.*, cds.discs, cds.publicationDate, cds.devicesId, cds.isLP  FROM ")
                + cds->name() + QStringLiteral(" cds  LEFT JOIN viewmaterials mats ON mats.id=cds.materialsId"),
            true);
    addView(QStringLiteral("viewtracks"),
            QStringLiteral("SELECT  mats.*, tracks.length  FROM ") + tracks->name()
                + QStringLiteral(" tracks  LEFT JOIN viewmaterials mats ON mats.id=tracks.materialsId"),
            true);

    // Each routine is registered under the version it leads to.
    addUpdateRoutine(5, &CDsDB::updateFrom4To5);
    addUpdateRoutine(7, &CDsDB::updateFrom6To7);
}

bool CDsDB::updateFrom4To5(VSqlInit* init, QList<VSqlTable*> tables, QString& error)
{
    // The lambda refers to the parameters of this call, so it has to run before the method
    // returns; error is filled through it.
    return init->routineTransaction([&] { return changesFrom4To5(init, tables, error); }, error);
}

// Gives every disc of the old type Audio CD the device CD, then merges the two material types. If
// Audio CD has id 1 and the added musicdevice id 7, row 1 takes the name musicdevice and row 7 is
// deleted, so no material needs a new type id.
bool CDsDB::changesFrom4To5(VSqlInit* init, QList<VSqlTable*> tables, QString& error)
{
    Q_UNUSED(tables)
    QSqlQuery query(VSqlDatabase::database());
    // The order of the two conditions counts: singleRow() needs an executed query, and it leaves
    // the query on the row that is read below.
    if (!exec(query, QStringLiteral("SELECT id FROM sorvanite_materialtypes WHERE name=:name"),
              { { QStringLiteral(":name"), tr("Audio CD") } })
        || !singleRow(query))
        return false;
    const unsigned oldType = query.value(0).toUInt();
    if (oldType == 0) {
        error += failure(tr("Could not find id of Audio CD\n%1\n%2"), query);
        return false;
    }

    // Searched by the same translated text that scheme() gives the row, so both places must keep
    // the same source string.
    if (!exec(query, QStringLiteral("SELECT id FROM ") + init->label() + QStringLiteral("_devices WHERE name=:name"),
              { { QStringLiteral(":name"), tr("CD") } })
        || !singleRow(query))
        return false;
    const unsigned device = query.value(0).toUInt();
    if (device == 0) {
        error += failure(tr("Could not find id of Music Device\n%1\n%2"), query);
        return false;
    }

    if (!exec(query, QStringLiteral("SELECT id FROM sorvanite_materials WHERE materialtypesId=:materialtypesId"),
              { { QStringLiteral(":materialtypesId"), oldType } }))
        return false;
    // A query of its own is needed here, since running the UPDATE on the first one would drop the
    // result the loop is reading.
    QSqlQuery update(VSqlDatabase::database());
    while (query.next()) {
        if (!exec(update,
                  QStringLiteral("UPDATE ") + init->label()
                      + QStringLiteral("_cds SET devicesId=:devicesId WHERE materialsId=:materialsId"),
                  { { QStringLiteral(":devicesId"), device }, { QStringLiteral(":materialsId"), query.value(0).toUInt() } })) {
            error += failure(tr("Could not convert all MusicDevices to new structure!\n%1\n%2"), update);
            return false;
        }
    }

    // The declaration holds the type under its key, and the core types
    // carry no description any more.
    if (!exec(query, QStringLiteral("SELECT id, name FROM sorvanite_materialtypes WHERE BINARY name=:name"),
              { { QStringLiteral(":name"), QStringLiteral("musicdevice") } })
        || !singleRow(query))
        return false;
    // Both values are copied now because the next statement reuses the query.
    const unsigned newType = query.value(0).toUInt();
    const QString newName = query.value(1).toString();
    if (newType == 0) {
        error += failure(tr("Could not find id of type Music Device\n%1\n%2"), query);
        return false;
    }
    if (!exec(query, QStringLiteral("UPDATE sorvanite_materialtypes SET name=:name WHERE id=:id"),
              { { QStringLiteral(":name"), newName }, { QStringLiteral(":id"), oldType } }))
        return false;
    return exec(query, QStringLiteral("DELETE FROM sorvanite_materialtypes WHERE id=:id"),
                { { QStringLiteral(":id"), newType } });
}

bool CDsDB::updateFrom6To7(VSqlInit* init, QList<VSqlTable*> tables, QString& error)
{
    return init->routineTransaction([&] { return changesFrom6To7(init, tables, error); }, error);
}

// Turns the old device Record into LP and then renames both material types to their keys. With
// Record as id 2 and the added LP as id 4, row 2 gets the LP texts and row 4 is deleted, so discs
// with devicesId 2 need no change.
bool CDsDB::changesFrom6To7(VSqlInit* init, QList<VSqlTable*> tables, QString& error)
{
    const QString devicesName = init->label() + QStringLiteral("_devices");
    VSqlTable* devices = nullptr;
    // Table names carry the label in front; with the label cds the search is for cds_devices.
    for (VSqlTable* table : tables) {
        if (table->name() == devicesName)
            devices = table;
    }
    if (!devices) {
        error += tr("Table not found");
        return false;
    }
    // Index 1 is the second start row of the devices table. value() returns an empty entry instead
    // of failing if the index does not exist.
    const QStringList lp = devices->values().value(1);
    const QString lpName = lp.value(1);
    const QString lpDescription = lp.value(2);

    QSqlQuery query(VSqlDatabase::database());
    if (!exec(query, QStringLiteral("SELECT id FROM %1 WHERE name=:name AND description=:description").arg(devicesName),
              { { QStringLiteral(":name"), tr("Record") }, { QStringLiteral(":description"), tr("Record Description") } })
        || !query.first()) {
        error += tr("Could not find old record description entry");
        return false;
    }
    // first() has already put the query on its first row, and rowCount() leaves it there, so
    // value(0) can be read below.
    if (rowCount(query) != 1) {
        error += tr("Could not find old record description entry (Result size != 1)");
        return false;
    }
    const unsigned oldId = query.value(0).toUInt();
    if (oldId == 0) {
        error += failure(tr("Could not find id of Record Description\n%1\n%2"), query);
        return false;
    }
    if (!exec(query, QStringLiteral("UPDATE %1 SET name=:name, description=:description WHERE id=:id").arg(devicesName),
              { { QStringLiteral(":name"), lpName },
                { QStringLiteral(":description"), lpDescription },
                { QStringLiteral(":id"), oldId } })) {
        error += failure(tr("Could not update entry for LPs (Old Record Description entry)\n%1\n%2"), query);
        return false;
    }
    if (!exec(query, QStringLiteral("SELECT id FROM %1 WHERE name=:name AND id<>:id").arg(devicesName),
              { { QStringLiteral(":name"), lpName }, { QStringLiteral(":id"), oldId } }))
        return false;
    // Deletes only a single duplicate. If no other row has the LP name there is nothing to remove,
    // and with several none is touched.
    if (rowCount(query) == 1) {
        // rowCount() does not move the query when the driver knows the size, so it still has to be
        // put on the row.
        if (!query.first()) {
            error += tr("Could not find id of newly added entry");
            return false;
        }
        const unsigned newId = query.value(0).toUInt();
        if (newId == 0) {
            error += failure(tr("Could not find id of newly added LP entry, which should be removed\n%1\n%2"), query);
            return false;
        }
        if (!exec(query, QStringLiteral("DELETE FROM %1 WHERE id=:id").arg(devicesName),
                  { { QStringLiteral(":id"), newId } })) {
            error += failure(tr("Could not delete newly added LP entry\n%1\n%2"), query);
            return false;
        }
    }

    // A type whose old name is gone counts as done and returns true, so a finished Music Device
    // does not keep Track from being renamed.
    if (!renameType(tr("Music Device"), QStringLiteral("musicdevice"),
                    tr("Could not find old music device entry\n%1\n%2"),
                    tr("Could not update old music device entry\n%1\n%2"),
                    tr("Could not find new music device entry\n%1\n%2"),
                    tr("Could not delete new music device entry\n%1\n%2"), error))
        return false;
    return renameType(tr("Track"), QStringLiteral("track"), tr("Could not find old track entry\n%1\n%2"),
                      tr("Could not update old track entry\n%1\n%2"), tr("Could not find new track entry\n%1\n%2"),
                      tr("Could not delete new track entry\n%1\n%2"), error);
}
