#include "booksdb.h"

#include "book.h"
#include "books.h"

#include <vsqldatabase.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

BooksDB::BooksDB(QObject* parent)
    : VSqlInit(parent, QString(), QString(), QString(), QString(), QString())
{
    setObjectName(QStringLiteral("BooksDB"));
}

void BooksDB::scheme()
{
    setup(Books::group(), QStringLiteral("Books"), 9);

    VSqlTable* books = addTable(QStringLiteral("books"), true, true);
    books->appendField(QStringLiteral("materialsId"), VSqlField::Integer, true, false)->setIsUnsigned(true);
    books->addForeignKey(QStringLiteral("materialsId"), QStringLiteral("sorvanite_materials"), QStringLiteral("id"),
                         VSqlTable::Restrict, VSqlTable::Restrict);
    books->appendField(QStringLiteral("pages"), VSqlField::Integer, false, false)->setIsUnsigned(true);
    books->appendField(QStringLiteral("edition"), VSqlField::Integer, false, false)->setIsUnsigned(true);
    books->appendField(QStringLiteral("publicationPlace"), VSqlField::String, false, false)->setLength(120);
    books->appendField(QStringLiteral("publicationDate"), VSqlField::Date, false, false);

    const QString key = Book().group();
    VSqlTable* types = addTable(QStringLiteral("sorvanite_materialtypes"), true, false);
    types->appendField(QStringLiteral("name"), VSqlField::String, false, false);
    types->appendValues(QStringList{ QString(), key });

    VSqlTable* roles = addTable(QStringLiteral("sorvanite_materialpersonsroles"), true, false);
    roles->appendField(QStringLiteral("name"), VSqlField::String, false, false);
    roles->appendField(QStringLiteral("description"), VSqlField::String, false, false);
    roles->appendValues(QStringList{ QString(), tr("Author"), tr("The author of the material") });
    roles->appendValues(QStringList{ QString(), tr("Editor"), tr("The editor of a book (abbr.: Ed., ed.)") });

    addView(QStringLiteral("viewbooks"),
            QStringLiteral("SELECT  mats.*, books.pages, books.edition, books.publicationPlace, books.publicationDate  "
                           "FROM  ") + books->name()
                + QStringLiteral(" books  LEFT JOIN viewmaterials mats ON mats.id=books.materialsId"),
            true);

    addUpdateRoutine(6, &BooksDB::updateFrom5To6);
}

namespace {

// Up to version 5 the type row of books carried the translated display name;
// the key takes its place on the old row, so the media keep their type id,
// and the row the framework added under the key goes.
bool renameBookType(QString& error)
{
    const QString key = Book().group();
    QSqlQuery query(VSqlDatabase::database());
    auto fail = [&](const QString& text) {
        error.append(text.arg(query.lastError().text(), query.lastQuery()));
        return false;
    };

    query.prepare(QStringLiteral("SELECT id FROM sorvanite_materialtypes WHERE name=:name"));
    query.bindValue(QStringLiteral(":name"), BooksDB::tr("Book"));
    if (!query.exec() || !query.next())
        return false;
    const unsigned oldId = query.value(QStringLiteral("id")).toUInt();
    if (oldId == 0)
        return fail(BooksDB::tr("Could not find old book entry\n%1\n%2"));

    query.prepare(QStringLiteral("UPDATE sorvanite_materialtypes SET name=:name WHERE id=:id"));
    query.bindValue(QStringLiteral(":name"), key);
    query.bindValue(QStringLiteral(":id"), oldId);
    if (!query.exec())
        return fail(BooksDB::tr("Could not update old book entry\n%1\n%2"));

    query.prepare(QStringLiteral("SELECT id FROM sorvanite_materialtypes WHERE name=:name AND id<>:id"));
    query.bindValue(QStringLiteral(":name"), key);
    query.bindValue(QStringLiteral(":id"), oldId);
    if (!query.exec() || !query.next())
        return false;
    const unsigned newId = query.value(QStringLiteral("id")).toUInt();
    if (newId == 0)
        return fail(BooksDB::tr("Could not find new book entry\n%1\n%2"));

    query.prepare(QStringLiteral("DELETE FROM sorvanite_materialtypes WHERE id=:id"));
    query.bindValue(QStringLiteral(":id"), newId);
    if (query.exec())
        return true;
    return fail(BooksDB::tr("Could not delete new book entry\n%1\n%2"));
}

}

bool BooksDB::updateFrom5To6(VSqlInit* schema, QList<VSqlTable*>, QString& error)
{
    return schema->routineTransaction([&] { return renameBookType(error); }, error);
}
