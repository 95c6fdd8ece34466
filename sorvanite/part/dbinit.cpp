/*
 * Declares the database schema at version 17 and holds the steps that bring older databases up to
 * it. scheme() describes the tables, their initial rows and the views, and registers each update
 * routine under the version it leads to. A routine is given the declared tables, works on the
 * connection from VSqlDatabase::database() and returns false when it cannot finish. Up to step 10
 * the routines use table names without prefix; step 11 renames the tables, and the later routines
 * take the prefixed names from the declaration. Several routines look for work already done, so
 * that a run that stopped half-way can be repeated.
 */
#include "part/dbinit.h"

#include "min/minvalidator.h"
#include <vsqldatabase.h>
#include <vsqlfield.h>
#include <vsqltable.h>
#include <vtransactionscope.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// The last argument of appendField() asks for a unique key. This helper passes false, so a column
// that needs such a key, like the name in mintypes, has to be appended directly.
VSqlField* stringField(VSqlTable* table, const QString& name, int length, bool notNull)
{
    VSqlField* f = table->appendField(name, VSqlField::String, notNull, false);
    f->setLength(length);
    return f;
}

// Serves whole numbers and prices alike, since the type comes from the caller. The field is
// returned so that the caller can still set a default or make it a foreign key.
VSqlField* unsignedField(VSqlTable* table, const QString& name, VSqlField::Type type, bool notNull)
{
    VSqlField* f = table->appendField(name, type, notNull, false);
    f->setIsUnsigned(true);
    return f;
}

// Refers to the id column of the target. Without a local name the table picks one from the
// target's name, as in materialtypesId, which the views and routines rely on. Two keys to the same
// target need at least one explicit name. Restrict makes the server refuse to delete a row, or
// change its id, while another row refers to it.
VSqlField* foreignKey(VSqlTable* table, VSqlTable* target, const QString& local = QString())
{
    return table->addForeignKey(target, local, VSqlTable::Restrict, VSqlTable::Restrict, QStringLiteral("id"));
}

QSqlDatabase connection()
{
    return VSqlDatabase::database();
}

// Both texts describe the last statement of the query object, so this has to be called before the
// object runs or prepares another one.
QString errorWithStatement(const QSqlQuery& query)
{
    return query.lastError().text() + QLatin1Char('\n') + query.lastQuery();
}

// Runs one statement; on failure appends the database's error text.
bool execute(QSqlQuery& query, const QString& statement, QString& error)
{
    if (query.exec(statement))
        return true;
    error += query.lastError().text();
    return false;
}

