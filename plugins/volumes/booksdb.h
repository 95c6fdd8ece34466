#ifndef BOOKSDB_H
#define BOOKSDB_H

#include <vsqlinit.h>

// The books' part of the database: their table and view, the material type
// "book" and the person roles of books.
class BooksDB : public VSqlInit
{
    Q_OBJECT

public:
    explicit BooksDB(QObject* parent);

    void scheme() override;

    static bool updateFrom5To6(VSqlInit* schema, QList<VSqlTable*> tables, QString& error);
};

#endif
