#ifndef LOANDECISION_H
#define LOANDECISION_H

#include "model/sorvanite_global.h"

#include <QDate>
#include <QList>

#include <optional>

// What a store of one loan writes, decided in memory from its row as read
// here and as stored now; LoanItem reads the rows and writes what is
// decided here.

// The fields of a loan that its store writes.
struct LoanFields
{
    unsigned int status = 0;
    QDate until; // null: no due date
};

// A loan row of the same medium, owner and recipient that is still open.
struct OpenLoanRow
{
    unsigned int row = 0;
    LoanFields fields;
};

enum class LoanField { None, Status, DueDate };

// A new loan: `take` is a row another user opened meanwhile that says the
// same and so is this loan; 0 with no conflict: a row is inserted.
struct LoanInsertPlan
{
    unsigned int take = 0;
    LoanField conflict = LoanField::None;
};

// A new loan of the same medium from the same owner to the same recipient
// that another user opened meanwhile is this loan, not a second one: taken
// when it says the same, refused when it says otherwise. `open` in row
// order.
LIBSORVANITE_EXPORT LoanInsertPlan planLoanInsert(const LoanFields& mine, const QList<OpenLoanRow>& open);

// A stored loan: the fields to write; a field only the other user changed
// stays theirs.
struct LoanUpdatePlan
{
    bool status = false;
    bool until = false;
    LoanField conflict = LoanField::None;
};

// `loaded` is the row as this item last read or wrote it; unknown, every
// field is written as it stands.
LIBSORVANITE_EXPORT LoanUpdatePlan planLoanUpdate(const std::optional<LoanFields>& loaded, const LoanFields& mine,
                                                  const LoanFields& theirs);

#endif
