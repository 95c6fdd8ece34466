/*
 * Keeps a condition's text apart from its values, which stay in the order they were added.
 */
#include "model/sqlconstraint.h"

SqlConstraint::SqlConstraint() = default;

QString SqlConstraint::constraint() const
{
    return m_constraint;
}

// Replaces the text only; values already added remain.
void SqlConstraint::setConstraint(const QString& constraint)
{
    m_constraint = constraint;
}

void SqlConstraint::addBindValue(const QVariant& value)
{
    m_bindValues.append(value);
}

QList<QVariant> SqlConstraint::bindValues() const
{
    return m_bindValues;
}

bool SqlConstraint::isValid() const
{
    // "title LIKE ?" without a value is not valid; an added null value does count as one.
    return !m_constraint.isEmpty() && !m_bindValues.isEmpty();
}

bool SqlConstraint::operator==(const SqlConstraint& other) const
{
    // QList's comparison checks length and order, as placeholders are positional.
    return m_constraint == other.m_constraint && m_bindValues == other.m_bindValues;
}

bool SqlConstraint::operator!=(const SqlConstraint& other) const
{
    return !(*this == other);
}
