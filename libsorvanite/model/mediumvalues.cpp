/*
 * Turns a medium's values into its two database rows and back. Two column tables, each built once
 * on first use, pair a column's name with a function that reads it from MediumValues and one that
 * takes it in. The INSERT, UPDATE and SELECT texts and the bound fields are all generated from
 * these tables, so a column added there reaches every one of them. After a value was taken in,
 * standsFor tells whether binding it again would give back what the row held. A cover keeps its
 * encoded bytes beside the decoded image, so that it too survives that round trip.
 */
#include "model/mediumvalues.h"
#include "model/medium.h"
#include "model/sqlsupport_p.h"

#include <QBuffer>

// QString's own == takes a null and an empty string as equal, so the look-ups also compare isNull:
// null means nothing is waiting to be looked up. The plain names need no such distinction.
bool MediumValues::Keys::operator==(const Keys& other) const
{
    // A type to look up by an empty name is still one to look up.
    return type == other.type && manufacturer == other.manufacturer && genre == other.genre
        && typeLookUp.isNull() == other.typeLookUp.isNull() && typeLookUp == other.typeLookUp
        && typeName == other.typeName && manufacturerName == other.manufacturerName && genreName == other.genreName
        && listCurrencyLookUp.isNull() == other.listCurrencyLookUp.isNull()
        && listCurrencyLookUp == other.listCurrencyLookUp
        && boughtCurrencyLookUp.isNull() == other.boughtCurrencyLookUp.isNull()
        && boughtCurrencyLookUp == other.boughtCurrencyLookUp;
}

bool MediumValues::Ownership::operator==(const Ownership& other) const
{
    return user == other.user && boughtPriceCurrency == other.boughtPriceCurrency && boughtPrice == other.boughtPrice
        && evaluation == other.evaluation && wish == other.wish && giftOnly == other.giftOnly
        && literatureOnly == other.literatureOnly;
}

bool MediumValues::operator==(const MediumValues& other) const
{
    // Prices are compared exactly, without a tolerance, so the smallest difference counts as a
    // change.
    if (keys != other.keys || title != other.title || description != other.description || listPrice != other.listPrice
        || listPriceCurrency != other.listPriceCurrency || owner != other.owner)
        return false;
    // A cover that came with bytes is stored as them; one made here is
    // encoded when it is stored.
    if (!imageBytes.isEmpty() || !other.imageBytes.isEmpty())
        return imageBytes == other.imageBytes;
    // Reached only when neither side has bytes. If just one has them, the comparison above is
    // already false, even where both images show the same pixels.
    return image == other.image;
}

QByteArray MediumValues::imageToByteArray() const
{
    // The bytes win over the image. Code that puts another image in place must therefore clear or
    // replace imageBytes as well, or the previous cover is what gets stored.
    if (!imageBytes.isEmpty())
        return imageBytes;
    // The null array returned here tells "no cover" apart from encoded data; the cover column
    // turns it into an empty one before binding.
    if (image.isNull())
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG is lossy, and the result is not kept in imageBytes, so each call for an image without
    // bytes encodes it anew.
    image.save(&buffer, "JPG");
    return bytes;
}

void MediumValues::takeStoredImage(const QByteArray& bytes)
{
    // The stored bytes are kept, so that storing again writes them unchanged.
    QImage decoded;
    // Image and bytes change together: both are set once decoding succeeds, and both are cleared
    // for empty or undecodable input, so bytes of one cover never stay beside the image of
    // another.
    if (!bytes.isEmpty() && decoded.loadFromData(bytes)) {
        image = decoded;
        imageBytes = bytes;
    } else {
        image = QImage();
        imageBytes.clear();
    }
}

QString MediumValues::keptTitle(const QString& title)
{
    // Counted in UTF-16 code units, and before trimming: 10 leading spaces and 115 letters are cut
    // to 120 units and then trimmed to 110 letters.
    int length = qMin(title.size(), 120);
    // Only a cut can split a surrogate pair. If the unit at index 119 is the first half of one and
    // more follows, the cut moves back to 119 units.
    if (length < title.size() && length > 0 && title.at(length - 1).isHighSurrogate())
        --length;
    return title.left(length).trimmed();
}