// The wizard shows the lines while the routine still runs.
void inform(VSqlInit* schema, const QString& line)
{
    // The schema may be null; the routine then runs on without reporting its progress.
    if (schema)
        schema->addInformation(line);
    // Handling events here lets the window repaint during a long update. User input is held back,
    // so that a click cannot start another action while the tables are half changed.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// An index line of SHOW CREATE TABLE: index name, first column.
const QRegularExpression& indexLine()
{
    // The pattern is not anchored, so UNIQUE KEY lines match as well. PRIMARY KEY and FOREIGN KEY
    // lines do not, because a bracket and not a quoted name follows the word KEY. For an index
    // name_2 on the columns name and city, the captures are name_2 and name.
    static const QRegularExpression re(QStringLiteral("[\\s]*KEY `([^`]+)` \\(`([^`]+)`"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

}

DBInit::DBInit(QObject* parent, QString user, QString host, QString database, QString driver, QString password)
    : VSqlInit(parent, user, host, database, driver, password)
{
    setObjectName(QStringLiteral("DBinit"));
}

DBInit::~DBInit() = default;

// Builds the description from the top down: a table has to be declared before another one can
// point a foreign key at it, and the views take their table names from the objects made here. A
// change to the schema needs a higher version in setup() and, if existing databases must be
// altered for it, a routine registered at the end.
void DBInit::scheme()
{
    setup(QStringLiteral("sorvanite"), QStringLiteral("Sorvanite"), 17);

    // Holds the field just appended whenever an index or a default is still to be set on it.
    VSqlField* f;

    VSqlTable* users = addTable(QStringLiteral("users"), true, true);
    f = stringField(users, QStringLiteral("name"), 45, true);
    users->addIndex(f, 0, Qt::AscendingOrder);
    stringField(users, QStringLiteral("givenName"), 45, false);
    f = stringField(users, QStringLiteral("userName"), 45, true);
    users->addIndex(f, 0, Qt::AscendingOrder);
    stringField(users, QStringLiteral("email"), 120, false);

    VSqlTable* materialTypes = addTable(QStringLiteral("materialtypes"), true, true);
    f = stringField(materialTypes, QStringLiteral("name"), 45, true);
    materialTypes->addIndex(f, 20, Qt::AscendingOrder);

    VSqlTable* manufacturers = addTable(QStringLiteral("manufacturers"), true, true);
    f = stringField(manufacturers, QStringLiteral("name"), 120, true);
    manufacturers->addIndex(f, 20, Qt::AscendingOrder);
    stringField(manufacturers, QStringLiteral("street"), 50, false);
    stringField(manufacturers, QStringLiteral("number"), 50, false);
    stringField(manufacturers, QStringLiteral("city"), 50, false);
    // Text: postal codes keep their leading zeros, and some hold letters.
    stringField(manufacturers, QStringLiteral("postalCode"), 20, false);
    unsignedField(manufacturers, QStringLiteral("postOfficeBox"), VSqlField::Integer, false);
    stringField(manufacturers, QStringLiteral("country"), 50, false);
    stringField(manufacturers, QStringLiteral("website"), 120, false);
    stringField(manufacturers, QStringLiteral("email"), 120, false);
    stringField(manufacturers, QStringLiteral("phone"), 50, false);
    stringField(manufacturers, QStringLiteral("fax"), 50, false);

    VSqlTable* currencies = addTable(QStringLiteral("currencies"), true, true);
    stringField(currencies, QStringLiteral("name"), 120, true);
    f = stringField(currencies, QStringLiteral("shortName"), 5, true);
    currencies->addIndex(f, 0, Qt::AscendingOrder);
    unsignedField(currencies, QStringLiteral("toReferenceCurrency"), VSqlField::Float, false);
    currencies->appendField(QStringLiteral("isReference"), VSqlField::Boolean, false, false);
    // The program refers to these rows by their ids (a medium's currency 1,
    // the loan states 1 to 6), so the ids are declared with them.
    currencies->appendValues({ QStringLiteral("1"), QStringLiteral("Euro"), QStringLiteral("EUR"), QStringLiteral("1"),
                               QStringLiteral("1") });

    VSqlTable* genres = addTable(QStringLiteral("genres"), true, true);
    f = stringField(genres, QStringLiteral("name"), 50, true);
    genres->addIndex(f, 10, Qt::AscendingOrder);
    stringField(genres, QStringLiteral("description"), 500, false);

    VSqlTable* materials = addTable(QStringLiteral("materials"), true, true);
    foreignKey(materials, materialTypes);
    foreignKey(materials, manufacturers);
    // A plain column that may be null, not a foreign key, so the server does not check that the
    // genre exists. For an unknown id the LEFT JOIN in viewmaterials gives a null genresName.
    unsignedField(materials, QStringLiteral("genresId"), VSqlField::Integer, false);
    f = stringField(materials, QStringLiteral("title"), 120, true);
    materials->addIndex(f, 20, Qt::AscendingOrder);
    unsignedField(materials, QStringLiteral("listPrice"), VSqlField::Float, false);
    // Named after its purpose and not only after the target, as is boughtPriceCurrenciesId in
    // userownmaterials, so that the two currencies stay distinct where viewmaterials shows them
    // side by side.
    foreignKey(materials, currencies, QStringLiteral("listPriceCurrenciesId"));
    materials->appendField(QStringLiteral("description"), VSqlField::LongText, false, false);
    materials->appendField(QStringLiteral("image"), VSqlField::Blob, false, false);

    VSqlTable* userOwnMaterials = addTable(QStringLiteral("userownmaterials"), true, true);
    foreignKey(userOwnMaterials, materials);
    foreignKey(userOwnMaterials, users);
    f = unsignedField(userOwnMaterials, QStringLiteral("boughtPrice"), VSqlField::Float, true);
    // The column must not be null, so the default lets an INSERT leave the price out. The same
    // holds for the three flags below.
    f->setDefaultValue(0);
    foreignKey(userOwnMaterials, currencies, QStringLiteral("boughtPriceCurrenciesId"));
    unsignedField(userOwnMaterials, QStringLiteral("evaluation"), VSqlField::Integer, false);
    f = userOwnMaterials->appendField(QStringLiteral("wish"), VSqlField::Boolean, true, false);
    f->setDefaultValue(0);
    f = userOwnMaterials->appendField(QStringLiteral("giftOnly"), VSqlField::Boolean, true, false);
    f->setDefaultValue(0);
    f = userOwnMaterials->appendField(QStringLiteral("literatureOnly"), VSqlField::Boolean, true, false);
    f->setDefaultValue(0);

    VSqlTable* minTypes = addTable(QStringLiteral("mintypes"), true, true);
    // Types are found by their name: two of one name, as the server compares
    // names, would make every look-up ambiguous. The key holds also against
    // a second user whose check could not yet see the first one's new row.
    f = minTypes->appendField(QStringLiteral("name"), VSqlField::String, true, true);
    f->setLength(200);
    minTypes->addIndex(f, 5, Qt::AscendingOrder);
    minTypes->appendField(QStringLiteral("description"), VSqlField::LongText, false, false);
    {
        // Loads the validator plug-ins; only their types and descriptions are needed.
        MINValidator* validator = new MINValidator(this);
        // Unlike the currency and the loan states, these rows declare no id. Code that needs one
        // has to look the type up by its name, as updateFrom6To7 does for EAN.
        for (const QString& type : validator->supportedTypes())
            minTypes->appendValues({ QString(), type, validator->descriptionToType(type) });
        // Its parent would keep the validator alive as long as this object; it is not needed once
        // the types and descriptions are taken over.
        delete validator;
    }

    VSqlTable* materialHasMins = addTable(QStringLiteral("materialhasmins"), true, true);
    foreignKey(materialHasMins, materials);
    foreignKey(materialHasMins, minTypes);
    f = stringField(materialHasMins, QStringLiteral("min"), 20, true);
    materialHasMins->addIndex(f, 13, Qt::AscendingOrder);

    VSqlTable* manufacturersMins = addTable(QStringLiteral("manufacturersmins"), true, true);
    // The column is appended by hand and then turned into a key by the overload that takes a
    // field. That way it can be declared as not null, a choice foreignKey() does not offer.
    f = unsignedField(manufacturersMins, QStringLiteral("manufacturersId"), VSqlField::Integer, true);
    manufacturersMins->addForeignKey(f, manufacturers, VSqlTable::Restrict, VSqlTable::Restrict);
    foreignKey(manufacturersMins, minTypes);
    stringField(manufacturersMins, QStringLiteral("characteristic"), 10, true);

    VSqlTable* loanStati = addTable(QStringLiteral("loanstati"), true, true);
    stringField(loanStati, QStringLiteral("name"), 50, true);
    // updateFrom7To8 relies on these rows: it expects exactly six, listed by ascending id from 1
    // without a gap. Whoever adds, removes or reorders a state has to adapt that routine too.
    loanStati->appendValues({ QStringLiteral("1"), QStringLiteral("Loan Requested") });
    loanStati->appendValues({ QStringLiteral("2"), QStringLiteral("Loan Denied") });
    loanStati->appendValues({ QStringLiteral("3"), QStringLiteral("Loaned") });
    loanStati->appendValues({ QStringLiteral("4"), QStringLiteral("Return Requested") });
    loanStati->appendValues({ QStringLiteral("5"), QStringLiteral("Returned") });
    loanStati->appendValues({ QStringLiteral("6"), QStringLiteral("Request Canceled") });

    VSqlTable* loanedMaterials = addTable(QStringLiteral("loanedmaterials"), true, true);
    foreignKey(loanedMaterials, materials);
    // Owner and recipient are both users, so each key gets a name of its own; the name derived
    // from the target would be the same for both.
    foreignKey(loanedMaterials, users, QStringLiteral("ownerId"));
    foreignKey(loanedMaterials, users, QStringLiteral("recipientId"));
    foreignKey(loanedMaterials, loanStati, QStringLiteral("status"));
    f = loanedMaterials->appendField(QStringLiteral("loanedUntil"), VSqlField::DateTime, true, false);
    f->setDefaultValue(0);
    f = loanedMaterials->appendField(QStringLiteral("lastChange"), VSqlField::DateTime, true, false);
    // The clause after the default belongs to the column definition: the server fills in the time
    // when the row is inserted and renews it when another column of the row changes its value.
    f->setDefaultValue(QStringLiteral("CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP"));

    VSqlTable* materialPersons = addTable(QStringLiteral("materialpersons"), true, true);
    f = stringField(materialPersons, QStringLiteral("name"), 120, true);
    materialPersons->addIndex(f, 20, Qt::AscendingOrder);
    stringField(materialPersons, QStringLiteral("givenName"), 120, false);

    VSqlTable* materialPersonsRoles = addTable(QStringLiteral("materialpersonsroles"), true, true);
    f = stringField(materialPersonsRoles, QStringLiteral("name"), 50, true);
    materialPersonsRoles->addIndex(f, 10, Qt::AscendingOrder);
    stringField(materialPersonsRoles, QStringLiteral("description"), 500, false);

    VSqlTable* materialHasPersons = addTable(QStringLiteral("materialhaspersons"), true, true);
    foreignKey(materialHasPersons, materials);
    foreignKey(materialHasPersons, materialPersons, QStringLiteral("materialPersonsId"));
    foreignKey(materialHasPersons, materialPersonsRoles, QStringLiteral("materialPersonsRolesId"));

    VSqlTable* materialHasMaterials = addTable(QStringLiteral("materialhasmaterials"), true, true);
    // Links one medium to another. The first key keeps the derived name materialsId, the second
    // needs its own because it points to the same table.
    foreignKey(materialHasMaterials, materials);
    foreignKey(materialHasMaterials, materials, QStringLiteral("hasMaterialsId"));

    VSqlTable* projects = addTable(QStringLiteral("projects"), true, true);
    stringField(projects, QStringLiteral("name"), 120, true);
    foreignKey(projects, users);
    foreignKey(projects, materials, QStringLiteral("resultId"));
    stringField(projects, QStringLiteral("description"), 500, true);

    VSqlTable* projectsCollection = addTable(QStringLiteral("projectscollection"), true, true);
    foreignKey(projectsCollection, projects);
    foreignKey(projectsCollection, materials);
    stringField(projectsCollection, QStringLiteral("comment"), 500, true);

    VSqlTable* gifts = addTable(QStringLiteral("gifts"), true, true);
    foreignKey(gifts, materials);
    foreignKey(gifts, users, QStringLiteral("donerId"));
    foreignKey(gifts, users, QStringLiteral("presenteeId"));
    f = gifts->appendField(QStringLiteral("finished"), VSqlField::DateTime, true, false);
    f->setDefaultValue(0);

    VSqlTable* keywords = addTable(QStringLiteral("keywords"), true, true);
    f = stringField(keywords, QStringLiteral("keyword"), 100, true);
    keywords->addIndex(f, 10, Qt::AscendingOrder);

    VSqlTable* materialHasKeywords = addTable(QStringLiteral("materialhaskeywords"), true, true);
    foreignKey(materialHasKeywords, materials);
    foreignKey(materialHasKeywords, keywords);

    VSqlTable* materialHasFiles = addTable(QStringLiteral("materialhasfiles"), true, true);
    foreignKey(materialHasFiles, materials);
    f = materialHasFiles->appendField(QStringLiteral("file"), VSqlField::LongText, true, false);
    materialHasFiles->addIndex(f, 20, Qt::AscendingOrder);

    // Joins each medium with the names of its type, manufacturer and genre and with the data of
    // its owners. The LEFT JOINs keep media that lack any of these. A medium with two rows in
    // userownmaterials appears twice, one that nobody owns appears once with null in the user
    // columns, so id alone does not identify a row. Two of the views below select from this one.
    addView(QStringLiteral("viewmaterials"),
            QStringLiteral("SELECT  mats.id,  mats.materialtypesId, mattypes.name AS materialtypesName,  "
                           "mats.manufacturersId, manu.name AS manufacturersName,  "
                           "mats.genresId, genres.name AS genresName,  mats.title,  "
                           "mats.listPrice, mats.listPriceCurrenciesId,  mats.description, mats.image,  "
                           "user.usersId, user.boughtPrice, user.boughtPriceCurrenciesId,  "
                           "user.evaluation, user.wish, user.giftOnly, user.literatureOnly FROM ")
                + materials->name() + QStringLiteral(" mats LEFT JOIN ")
                + userOwnMaterials->name() + QStringLiteral(" user ON mats.id=user.materialsId LEFT JOIN ")
                + materialTypes->name() + QStringLiteral(" mattypes ON mats.materialtypesId=mattypes.id LEFT JOIN ")
                + manufacturers->name() + QStringLiteral(" manu ON mats.manufacturersId=manu.id LEFT JOIN ")
                + genres->name() + QStringLiteral(" genres ON mats.genresId=genres.id"),
            false);
    // Gives one row for each person of a medium. The condition at the end drops media without
    // persons: their joined materialsId is null, and null<>0 is not true. Since viewmaterials
    // already repeats a medium for each owner, two owners and three persons make six rows.
    addView(QStringLiteral("viewmaterialpersons"),
            QStringLiteral("SELECT mats.*, matper.materialPersonsId, persons.name, persons.givenName  "
                           "FROM viewmaterials mats  LEFT JOIN ")
                + materialHasPersons->name() + QStringLiteral(" matper ON mats.id=matper.materialsId  LEFT JOIN ")
                + materialPersons->name()
                + QStringLiteral(" persons ON matper.materialPersonsId=persons.id  WHERE matper.materialsId<>0"),
            false);
    // The id of the collection row is renamed to rowId because mats.* brings an id too, and a view
    // cannot have two columns of one name. It reads the materials table and not viewmaterials, so
    // an entry is not repeated for each owner.
    addView(QStringLiteral("viewprojectmaterials"),
            QStringLiteral("SELECT proj.id AS rowId, proj.projectsId, proj.comment, mats.*  FROM ")
                + projectsCollection->name() + QStringLiteral(" proj  LEFT JOIN ")
                + materials->name() + QStringLiteral(" mats ON proj.materialsId=mats.id"),
            false);
    // A gift is matched only to the row of the owner who gives it. The rows of other owners, and
    // media without a gift, stay in the view with null in the gift columns.
    addView(QStringLiteral("viewgiftmaterials"),
            QStringLiteral("SELECT mats.*, gifts.donerId, gifts.presenteeId, gifts.finished  "
                           "FROM viewmaterials mats  LEFT JOIN ")
                + gifts->name()
                + QStringLiteral(" gifts ON gifts.materialsId=mats.id AND mats.usersId=gifts.donerId"),
            false);
    // Here id is the id of the link between medium and keyword; the medium itself is in
    // materialsId. A medium with three keywords has three rows.
    addView(QStringLiteral("viewmaterialskeywords"),
            QStringLiteral("SELECT mats.id, mats.materialsId, mats.keywordsId, keywords.keyword  FROM ")
                + materialHasKeywords->name() + QStringLiteral(" mats  LEFT JOIN ")
                + keywords->name() + QStringLiteral(" keywords ON mats.keywordsId=keywords.id"),
            false);

    // The number is the version that a routine leads to, so 4 belongs to updateFrom3To4. Versions
    // 5, 9, 12 to 14 and 16 have no routine here.
    addUpdateRoutine(4, &DBInit::updateFrom3To4);
    addUpdateRoutine(6, &DBInit::updateFrom5To6);
    addUpdateRoutine(7, &DBInit::updateFrom6To7);
    addUpdateRoutine(8, &DBInit::updateFrom7To8);
    addUpdateRoutine(10, &DBInit::updateFrom9To10);
    addUpdateRoutine(11, &DBInit::updateFrom10To11);
    // The third argument names the grants for the statements the routine runs. A routine that
    // starts to use another kind of statement needs a wider set here, as does the next one.
    addUpdateRoutine(15, &DBInit::updateFrom14To15, VSqlGrants::Select | VSqlGrants::Update | VSqlGrants::Alter);
    addUpdateRoutine(17, &DBInit::updateFrom16To17, VSqlGrants::Select | VSqlGrants::Update | VSqlGrants::Alter);
}

// Removes a table that scheme() does not declare. IF EXISTS lets the step succeed when the table
// is already gone.
bool DBInit::updateFrom3To4(VSqlInit* schema, QList<VSqlTable*> tables, QString& error)
{
    Q_UNUSED(schema)
    Q_UNUSED(tables)
    QSqlQuery query(connection());
    return execute(query, QStringLiteral("DROP TABLE IF EXISTS userhasmaterials"), error);
}

// Sets the flags of the stored rows first and the column defaults afterwards. Both are needed,
// since a default applies only to rows inserted later. A wish of 1 stays, while a 2 becomes 0;
// giftOnly and literatureOnly are cleared in each row.
bool DBInit::updateFrom5To6(VSqlInit* schema, QList<VSqlTable*> tables, QString& error)
{
    Q_UNUSED(schema)
    Q_UNUSED(tables)
    static const char* const statements[] = {
        "UPDATE userownmaterials SET giftOnly=0, literatureOnly=0",
        "UPDATE userownmaterials SET wish=0 WHERE wish<>1",
        "ALTER TABLE userownmaterials ALTER wish SET DEFAULT 0",
        "ALTER TABLE userownmaterials ALTER giftOnly SET DEFAULT 0",
        "ALTER TABLE userownmaterials ALTER literatureOnly SET DEFAULT 0",
    };
    QSqlQuery query(connection());
    // Stops at the first failure. Each statement sets fixed values, so running the whole list
    // again leads to the same result.
    for (const char* statement : statements) {
        if (!execute(query, QLatin1String(statement), error))
            return false;
    }
    return true;
}

// Moves the EAN of each medium from a column of materials to rows of materialhasmins, where a
// medium can have several numbers of different types. The order protects the data: first the EAN
// type and its id are made sure of, then the values are copied one by one, and only after the last
// one is stored does the column go.
bool DBInit::updateFrom6To7(VSqlInit* schema, QList<VSqlTable*> tables, QString& error)
{
    Q_UNUSED(schema)
    Q_UNUSED(tables)
    QSqlDatabase db = connection();
    QSqlQuery query(db);

    if (!query.exec(QStringLiteral("ALTER TABLE projectscollection CHANGE COLUMN comment comment varchar(500) NULL"))) {
        error += errorWithStatement(query);
        return false;
    }

    {
        MINValidator* validator = new MINValidator(nullptr);
        // The answer is kept in a variable so that the validator can be deleted before the routine
        // returns, whichever way it goes. The error text still needs the validator and is
        // therefore built before that.
        const bool supported = validator->isSupported(QStringLiteral("EAN"));
        if (!supported)
            error += tr("Could not find EAN-Validator!\nLoaded Validators: %1")
                         .arg(validator->supportedTypes().join(QStringLiteral(", ")));
        delete validator;
        if (!supported)
            return false;
    }

    query.prepare(QStringLiteral("SELECT id FROM mintypes WHERE name=:name"));
    query.bindValue(QStringLiteral(":name"), QStringLiteral("EAN"));
    query.exec();
    // Exactly one row is accepted: without one there is no id to store, and with two it would be
    // open which of them the numbers belong to.
    if (!query.next() || query.size() != 1)
        return false;
    const unsigned int eanId = query.value(QStringLiteral("id")).toUInt();
    // toUInt() gives 0 for null or for a value that is no number, so 0 stands for an id that could
    // not be read.
    if (eanId == 0) {
        error += tr("Could not find id of MIN EAN\n%1\n%2").arg(query.lastError().text(), query.lastQuery());
        return false;
    }

    // A run that went through to the end left no column to move. Read by a
    // statement whose failure is told: the driver's own look-up answers "no
    // column" when it fails, and the values would then never be moved.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() "
                                   "AND TABLE_NAME='materials' AND COLUMN_NAME='ean'"))
        || !query.next()) {
        error += errorWithStatement(query);
        return false;
    }
    // The column is dropped by the last statement of this routine, so its absence shows that all
    // values were moved before.
    if (query.value(0).toInt() == 0)
        return true;

    // Without the stored values in hand, dropping the column would lose them.
    if (!query.exec(QStringLiteral("SELECT id, ean FROM materials WHERE ean IS NOT NULL AND ean<>''"))) {
        error += errorWithStatement(query);
        return false;
    }

    // The loop below walks through the result of query, and running another statement on that
    // object would discard the rows still to come. The look-up and the insert therefore have
    // objects of their own.
    QSqlQuery insert(db);
    QSqlQuery present(db);
    while (query.next()) {
        const unsigned int materialsId = query.value(QStringLiteral("id")).toUInt();
        const QString min = query.value(QStringLiteral("ean")).toString();

        // A run that stopped half-way moved some values already; a re-run must
        // not give those media their EAN twice.
        present.prepare(QStringLiteral("SELECT COUNT(*) FROM materialhasmins "
                                       "WHERE materialsId=:materialsId AND mintypesId=:mintypesId AND min=:min"));
        present.bindValue(QStringLiteral(":materialsId"), materialsId);
        present.bindValue(QStringLiteral(":mintypesId"), eanId);
        present.bindValue(QStringLiteral(":min"), min);
        if (!present.exec() || !present.next()) {
            error += tr("Could not move EAN's to new table!\n%1\n%2")
                         .arg(present.lastError().text(), present.lastQuery());
            return false;
        }
        // If the first run stored the number of medium 7 and failed at medium 8, the second run
        // counts 1 for medium 7 and passes on, then counts 0 for medium 8 and inserts it.
        if (present.value(0).toLongLong() > 0)
            continue;

        insert.prepare(QStringLiteral("INSERT INTO materialhasmins (materialsId, mintypesId, min) "
                                      "VALUES(:materialsId, :mintypesId, :min)"));
        insert.bindValue(QStringLiteral(":materialsId"), materialsId);
        insert.bindValue(QStringLiteral(":mintypesId"), eanId);
        insert.bindValue(QStringLiteral(":min"), min);
        if (!insert.exec()) {
            error += tr("Could not move EAN's to new table!\n%1\n%2")
                         .arg(insert.lastError().text(), insert.lastQuery());
            return false;
        }
    }

    // Reached only when each value read above has its row in materialhasmins, since each failure
    // in the loop returns before this point.
    return execute(query, QStringLiteral("ALTER TABLE materials DROP COLUMN ean"), error);
}

