#ifndef MEDIUMVALUES_H
#define MEDIUMVALUES_H

#include "model/sorvanite_global.h"
#include "model/storedrow.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class Medium;

// What a medium's rows store: its core row of "sorvanite_materials" and the
// user's row of "sorvanite_userownmaterials". A medium holds them as one
// value, and an editor's state and a store's snapshot are made of it, so that
// copying, comparing or putting them back cannot miss a field. What a medium
// only shows (where it was found, with its icon) or is about to do (its
// removal) is stored nowhere and stays out.
struct LIBSORVANITE_EXPORT MediumValues
{
    // The core row's keys into other tables, each with its name: what a store
    // may look up, or take from the medium's container.
    struct Keys
    {
        unsigned int type = 0;
        unsigned int manufacturer = 0;
        unsigned int genre = 0;
        // A type named while no thread was there, or whose look-up could not
        // be made: looked up at the first use of the id, which is 0 until then.
        QString typeLookUp;
        // A currency named by its short name or name, not yet looked up, or
        // whose look-up could not be made: looked up before the medium is
        // stored, which keeps the currency it had until then.
        QString listCurrencyLookUp;
        QString boughtCurrencyLookUp;
        QString typeName;
        QString manufacturerName;
        QString genreName;

        bool operator==(const Keys& other) const;
        bool operator!=(const Keys& other) const { return !(*this == other); }
    };

    // The user's row: whose the medium is, and what it is to them.
    struct Ownership
    {
        unsigned int user = 0;
        unsigned int boughtPriceCurrency = 1;
        double boughtPrice = 0.0;
        int evaluation = 0;
        bool wish = false;
        bool giftOnly = false;
        bool literatureOnly = false;

        bool operator==(const Ownership& other) const;
        bool operator!=(const Ownership& other) const { return !(*this == other); }
    };

    Keys keys;
    QString title;
    QString description;
    double listPrice = 0.0;
    unsigned int listPriceCurrency = 1;
    QImage image;
    // The encoded bytes the image came with, so that storing does not
    // re-encode (and lose quality) on every save; none for an image made here.
    QByteArray imageBytes;
    Ownership owner;

    // Equal where the same would be stored and shown: a cover by the bytes it
    // came with, and by its pixels where neither has any.
    bool operator==(const MediumValues& other) const;
    bool operator!=(const MediumValues& other) const { return !(*this == other); }

    // The cover as a store writes it: the bytes it came with, else encoded now.
    QByteArray imageToByteArray() const;
    // The cover as the catalogue holds it; bytes that are no image are none.
    void takeStoredImage(const QByteArray& bytes);
    // A title as a medium keeps it: trimmed, of at most 120 characters, and
    // never with a character split in two.
    static QString keptTitle(const QString& title);
};

// One column of a medium's row: how a store binds it from the values, and how
// a load, or another user's change, takes it into them.
struct LIBSORVANITE_EXPORT MediumColumn
{
    QString name;
    // The attribute key under which the user knows the field; empty where none.
    QString key;
    QVariant (*bound)(const MediumValues& values) = nullptr;
    void (*take)(MediumValues& values, const QVariant& stored) = nullptr;
    // Compared by the server's digest, not fetched (a cover image).
    bool digest = false;
    // A key into another table: the views give its name in nameColumn, kept
    // in keyName; setKey sets the id and, asked to, looks the name up.
    QString nameColumn;
    QString MediumValues::Keys::*keyName = nullptr;
    void (Medium::*setKey)(unsigned int id, bool lookUp) = nullptr;

    // Whether the values, having taken the row's value, stand for it: the row
    // has one (a digest's missing value is an empty one, as the server's
    // digest takes it), and a text or bytes was not tidied on the way.
    bool standsFor(const MediumValues& values, const QVariant& stored) const;
};

// The columns of one of a medium's rows, spelled once: its statements, the
// fields a store binds and what a load reads are made from them.
class LIBSORVANITE_EXPORT MediumColumns
{
public:
    // "sorvanite_materials", whose rows the server numbers (id).
    static const MediumColumns& core();
    // "sorvanite_userownmaterials", a row per medium and user, who are not
    // among the columns: the store names the user.
    static const MediumColumns& ownership();

    const QString& table() const { return m_table; }
    const QVector<MediumColumn>& columns() const { return m_columns; }
    // The columns' names, each behind prefix (":" for the placeholders).
    QString names(const QString& prefix = QString()) const;
    // A new row: the keys the row is given, then every column.
    QString insertStatement() const;
    // Every column of the row the keys name.
    QString updateStatement() const;
    // Every column of the row the keys name, in the order of columns().
    QString selectStatement() const;
    // Each column as a store binds it.
    QList<RowField> fields(const MediumValues& values) const;

private:
    MediumColumns(const QString& table, const QStringList& keys, bool keysGiven, const QVector<MediumColumn>& columns);
    QString keyCondition() const;

    QString m_table;
    QStringList m_keys;
    bool m_keysGiven;
    QVector<MediumColumn> m_columns;
};

#endif
