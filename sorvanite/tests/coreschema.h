/*
 * Gives the schema tests the expected view definitions, the table prefix and the validator
 * plug-ins. coreViews() leaves the naming of tables to its caller, and prefixed() has the right
 * signature to be passed in for that.
 */
#ifndef CORESCHEMA_H
#define CORESCHEMA_H

// What the core schema tests share beyond the generic schema read-back.

#include <runtimetree.h>
#include <schemachecks.h>

#include <functional>
#include "testpaths.h"

namespace SchemaChecks {

// The five views as the core schema defines them, with `table` giving the
// name under which each declared table is found.
inline QList<QPair<QString, QString>> coreViews(const std::function<QString(const QString&)>& table)
{
    // The numbered places are filled in one pass; with prefixed(), "FROM %1 mats" becomes "FROM
    // sorvanite_materials mats". Two views select from viewmaterials by its plain name, so it has
    // to exist before them and stands first. In viewmaterialpersons the WHERE clause drops
    // materials without a person, as NULL<>0 is not true. viewprojectmaterials renames its own id
    // to rowId because mats.* brings the material's id along.
    return {
        { QStringLiteral("viewmaterials"),
          QStringLiteral("SELECT  mats.id,  mats.materialtypesId, mattypes.name AS materialtypesName,  mats.manufacturersId, "
                         "manu.name AS manufacturersName,  mats.genresId, genres.name AS genresName,  mats.title,  "
                         "mats.listPrice, mats.listPriceCurrenciesId,  mats.description, mats.image,  user.usersId, "
                         "user.boughtPrice, user.boughtPriceCurrenciesId,  user.evaluation, user.wish, user.giftOnly, "
                         "user.literatureOnly FROM %1 mats LEFT JOIN %2 user ON mats.id=user.materialsId LEFT JOIN %3 "
                         "mattypes ON mats.materialtypesId=mattypes.id LEFT JOIN %4 manu ON mats.manufacturersId=manu.id "
                         "LEFT JOIN %5 genres ON mats.genresId=genres.id")
              .arg(table("materials"), table("userownmaterials"), table("materialtypes"), table("manufacturers"),
                   table("genres")) },
        { QStringLiteral("viewmaterialpersons"),
          QStringLiteral("SELECT mats.*, matper.materialPersonsId, persons.name, persons.givenName  FROM viewmaterials mats  "
                         "LEFT JOIN %1 matper ON mats.id=matper.materialsId  LEFT JOIN %2 persons ON "
                         "matper.materialPersonsId=persons.id  WHERE matper.materialsId<>0")
              .arg(table("materialhaspersons"), table("materialpersons")) },
        { QStringLiteral("viewprojectmaterials"),
          QStringLiteral("SELECT proj.id AS rowId, proj.projectsId, proj.comment, mats.*  FROM %1 proj  LEFT JOIN %2 mats "
                         "ON proj.materialsId=mats.id")
              .arg(table("projectscollection"), table("materials")) },
        { QStringLiteral("viewgiftmaterials"),
          QStringLiteral("SELECT mats.*, gifts.donerId, gifts.presenteeId, gifts.finished  FROM viewmaterials mats  "
                         "LEFT JOIN %1 gifts ON gifts.materialsId=mats.id AND mats.usersId=gifts.donerId")
              .arg(table("gifts")) },
        { QStringLiteral("viewmaterialskeywords"),
          QStringLiteral("SELECT mats.id, mats.materialsId, mats.keywordsId, keywords.keyword  FROM %1 mats  LEFT JOIN %2 "
                         "keywords ON mats.keywordsId=keywords.id")
              .arg(table("materialhaskeywords"), table("keywords")) },
    };
}

inline QString prefixed(const QString& name)
{
    // "keywords" becomes "sorvanite_keywords", the same prefix that ProjectsModel puts before its
    // table names.
    return QStringLiteral("sorvanite_") + name;
}

// Links the four built validator plug-ins into the tree's validator folder.
inline bool addValidators(SorvTest::RuntimeTree& tree)
{
    for (const char* kind : { "ean", "isbn", "issn", "upc" }) {
        // For "ean" the file name is libeancheck.so. These files must have been built already.
        const QString file = SorvTest::runtimePath("/plugins/minvalidator/lib%1check.so").arg(QLatin1String(kind));
        // An empty answer counts as failure and ends the loop, while links made for earlier kinds
        // stay in the tree.
        if (tree.addPlugin(file, QStringLiteral("plugins/minvalidator"), SorvTest::RuntimeTree::Symlink).isEmpty())
            return false;
    }
    return true;
}

}

#endif