// Reduces loanstati to id and name and gives its rows the names declared in scheme(). The SQL uses
// the name without prefix, which the table keeps until updateFrom10To11; the declared table is
// found under its prefixed name. DROP COLUMN IF EXISTS, which MariaDB understands, lets a repeated
// run pass over columns already gone.
bool DBInit::updateFrom7To8(VSqlInit* schema, QList<VSqlTable*> tables, QString& error)
{
    Q_UNUSED(schema)
    QSqlQuery query(connection());
    if (!execute(query, QStringLiteral("ALTER TABLE loanstati DROP COLUMN IF EXISTS action"), error))
        return false;
    if (!execute(query, QStringLiteral("ALTER TABLE loanstati DROP COLUMN IF EXISTS description"), error))
        return false;

    const VSqlTable* loanStati = nullptr;
    for (const VSqlTable* table : qAsConst(tables)) {
        if (table && table->name() == QLatin1String("sorvanite_loanstati")) {
            loanStati = table;
            break;
        }
    }
    if (!loanStati)
        return false;

    // The rows as scheme() declares them, each with the id first and the name second.
    const QList<QStringList> rows = loanStati->values();
    const int count = rows.size();
    query.prepare(QStringLiteral("DELETE FROM loanstati WHERE id > :id"));
    // With the six declared states, the rows from id 7 upwards are deleted.
    query.bindValue(QStringLiteral(":id"), count);
    if (!query.exec()) {
        error += errorWithStatement(query);
        return false;
    }
    if (count != 6)
        return false;

    // Ids start at 1 and list positions at 0, so id 3 takes its name from rows.at(2), which is
    // "Loaned". This holds only while the rows are declared in the order of their ids.
    for (int i = 1; i <= count; ++i) {
        query.prepare(QStringLiteral("UPDATE loanstati SET name=:name WHERE id=:id"));
        query.bindValue(QStringLiteral(":name"), rows.at(i - 1).value(1));
        query.bindValue(QStringLiteral(":id"), i);
        if (!query.exec()) {
            error += errorWithStatement(query);
            return false;
        }
    }
    return true;
}

