#ifndef SQLCONSTRAINT_H
#define SQLCONSTRAINT_H

#include "model/sorvanite_global.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// One search condition: a WHERE fragment whose "?" placeholders take the
// bound values in order.
class LIBSORVANITE_EXPORT SqlConstraint
{
public:
    SqlConstraint();

    QString constraint() const;
    void setConstraint(const QString& constraint);

    void addBindValue(const QVariant& value);
    QList<QVariant> bindValues() const;

    // A constraint without values is a fixed text that is only read, never bound.
    bool isValid() const;

    bool operator==(const SqlConstraint& other) const;
    bool operator!=(const SqlConstraint& other) const;

private:
    QString m_constraint;
    QList<QVariant> m_bindValues;
};

Q_DECLARE_METATYPE(SqlConstraint)

#endif