bool MediumColumn::standsFor(const MediumValues& values, const QVariant& stored) const
{
    // A NULL in an ordinary column was taken as 0, false or an empty text, which is not what the
    // row holds. For a digest column it counts as empty bytes and goes on to the size check.
    if (stored.isNull() && !digest)
        return false;
    const QVariant mine = bound(values);
    // Comparing lengths is enough because taking a text only trims or cuts it: a stored " Dune "
    // has 6 characters, the kept "Dune" has 4, so the values do not stand for the row.
    if (mine.userType() == QMetaType::QString)
        return mine.toString().size() == stored.toString().size();
    // Cover bytes are kept whole or dropped, so a stored cover that could not be decoded shows up
    // here as size 0 against its stored size.
    if (mine.userType() == QMetaType::QByteArray)
        return mine.toByteArray().size() == stored.toByteArray().size();
    return true;
}

namespace {

using Bound = QVariant (*)(const MediumValues& values);
using Take = void (*)(MediumValues& values, const QVariant& stored);
using SetKey = void (Medium::*)(unsigned int id, bool lookUp);

// Leaves digest false and keyName and setKey null, which marks a plain column; keyColumn and
// coverColumn fill in the rest.
MediumColumn column(const char* name, const char* key, Bound bound, Take take)
{
    MediumColumn column;
    column.name = QLatin1String(name);
    column.key = QLatin1String(key);
    column.bound = bound;
    column.take = take;
    return column;
}

MediumColumn keyColumn(const char* name, const char* key, Bound bound, Take take, const char* nameColumn,
                       QString MediumValues::Keys::*keyName, SetKey setKey)
{
    MediumColumn keyed = column(name, key, bound, take);
    keyed.nameColumn = QLatin1String(nameColumn);
    keyed.keyName = keyName;
    keyed.setKey = setKey;
    return keyed;
}

MediumColumn coverColumn()
{
    MediumColumn cover = column(
        "image", "image",
        [](const MediumValues& v) -> QVariant {
            // No cover is stored as an empty one, as no text is.
            const QByteArray bytes = v.imageToByteArray();
            // QByteArray("") is empty but not null, whereas a null array would be bound as an SQL
            // NULL.
            return bytes.isNull() ? QByteArray("") : bytes;
        },
        [](MediumValues& v, const QVariant& s) { v.takeStoredImage(s.toByteArray()); });
    cover.digest = true;
    return cover;
}

}

MediumColumns::MediumColumns(const QString& table, const QStringList& keys, bool keysGiven,
                             const QVector<MediumColumn>& columns)
    : m_table(table)
    , m_keys(keys)
    , m_keysGiven(keysGiven)
    , m_columns(columns)
{
}

const MediumColumns& MediumColumns::core()
{
    // The id is the row's key but not one of the columns, and keysGiven is false, so an INSERT
    // leaves it out and the server assigns it.
    static const MediumColumns columns(
        QStringLiteral("sorvanite_materials"), { QStringLiteral("id") }, false,
        { keyColumn(
              "materialtypesId", "type", [](const MediumValues& v) -> QVariant { return v.keys.type; },
              [](MediumValues& v, const QVariant& s) {
                  v.keys.type = s.toUInt();
                  // The stored id settles the type. A look-up still pending from a name would
                  // otherwise replace it at the next use of the id.
                  v.keys.typeLookUp.clear();
              },
              "materialTypesName", &MediumValues::Keys::typeName, static_cast<SetKey>(&Medium::setType)),
          keyColumn(
              "manufacturersId", "manufacturer", [](const MediumValues& v) -> QVariant { return v.keys.manufacturer; },
              [](MediumValues& v, const QVariant& s) { v.keys.manufacturer = s.toUInt(); }, "manufacturersName",
              &MediumValues::Keys::manufacturerName, static_cast<SetKey>(&Medium::setManufacturer)),
          keyColumn(
              "genresId", "genre", [](const MediumValues& v) -> QVariant { return v.keys.genre; },
              [](MediumValues& v, const QVariant& s) { v.keys.genre = s.toUInt(); }, "genresName",
              &MediumValues::Keys::genreName, static_cast<SetKey>(&Medium::setGenre)),
          column(
              "title", "title", [](const MediumValues& v) -> QVariant { return boundText(v.title); },
              [](MediumValues& v, const QVariant& s) { v.title = MediumValues::keptTitle(s.toString()); }),
          column(
              "listPrice", "listPrice", [](const MediumValues& v) -> QVariant { return v.listPrice; },
              [](MediumValues& v, const QVariant& s) { v.listPrice = s.toDouble(); }),
          column(
              "listPriceCurrenciesId", "listPriceCurrency",
              [](const MediumValues& v) -> QVariant { return v.listPriceCurrency; },
              [](MediumValues& v, const QVariant& s) {
                  v.listPriceCurrency = s.toUInt();
                  // As with the type, a currency named earlier must not override the one just
                  // taken from the row.
                  v.keys.listCurrencyLookUp.clear();
              }),
          // Kept as the catalogue holds it, markup and all.
          column(
              "description", "description", [](const MediumValues& v) -> QVariant { return boundText(v.description); },
              [](MediumValues& v, const QVariant& s) { v.description = s.toString().trimmed(); }),
          coverColumn() });
    return columns;
}