// Drops a column that scheme() does not declare; a second run finds it gone and still succeeds.
bool DBInit::updateFrom9To10(VSqlInit* schema, QList<VSqlTable*> tables, QString& error)
{
    Q_UNUSED(schema)
    Q_UNUSED(tables)
    QSqlQuery query(connection());
    return execute(query, QStringLiteral("ALTER TABLE materialtypes DROP COLUMN IF EXISTS description"), error);
}

// Works in two passes. The first goes through the tables found in the database and removes indexes
// that cover the same column twice. The second goes through the declared tables: where one exists
// under its old name without prefix, it takes the place of the new table, and its foreign keys are
// then brought in line with the declaration. Keys that are not declared are dropped, missing ones
// are added with the index they need.
bool DBInit::updateFrom10To11(VSqlInit* schema, QList<VSqlTable*> tables, QString& error)
{
    VSqlDatabase db(connection());
    QSqlQuery query(db);
    const QRegularExpression& key = indexLine();

    // Older versions created an index of their own beside the one of a key.
    inform(schema, QLatin1Char(' ') + tr("Cleaning up doubled indexes"));
    const QStringList existing = db.tables(QSql::Tables);
    // A database that is being updated has tables, so an empty list is taken as a failed look-up.
    if (existing.isEmpty()) {
        error += tr("Could not fetch list of existing tables.");
        return false;
    }

    static const QRegularExpression endsInDigit(QStringLiteral("[0-9]+$"));
    for (const QString& table : existing) {
        if (!query.exec(QStringLiteral("SHOW CREATE TABLE %1").arg(table)) || !query.next()) {
            error += tr("Could not get create table statement of table %1").arg(table);
            return false;
        }
        // The definition is copied into a string because the same query object runs the DROP INDEX
        // statements further down.
        const QString create = query.value(QStringLiteral("Create Table")).toString();

        // Column -> its index names, the last one in the definition first.
        QMap<QString, QStringList> indexes;
        int entries = 0;
        int offset = 0;
        QRegularExpressionMatch match = key.match(create, offset);
        while (match.hasMatch()) {
            indexes[match.captured(2)].prepend(match.captured(1));
            ++entries;
            // The next search starts behind the last match, so each index line is counted once.
            offset = match.capturedStart() + match.capturedLength();
            match = key.match(create, offset);
        }

        int dropped = 0;
        for (auto it = indexes.constBegin(); it != indexes.constEnd(); ++it) {
            const QStringList& names = it.value();
            if (names.size() < 2)
                continue;
            QString retained;
            for (const QString& name : names) {
                // The names are in reverse order, so with two indexes that start with fk_ the one
                // defined last is retained.
                if (name.startsWith(QLatin1String("fk_"))) {
                    retained = name;
                    break;
                }
            }
            QStringList drop;
            for (const QString& name : names) {
                // If an fk_ index is retained, the other ones of that column go. Without one, only
                // names that end in a digit go: of name and name_2, name stays. Two names without
                // a digit at the end both stay.
                if (retained.isEmpty() ? endsInDigit.match(name).hasMatch() : name != retained)
                    drop.append(name);
            }
            for (const QString& name : qAsConst(drop)) {
                if (!query.exec(QStringLiteral("DROP INDEX %1 ON %2").arg(name, table))) {
                    error += tr("Could not remove doubled index %1 from %2").arg(name, table);
                    return false;
                }
                ++dropped;
            }
        }
        // A table with 5 index entries of which 2 were dropped is reported as "Old: 5, New: 3".
        inform(schema, QStringLiteral("   ")
                   + tr("Processed %1 (Old: %2, New: %3)")
                         .arg(table, QString::number(entries), QString::number(entries - dropped)));
    }

    inform(schema, QLatin1Char(' ') + tr("Rename old tables"));
    const QStringList oldTables = db.tables(QSql::Tables);
    // Needed further down, where it replaces the placeholder %db% in the declared foreign keys.
    const QString databaseName = schema ? schema->databaseName() : db.databaseName();
    static const QRegularExpression symbolOf(QStringLiteral("CONSTRAINT `([\\w]+)` FOREIGN KEY"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression clauseParts(
        QStringLiteral("CONSTRAINT[\\s]+`([^`]+)`[\\s]+FOREIGN[\\s]+KEY[\\s]+\\(`([^`]+)`\\)[\\s]+REFERENCES"),
        QRegularExpression::UseUnicodePropertiesOption);
    // This setting belongs to the connection and outlasts the routine. Each path that switches the
    // checks off, the failing ones included, has to switch them on again, or later statements on
    // this connection would run without them.
    const QString checksOff = QStringLiteral("SET foreign_key_checks = 0");
    const QString checksOn = QStringLiteral("SET foreign_key_checks = 1");

    for (const VSqlTable* table : qAsConst(tables)) {
        const QString newName = table->name();
        // This name has no underscore, so the old name worked out below would equal the new one.
        // The table would be found under its "old" name and then dropped with its contents.
        if (newName == QLatin1String("dbmoduleversions"))
            continue;
        query.exec(checksOff);
        // Cuts off everything up to the first underscore: sorvanite_users becomes users. Further
        // underscores would stay part of the name.
        const QString oldName = newName.mid(newName.indexOf(QLatin1Char('_')) + 1);
        // Without a table of the old name there is nothing to take over, and the table created
        // under the new name stays as it is.
        if (!oldTables.contains(oldName, Qt::CaseSensitive)) {
            query.exec(checksOn);
            inform(schema, QStringLiteral("   ") + tr("Skipped new table %1").arg(newName));
            continue;
        }
        // The new table has to make room first, because a rename fails if the target name is
        // taken. With the checks on, the server would refuse the drop while another table refers
        // to this one.
        if (!query.exec(QStringLiteral("DROP TABLE %1").arg(newName))) {
            error += tr("Could not drop new empty table %1").arg(newName);
            query.exec(checksOn);
            return false;
        }
        if (!query.exec(QStringLiteral("RENAME TABLE %1 TO %2").arg(oldName, newName))) {
            error += tr("Could not rename the old table %1 to %2\n%3").arg(oldName, newName, query.lastError().text());
            query.exec(checksOn);
            return false;
        }
        query.exec(checksOn);

        // Read after the rename, so that the definition is the one the table has under its new
        // name.
        if (!query.exec(QStringLiteral("SHOW CREATE TABLE %1").arg(newName)) || !query.next()) {
            error += errorWithStatement(query);
            return false;
        }
        QStringList present;
        QMap<QString, QString> presentIndexes;
        const QStringList lines = query.value(QStringLiteral("Create Table")).toString()
                                      .split(QLatin1Char('\n'), Qt::KeepEmptyParts);
        for (const QString& line : lines) {
            if (line.contains(QLatin1String("CONSTRAINT"))) {
                QString constraint = line.trimmed();
                // Within the definition all lines but the last end in a comma. It is removed
                // because the constraints are compared with the declared ones as whole texts
                // below.
                if (constraint.endsWith(QLatin1Char(',')))
                    constraint.chop(1);
                if (!constraint.isEmpty())
                    present.append(constraint);
                continue;
            }
            const QRegularExpressionMatch match = key.match(line);
            // Maps a column to an index that begins with it. Only the presence of the column
            // matters later, when a foreign key needs an index.
            if (match.hasMatch())
                presentIndexes.insert(match.captured(2), match.captured(1));
        }

        QStringList declared;
        // Brings the declared keys into the form in which the server prints them: one clause per
        // entry, trimmed, with the real database name. A difference in spelling alone would make a
        // key count as missing and be dropped and added anew. A table without foreign keys yields
        // no entries.
        for (QString clause : table->sqlConstraintsString(0).split(QStringLiteral(",\n"), Qt::KeepEmptyParts)) {
            clause = clause.trimmed();
            clause.replace(QLatin1String("%db%"), databaseName);
            if (!clause.isEmpty())
                declared.append(clause);
        }

        // Dropping comes before adding: a key whose clause has changed may keep its symbol, and
        // the server does not accept a second constraint of the same name.
        for (const QString& constraint : qAsConst(present)) {
            if (declared.contains(constraint, Qt::CaseSensitive))
                continue;
            const QRegularExpressionMatch match = symbolOf.match(constraint);
            if (!match.hasMatch() || match.captured(1).isEmpty()) {
                error += tr("Could not find foreign key symbol to drop it from database\n%1").arg(constraint);
                return false;
            }
            if (!query.exec(QStringLiteral("ALTER TABLE %1 DROP FOREIGN KEY %2").arg(newName, match.captured(1)))) {
                error += errorWithStatement(query);
                return false;
            }
        }

        for (const QString& constraint : qAsConst(declared)) {
            if (present.contains(constraint, Qt::CaseSensitive))
                continue;
            QString oneLine = constraint;
            oneLine.remove(QLatin1Char('\n'));
            // Yields the symbol of the key and its column. The column is checked for an index, the
            // symbol names a new index if there is none.
            const QRegularExpressionMatch match = clauseParts.match(oneLine);
            if (!match.hasMatch()) {
                error += tr("Could not analyze missing foreign key to add index at %1").arg(newName);
                return false;
            }
            const QString symbol = match.captured(1);
            const QString column = match.captured(2);
            if (!presentIndexes.contains(column)) {
                // Named like the key, as the server would name it.
                if (!query.exec(QStringLiteral("CREATE INDEX %2 ON %1 (%3)").arg(newName, symbol, column))) {
                    error += tr("Could not create index to add foreignkey at %1.%2\n%3")
                                 .arg(newName, symbol, query.lastError().text());
                    return false;
                }
            }
            // With the checks off, the server adds the key without testing the rows already stored
            // against it.
            query.exec(checksOff);
            if (!query.exec(QStringLiteral("ALTER TABLE %1 ADD %2").arg(newName, constraint))) {
                error += errorWithStatement(query);
                query.exec(checksOn);
                return false;
            }
            query.exec(checksOn);
        }

        inform(schema, QStringLiteral("   ") + tr("Renamed %1 to %2").arg(oldName, newName));
    }
    return true;
}

// Turns the postal code from a number into text. The column definition comes from the table
// declared in scheme(), so it cannot drift away from what a new database gets. The type is changed
// first and the zeros are cleared second, because the comparison is with the text '0': a stored
// 1234 becomes "1234", a stored 0 becomes "0" and then null. The second statement runs only if the
// first one succeeded.
bool DBInit::updateFrom14To15(VSqlInit* schema, QList<VSqlTable*> tables, QString& error)
{
    Q_UNUSED(schema)
    const VSqlTable* manufacturers = nullptr;
    for (const VSqlTable* table : qAsConst(tables)) {
        if (table && table->name() == QLatin1String("sorvanite_manufacturers"))
            manufacturers = table;
    }
    // Without the declared table or field there is no definition to apply, and the routine gives
    // up before it touches the database.
    const VSqlField* postalCode = manufacturers ? manufacturers->field(QStringLiteral("postalCode")) : nullptr;
    if (!postalCode)
        return false;
    QSqlQuery query(connection());
    // The server turns each number into its decimal text. The old form could
    // not leave the field empty and the exchange never sent a 0: it meant none.
    return execute(query,
                   QStringLiteral("ALTER TABLE %1 MODIFY COLUMN %2").arg(manufacturers->name(), postalCode->sqlDefinition()),
                   error)
        && execute(query, QStringLiteral("UPDATE %1 SET postalCode=NULL WHERE postalCode='0'").arg(manufacturers->name()),
                   error);
}

// Adds the unique key on the name of a MIN type. The server refuses such a key while two names are
// equal, so the routine first renames the doubles in one transaction, then changes a row format
// that is too narrow for the key, and adds the key as its last statement. Its name and clause come
// from the declaration in scheme().
bool DBInit::updateFrom16To17(VSqlInit* schema, QList<VSqlTable*> tables, QString& error)
{
    const VSqlTable* minTypes = nullptr;
    for (const VSqlTable* table : qAsConst(tables)) {
        if (table && table->name() == QLatin1String("sorvanite_mintypes"))
            minTypes = table;
    }
    const VSqlField* name = minTypes ? minTypes->field(QStringLiteral("name")) : nullptr;
    if (!name)
        return false;
    VSqlTable::Index unique;
    for (const VSqlTable::Index& index : minTypes->indexes()) {
        // The name also has an ordinary index, so the field alone would not tell the two apart.
        if (index.unique && index.field == name)
            unique = index;
    }
    if (!unique.field)
        return false;
    const QString table = minTypes->name();
    QSqlQuery query(connection());

    // A re-run after the key went in has nothing left to do.
    if (!query.exec(QStringLiteral("SHOW INDEX FROM %1 WHERE Key_name='%2'").arg(table, unique.name))) {
        error += errorWithStatement(query);
        return false;
    }
    if (query.next())
        return true;

    // Types the validators provide keep their names: the next start would
    // otherwise add them once more.
    QStringList provided;
    for (const QStringList& row : minTypes->values())
        provided << row.value(1);

    // Names that are equal as the server compares them ("EAN", "ean",
    // "EAN "): one row of each keeps its name, the others are renamed so
    // that the user sees them and can move their numbers over. No row goes,
    // so every number keeps its type. The groups are read and renamed in one
    // transaction under the set-up's claim, with the rows locked: a second
    // run, or another program's, finds nothing left to rename.
    QSqlDatabase db = connection();
    QStringList lines;
    {
        // The block ends the transaction before the ALTER TABLE statements further down, which the
        // server would commit implicitly. The returns inside it leave without calling commit().
        VTransactionScope scope(db, true);
        if (!scope.active()) {
            error += scope.beginError().text();
            return false;
        }
        // The first statement is run only for its locks; its result is discarded when the second
        // one starts. The second gives the lowest id of each group of equal names: with 3 "ean"
        // and 8 "EAN" in the table it gives 3.
        if (!query.exec(QStringLiteral("SELECT id FROM %1 FOR UPDATE").arg(table))
            || !query.exec(QStringLiteral("SELECT MIN(id) FROM %1 GROUP BY name HAVING COUNT(*) > 1").arg(table))) {
            error += errorWithStatement(query);
            return false;
        }
        QList<unsigned int> groups;
        while (query.next())
            groups << query.value(0).toUInt();
        QSqlQuery rows(db);
        QSqlQuery update(db);
        for (unsigned int first : qAsConst(groups)) {
            // The name is fetched by the server from the id and compared there. A comparison in Qt
            // would follow other rules for case and trailing spaces and could miss members of the
            // group.
            rows.prepare(QStringLiteral("SELECT id, name FROM %1 WHERE name=(SELECT name FROM %1 WHERE id=:id) ORDER BY id")
                             .arg(table));
            rows.bindValue(QStringLiteral(":id"), first);
            if (!rows.exec()) {
                error += errorWithStatement(rows);
                return false;
            }
            // All members are read before the first one is renamed, because rows is used again
            // below to look for a free name.
            QList<QPair<unsigned int, QString>> members;
            int kept = 0;
            while (rows.next()) {
                members << qMakePair(rows.value(0).toUInt(), rows.value(1).toString());
                // At first the row with the lowest id is kept. It gives way to the first one whose
                // exact spelling a validator provides: with 3 "ean", 8 "EAN" and a provided "EAN",
                // row 8 keeps its name and row 3 is renamed.
                if (provided.contains(members.last().second) && !provided.contains(members.at(kept).second))
                    kept = members.size() - 1;
            }
            for (int i = 0; i < members.size(); ++i) {
                if (i == kept)
                    continue;
                const unsigned int id = members.at(i).first;
                const QString old = members.at(i).second;
                QString renamed;
                // Tries "ean (3)" first, then "ean (3-2)", "ean (3-3)" and so on. Each attempt has
                // a new suffix, so the loop runs until a name is free or the query fails.
                for (int attempt = 1; renamed.isEmpty(); ++attempt) {
                    const QString suffix = attempt == 1 ? QStringLiteral(" (%1)").arg(id)
                                                        : QStringLiteral(" (%1-%2)").arg(id).arg(attempt);
                    // The old name is shortened so that the suffix still fits. With the declared
                    // length of 200 and the four characters of " (3)", up to 196 characters of the
                    // old name remain.
                    const QString candidate = old.trimmed().left(name->length() - suffix.size()) + suffix;
                    // The server decides whether the name is free, by the same comparison that the
                    // unique key will use. The query runs in the same transaction as the updates,
                    // so it also sees names given out earlier in this loop.
                    rows.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE name=:name").arg(table));
                    rows.bindValue(QStringLiteral(":name"), candidate);
                    if (!rows.exec() || !rows.next()) {
                        error += errorWithStatement(rows);
                        return false;
                    }
                    if (rows.value(0).toLongLong() == 0)
                        renamed = candidate;
                }
                update.prepare(QStringLiteral("UPDATE %1 SET name=:name WHERE id=:id").arg(table));
                update.bindValue(QStringLiteral(":name"), renamed);
                update.bindValue(QStringLiteral(":id"), id);
                if (!update.exec()) {
                    error += errorWithStatement(update);
                    return false;
                }
                lines << QStringLiteral("   ")
                        + tr("Renamed the MIN type \"%1\" to \"%2\": another type has the same name").arg(old, renamed);
            }
        }
        if (!lines.isEmpty()) {
            // Asked right before the commit: if the claim cannot be confirmed, the routine returns
            // and the new names are not committed.
            if (schema && !schema->confirmClaim(db, error))
                return false;
            // Without renamed rows there is nothing to store, and this point is not reached.
            if (!scope.commit()) {
                error += db.lastError().text();
                return false;
            }
        }
    }
    // Told once they are stored.
    for (const QString& line : qAsConst(lines))
        inform(schema, line);
    // Tables made by servers before MariaDB 10.2 may keep a row format whose
    // keys hold no more than 767 bytes; the whole name takes up to 800.
    if (!query.exec(QStringLiteral("SELECT ROW_FORMAT FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() "
                                   "AND TABLE_NAME='%1'")
                        .arg(table))) {
        error += errorWithStatement(query);
        return false;
    }
    // If the server lists no such table, the text stays empty, matches neither format below, and
    // the row format is left alone.
    const QString format = query.next() ? query.value(0).toString() : QString();
    // The transaction with its row locks is over by now, so the claim is confirmed once more
    // before the table itself is altered.
    if (schema && !schema->confirmClaim(db, error))
        return false;
    // The 800 bytes come from 200 characters of up to four bytes each. Only these two formats are
    // changed, since DYNAMIC takes longer keys; a table in any other format is not rebuilt.
    if ((format.compare(QLatin1String("Compact"), Qt::CaseInsensitive) == 0
         || format.compare(QLatin1String("Redundant"), Qt::CaseInsensitive) == 0)
        && !execute(query, QStringLiteral("ALTER TABLE %1 ROW_FORMAT=DYNAMIC").arg(table), error))
        return false;
    // If another program has stored a double since the commit, the server refuses the key and the
    // routine fails. Running it again then renames that double too.
    return execute(query, QStringLiteral("ALTER TABLE %1 ADD %2").arg(table, minTypes->sqlIndexClause(unique)), error);
}
