/*
 * Settles which of a loan's fields may be written, without touching the database: both plans look
 * at the status before the due date, so a conflict over both is reported as Status.
 */
#include "model/loandecision.h"

#include "model/mergedecision.h"

LoanInsertPlan planLoanInsert(const LoanFields& mine, const QList<OpenLoanRow>& open)
{
    LoanInsertPlan plan;
    for (const OpenLoanRow& loan : open) {
        if (loan.fields.status == mine.status && loan.fields.until == mine.until) {
            plan.take = loan.row;
            return plan;
        }
    }
    // No open loan says the same, so when the first row's status matches, its due date must
    // differ.
    if (!open.isEmpty())
        plan.conflict = open.first().fields.status != mine.status ? LoanField::Status : LoanField::DueDate;
    return plan;
}

LoanUpdatePlan planLoanUpdate(const std::optional<LoanFields>& loaded, const LoanFields& mine, const LoanFields& theirs)
{
    LoanUpdatePlan plan;
    const Merge status = loaded ? decide(QVariant(loaded->status), QVariant(mine.status), QVariant(theirs.status))
                                : Merge::Write;
    if (status == Merge::Conflict) {
        plan.conflict = LoanField::Status;
        return plan;
    }
    const Merge until = loaded ? decide(QVariant(loaded->until), QVariant(mine.until), QVariant(theirs.until))
                               : Merge::Write;
    if (until == Merge::Conflict) {
        plan.conflict = LoanField::DueDate;
        return plan;
    }
    // Reached only without a conflict; a refused plan leaves both flags false.
    plan.status = status == Merge::Write;
    plan.until = until == Merge::Write;
    return plan;
}
