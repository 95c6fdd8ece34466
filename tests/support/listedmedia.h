#ifndef LISTEDMEDIA_H
#define LISTEDMEDIA_H

// Many media with persons and numbers, written straight into a catalogue with
// the core schema: for tests of what a search shows once the lists of the
// media it found have come.

#include "testdatabase.h"

#include <QString>

namespace SorvTest {

struct ListedMedia
{
    // The material type by its key ("book", "movie" ...); it must exist.
    QString type;
    int count = 300;
    unsigned owner = 0;
    // The media get the ids firstId + 1 .. firstId + count, the persons the
    // ids firstPerson + 1 .. firstPerson + count + 1.
    unsigned firstId = 1000;
    unsigned firstPerson = 1000;

    // Titled "Listed 0001" and on; medium n has the person n ("Author n,
    // Given n"), and when n is even also the person n + 1; its EAN is
    // 4000000000000 + n, and when n is a multiple of three it also has an
    // ISBN-10. False with error when a statement fails.
    bool write(const TestDatabase& db, QString& error) const
    {
        auto run = [&](const QString& sql) {
            QString failure;
            if (db.exec(sql, &failure))
                return true;
            error = failure + QStringLiteral("\n") + sql;
            return false;
        };
        const QString range = QStringLiteral("seq_1_to_%1").arg(count);
        const QString role = QStringLiteral("(SELECT MIN(id) FROM sorvanite_materialpersonsroles)");
        const QString eanType = QStringLiteral("(SELECT MIN(id) FROM sorvanite_mintypes WHERE name='EAN')");
        const QString isbnType = QStringLiteral("(SELECT MIN(id) FROM sorvanite_mintypes WHERE name='ISBN-10')");
        return run(QStringLiteral("INSERT INTO sorvanite_materialpersonsroles (name) SELECT 'Author' FROM DUAL "
                                  "WHERE NOT EXISTS (SELECT 1 FROM sorvanite_materialpersonsroles)"))
            && run(QStringLiteral("INSERT INTO sorvanite_mintypes (name) SELECT 'EAN' FROM DUAL "
                                  "WHERE NOT EXISTS (SELECT 1 FROM sorvanite_mintypes WHERE name='EAN')"))
            && run(QStringLiteral("INSERT INTO sorvanite_mintypes (name) SELECT 'ISBN-10' FROM DUAL "
                                  "WHERE NOT EXISTS (SELECT 1 FROM sorvanite_mintypes WHERE name='ISBN-10')"))
            && run(QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, title) "
                                  "SELECT %1 + seq, (SELECT id FROM sorvanite_materialtypes WHERE name='%2'), "
                                  "CONCAT('Listed ', LPAD(seq, 4, '0')) FROM %3")
                       .arg(firstId).arg(type, range))
            && (owner == 0
                || run(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId) "
                                      "SELECT %1 + seq, %2 FROM %3")
                           .arg(firstId).arg(owner).arg(range)))
            && run(QStringLiteral("INSERT INTO sorvanite_materialpersons (id, name, givenName) "
                                  "SELECT %1 + seq, CONCAT('Author ', seq), CONCAT('Given ', seq) FROM seq_1_to_%2")
                       .arg(firstPerson).arg(count + 1))
            && run(QStringLiteral("INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId, "
                                  "materialPersonsRolesId) SELECT %1 + seq, %2 + seq, %3 FROM %4")
                       .arg(firstId).arg(firstPerson).arg(role, range))
            && run(QStringLiteral("INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId, "
                                  "materialPersonsRolesId) SELECT %1 + seq, %2 + seq + 1, %3 FROM %4 "
                                  "WHERE seq MOD 2 = 0")
                       .arg(firstId).arg(firstPerson).arg(role, range))
            && run(QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) "
                                  "SELECT %1 + seq, %2, 4000000000000 + seq FROM %3")
                       .arg(firstId).arg(eanType, range))
            && run(QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) "
                                  "SELECT %1 + seq, %2, CONCAT('38', LPAD(seq, 7, '0'), 'X') FROM %3 "
                                  "WHERE seq MOD 3 = 0")
                       .arg(firstId).arg(isbnType, range));
    }

    // What the Persons column shows for medium n, and the MIN column.
    static QString persons(int n)
    {
        const QString one = QStringLiteral("Author %1, G").arg(n);
        return n % 2 == 0 ? QStringLiteral("%1 and Author %2, G").arg(one).arg(n + 1) : one;
    }
};

}

#endif
