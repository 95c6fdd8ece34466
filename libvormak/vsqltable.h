#ifndef VSQLTABLE_H
#define VSQLTABLE_H

#include "vormak_global.h"
#include "vsqlfield.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

// One declared table of a VSqlInit. Plain class, owned by its schema; it owns
// its fields.
class LIBVORMAK_EXPORT VSqlTable
{
    Q_DECLARE_TR_FUNCTIONS(VSqlTable)
public:
    // Restrict writes no clause: MariaDB's own default.
    enum FkAction { Restrict = 0, Cascade = 1, SetNull = 2 };

    struct Index {
        VSqlField* field = nullptr;
        unsigned int prefixLength = 0;
        Qt::SortOrder order = Qt::AscendingOrder;
        bool unique = false;
        QString name;
    };

    struct ForeignKey {
        VSqlField* field = nullptr;
        VSqlTable* target = nullptr;   // null for a target named only by text
        QString targetTable;           // full name
        QString targetColumn;
        FkAction onDelete = Restrict;
        FkAction onUpdate = Restrict;
        QString name;
    };

    // prefixed == false: a table of another module, named in full, that only
    // receives rows.
    VSqlTable(const QString& declaredName, const QString& fullName, bool withId = true, bool prefixed = true);
    ~VSqlTable();
    VSqlTable(const VSqlTable&) = delete;
    VSqlTable& operator=(const VSqlTable&) = delete;

    VSqlField* appendField(const QString& name, VSqlField::Type type, bool notNull = false, bool unique = false);
    void addIndex(VSqlField* field, unsigned int prefixLength = 0, Qt::SortOrder order = Qt::AscendingOrder);

    // Creates the local column (INT UNSIGNED NULL) here when it is not declared;
    // an empty name gives the target's declared name + "Id".
    VSqlField* addForeignKey(VSqlTable* target, const QString& localColumn, FkAction onDelete,
                             FkAction onUpdate, const QString& targetColumn = QStringLiteral("id"));
    // A key on a declared column, to the target's "id".
    void addForeignKey(VSqlField* field, VSqlTable* target, FkAction onDelete, FkAction onUpdate);
    // The target named in full; an empty local name gives the part of the
    // target after its first "_" + "Id".
    VSqlField* addForeignKey(const QString& localColumn, const QString& targetTable,
                             const QString& targetColumn, FkAction onDelete, FkAction onUpdate);

    // First value = id ("" = automatic), then the declared columns in order.
    void appendValues(const QStringList& row);
    QList<QStringList> values() const;

    QString name() const;
    QString declaredName() const;
    bool isPrefixed() const;
    bool hasId() const;

    QList<VSqlField*> fields() const;
    // Column names compare case-insensitively, as the server does.
    VSqlField* field(const QString& name) const;
    QList<Index> indexes() const;
    QList<ForeignKey> foreignKeys() const;

    // Problems met while declaring (bad arguments); checked by VSqlInit::apply.
    QStringList declarationErrors() const;
    // Everything wrong with the declaration of this table on its own; empty
    // when it can be created.
    QStringList check() const;

    QString sqlCreateStatement(int dbType = 0) const;
    // The constraint clauses joined by ",\n", each as the server's SHOW CREATE
    // TABLE prints it, in the server's order.
    QString sqlConstraintsString(int dbType = 0) const;
    // One ALTER TABLE adding a missing column after `after` (empty: first),
    // together with its declared keys and constraints.
    QString sqlAddColumnStatement(const VSqlField* field, const QString& after, int dbType = 0) const;

    QString sqlIndexClause(const Index& index) const;
    QString sqlConstraintClause(const ForeignKey& key) const;

private:
    VSqlField* localField(const QString& name);
    static QString actionText(FkAction action);

    QString m_declaredName;
    QString m_name;
    bool m_withId;
    bool m_prefixed;
    QList<VSqlField*> m_fields;
    QList<Index> m_indexes;
    QList<ForeignKey> m_foreignKeys;
    QList<QStringList> m_values;
    QStringList m_declarationErrors;
};

#endif