const MediumColumns& MediumColumns::ownership()
{
    // Both keys are given by the caller here, so they appear in the INSERT too. The columns must
    // stay in the order of the enum Ownership::Value, which counts positions in this list.
    static const MediumColumns columns(
        QStringLiteral("sorvanite_userownmaterials"), { QStringLiteral("materialsId"), QStringLiteral("usersId") }, true,
        { column(
              "boughtPrice", "", [](const MediumValues& v) -> QVariant { return v.owner.boughtPrice; },
              [](MediumValues& v, const QVariant& s) { v.owner.boughtPrice = s.toDouble(); }),
          column(
              "boughtPriceCurrenciesId", "", [](const MediumValues& v) -> QVariant { return v.owner.boughtPriceCurrency; },
              [](MediumValues& v, const QVariant& s) {
                  v.owner.boughtPriceCurrency = s.toUInt();
                  v.keys.boughtCurrencyLookUp.clear();
              }),
          column(
              "evaluation", "", [](const MediumValues& v) -> QVariant { return v.owner.evaluation; },
              [](MediumValues& v, const QVariant& s) { v.owner.evaluation = s.toInt(); }),
          column(
              "wish", "", [](const MediumValues& v) -> QVariant { return v.owner.wish; },
              [](MediumValues& v, const QVariant& s) { v.owner.wish = s.toBool(); }),
          column(
              "giftOnly", "", [](const MediumValues& v) -> QVariant { return v.owner.giftOnly; },
              [](MediumValues& v, const QVariant& s) { v.owner.giftOnly = s.toBool(); }),
          column(
              "literatureOnly", "", [](const MediumValues& v) -> QVariant { return v.owner.literatureOnly; },
              [](MediumValues& v, const QVariant& s) { v.owner.literatureOnly = s.toBool(); }) });
    return columns;
}

QString MediumColumns::names(const QString& prefix) const
{
    QStringList names;
    for (const MediumColumn& column : m_columns)
        names << prefix + column.name;
    return names.join(QStringLiteral(", "));
}

QString MediumColumns::keyCondition() const
{
    QStringList condition;
    // arg() replaces both %1 in one go, giving "materialsId=:materialsId AND usersId=:usersId" for
    // the ownership row.
    for (const QString& key : m_keys)
        condition << QStringLiteral("%1=:%1").arg(key);
    return condition.join(QStringLiteral(" AND "));
}

QString MediumColumns::insertStatement() const
{
    QStringList columns;
    QStringList placeholders;
    if (m_keysGiven) {
        for (const QString& key : m_keys) {
            columns << key;
            placeholders << QLatin1Char(':') + key;
        }
    }
    // names() is already a joined list and goes in as a single entry, so the keys must come first
    // in both lists for names and placeholders to line up.
    columns << names();
    placeholders << names(QStringLiteral(":"));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(m_table, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
}

QString MediumColumns::updateStatement() const
{
    QStringList assignments;
    // Column and key placeholders share one statement, so a column must not bear the name of a
    // key, or both would be bound to the same value.
    for (const MediumColumn& column : m_columns)
        assignments << QStringLiteral("%1=:%1").arg(column.name);
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(m_table, assignments.join(QStringLiteral(", ")), keyCondition());
}

QString MediumColumns::selectStatement() const
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(names(), m_table, keyCondition());
}

QList<RowField> MediumColumns::fields(const MediumValues& values) const
{
    QList<RowField> fields;
    fields.reserve(m_columns.size());
    for (const MediumColumn& column : m_columns) {
        fields.append(RowField(column.name, column.bound(values), column.key));
        fields.last().digest = column.digest;
    }
    return fields;
}
