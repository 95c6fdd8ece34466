/*
 * Declares the plug-in's tables, starting rows and view, and brings the material type row of
 * version 1 up to date. The scheme method only describes what is wanted, through the VSqlInit
 * calls, and registers the update routine; renameMovieType does its work with direct queries. That
 * routine counts on the type row declared here having been inserted already, since it looks for
 * that row and removes it. Movie and the search form read the view, so its column names must match
 * theirs.
 */
#include "moviesdb.h"

#include "movie.h"
#include "movies.h"

#include <vsqldatabase.h>
#include <vsqlfield.h>
#include <vsqltable.h>

#include <QSqlError>
#include <QSqlQuery>

namespace {

VSqlField* stringField(VSqlTable* table, const QString& name, int length, bool notNull)
{
    VSqlField* field = table->appendField(name, VSqlField::String, notNull, false);
    field->setLength(length);
    return field;
}

QString failure(const QString& text, const QSqlQuery& query)
{
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the server's
    // error text is not replaced by the query.
    return text.arg(query.lastError().text(), query.lastQuery());
}

QString movieGroup()
{
    return Movie(nullptr, nullptr).group();
}

}

MoviesDB::MoviesDB(QObject* parent)
    : VSqlInit(parent, QString(), QString(), QString(), QString(), QString())
{
    setObjectName(QStringLiteral("MoviesDB"));
}

void MoviesDB::scheme()
{
    setup(Movies::group(), Movies::myName(), 5);

    // The devices come before the movies because the movie table's foreign key needs this table.
    VSqlTable* devices = addTable(QStringLiteral("devices"), true, true);
    VSqlField* name = stringField(devices, QStringLiteral("name"), 50, true);
    devices->addIndex(name, 10, Qt::AscendingOrder);
    stringField(devices, QStringLiteral("description"), 500, false);
    // The texts are translated when the schema is described, so the starting devices are named in
    // the language in use at that moment.
    devices->appendValues({ QString(), tr("DVD"), tr("Digital Versatile Disc") });
    devices->appendValues({ QString(), tr("File"), tr("File on HDD") });

    VSqlTable* movies = addTable(QStringLiteral("movies"), true, true);
    VSqlField* materialsId = movies->appendField(QStringLiteral("materialsId"), VSqlField::Integer, true, false);
    materialsId->setIsUnsigned(true);
    movies->addForeignKey(materialsId->name(), QStringLiteral("sorvanite_materials"), QStringLiteral("id"),
                          VSqlTable::Restrict, VSqlTable::Restrict);
    movies->appendField(QStringLiteral("publicationDate"), VSqlField::Date, false, false);
    // Restrict keeps a device from being deleted while a movie still refers to it. The view and
    // Movie's columns know this key as devicesId.
    movies->addForeignKey(devices, QString(), VSqlTable::Restrict, VSqlTable::Restrict, QStringLiteral("id"));

    VSqlTable* types = addTable(QStringLiteral("sorvanite_materialtypes"), true, false);
    stringField(types, QStringLiteral("name"), 50, false);
    // The type is stored under its untranslated key, which stays the same in any language.
    types->appendValues({ QString(), movieGroup() });

    VSqlTable* roles = addTable(QStringLiteral("sorvanite_materialpersonsroles"), true, false);
    stringField(roles, QStringLiteral("name"), 50, false);
    stringField(roles, QStringLiteral("description"), 500, false);
    roles->appendValues({ QString(), tr("Actor"), tr("The artist who perfoms in the movie") });
    roles->appendValues({ QString(), tr("Director"), tr("The director of the movie") });

    // Movie::select takes the presence of publicationDate as the sign that a record brings the
    // movie's own columns, so the view must go on selecting it.
    addView(QStringLiteral("viewmovies"),
            QStringLiteral("SELECT  mats.*, movies.publicationDate, movies.devicesId  FROM ") + movies->name()
                + QStringLiteral(" movies  LEFT JOIN viewmaterials mats ON mats.id=movies.materialsId"),
            true);

    addUpdateRoutine(2, &MoviesDB::updateRoutine1To2);
}

namespace {

// Keeps the old row's id, because existing media refer to it, and gives that row the new key. If
// the old row is 3 and the newly declared one is 9, row 3 is renamed and row 9 deleted.
bool renameMovieType(QString& error)
{
    QSqlQuery query(VSqlDatabase::database());
    // Version 1 kept the type under its display name, in the user's language.
    query.prepare(QStringLiteral("SELECT id FROM sorvanite_materialtypes WHERE name=:name"));
    query.bindValue(QStringLiteral(":name"), MoviesDB::tr("Movie"));
    if (!query.exec() || !query.first())
        return false;
    const unsigned int oldId = query.value(QStringLiteral("id")).toUInt();
    if (oldId == 0) {
        error += failure(MoviesDB::tr("Could not find old movie entry\n%1\n%2"), query);
        return false;
    }

    query.prepare(QStringLiteral("UPDATE sorvanite_materialtypes SET name=:name WHERE id=:id"));
    query.bindValue(QStringLiteral(":name"), movieGroup());
    query.bindValue(QStringLiteral(":id"), oldId);
    if (!query.exec()) {
        error += failure(MoviesDB::tr("Could not update old movie entry\n%1\n%2"), query);
        return false;
    }

    // The row the declaration just inserted; the old one keeps the media.
    query.prepare(QStringLiteral("SELECT id FROM sorvanite_materialtypes WHERE name=:name AND id<>:id"));
    // After the update both rows bear the same name; only the id tells them apart, and without
    // that condition the row in use could be the one deleted.
    query.bindValue(QStringLiteral(":name"), movieGroup());
    query.bindValue(QStringLiteral(":id"), oldId);
    if (!query.exec() || !query.first())
        return false;
    const unsigned int newId = query.value(QStringLiteral("id")).toUInt();
    if (newId == 0) {
        error += failure(MoviesDB::tr("Could not find new movie entry\n%1\n%2"), query);
        return false;
    }

    query.prepare(QStringLiteral("DELETE FROM sorvanite_materialtypes WHERE id=:id"));
    query.bindValue(QStringLiteral(":id"), newId);
    if (!query.exec()) {
        error += failure(MoviesDB::tr("Could not delete new movie entry\n%1\n%2"), query);
        return false;
    }
    return true;
}

}

bool MoviesDB::updateRoutine1To2(VSqlInit* init, QList<VSqlTable*>, QString& error)
{
    // Rename and delete belong in one transaction: stopping between them would leave two type rows
    // with the same key.
    return init->routineTransaction([&] { return renameMovieType(error); }, error);
}
