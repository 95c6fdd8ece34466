// What the owner, gift and loan stores write, in memory: each case of a
// list or a loan as loaded here, as this user has it and as stored now.

#include <model/giftdecision.h>
#include <model/loandecision.h>
#include <model/ownerdecision.h>

#include <QtTest>

#include <optional>

// Runs the functions that plan ownership, gift and loan changes on tables of cases, without a
// database. The owner and gift cases are written as short texts, which the helpers turn into rows;
// the resulting plan is turned back into text and compared with the expected one, so a failure
// shows the whole plan in readable form. The loan cases pass their structures directly, for which
// these metatype declarations must come before the columns and fetches that use them. The cases
// share no state and may run in any order.
Q_DECLARE_METATYPE(std::optional<LoanFields>)
Q_DECLARE_METATYPE(LoanFields)
Q_DECLARE_METATYPE(QList<OpenLoanRow>)

namespace {

using Ids = QList<unsigned int>;

// The current user in the gift cases. The owner cases also have a user 7, but planOwners is not
// told who the current user is.
const unsigned int Me = 7;

// "1:7=a 2:21=b": ownership row 1 of user 7 holding the value "a", row 2 of
// user 21 holding "b".
OwnershipRows ownershipRows(const QString& text)
{
    // "2:21=b" splits at the colon into 2 and "21=b", then at the equals sign into 21 and "b". An
    // empty text gives no rows; a token without a colon is not allowed, while a missing value
    // becomes an empty string.
    OwnershipRows rows;
    for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList idAndRest = token.split(QLatin1Char(':'));
        const QStringList userAndValue = idAndRest.at(1).split(QLatin1Char('='));
        rows.insert(idAndRest.at(0).toUInt(), OwnershipRow { userAndValue.at(0).toUInt(), { userAndValue.value(1) } });
    }
    return rows;
}

// A conflict hides the rest of the plan, and user 0 stands for no conflict. Otherwise removals
// come first, then additions, as in "-row 1 +23"; within each group the plan's own order shows, so
// the expected texts fix that order too.
QString ownerPlanText(const OwnerPlan& plan)
{
    if (plan.conflict != 0)
        return QStringLiteral("conflict %1").arg(plan.conflict);
    QStringList parts;
    for (unsigned int row : plan.removed)
        parts << QStringLiteral("-row %1").arg(row);
    for (unsigned int user : plan.added)
        parts << QStringLiteral("+%1").arg(user);
    return parts.join(QLatin1Char(' '));
}

// "1:7>22 2:20>23* own:22": gift row 1 from 7 waiting for 22, row 2 from 20
// handed over to 23, and an ownership row of 22.
GiftsAndOwners giftRows(const QString& text)
{
    GiftsAndOwners rows;
    for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = token.split(QLatin1Char(':'));
        if (parts.at(0) == QLatin1String("own")) {
            const unsigned int user = parts.at(1).toUInt();
            // Gives each owner a row id of its own, 122 for user 22, as the notation names only
            // the user.
            rows.owners.insert(100 + user, OwnershipRow { user, {} });
            continue;
        }
        QString gift = parts.at(1);
        // Must be read before the next statement, which strips the star from the text in place:
        // "20>23*" yields given, then the ids 20 and 23.
        const bool given = gift.endsWith(QLatin1Char('*'));
        const QStringList ids = gift.remove(QLatin1Char('*')).split(QLatin1Char('>'));
        rows.gifts.insert(parts.at(0).toUInt(), GiftRow { ids.at(0).toUInt(), ids.at(1).toUInt(), given });
    }
    return rows;
}

// "!22[1]+own" is a hand-over to user 22 that closes gift row 1 and adds an ownership row; "!22[]"
// closes no row and adds none. Hand-overs, withdrawals and additions appear in this fixed order,
// and a conflict replaces them all.
QString giftPlanText(const GiftPlan& plan)
{
    if (plan.conflict != 0)
        return QStringLiteral("conflict %1").arg(plan.conflict);
    QStringList parts;
    for (const GiftPlan::HandOver& step : plan.handOvers) {
        QStringList rows;
        for (unsigned int row : step.rows)
            rows << QString::number(row);
        parts << QStringLiteral("!%1[%2]%3")
                     .arg(step.presentee)
                     .arg(rows.join(QLatin1Char(',')), step.ownership ? QStringLiteral("+own") : QString());
    }
    for (unsigned int row : plan.withdrawn)
        parts << QStringLiteral("-row %1").arg(row);
    for (unsigned int presentee : plan.added)
        parts << QStringLiteral("+%1").arg(presentee);
    return parts.join(QLatin1Char(' '));
}

// No conflict gives an empty text, which is why the cases without one expect "".
QString fieldText(LoanField field)
{
    switch (field) {
    case LoanField::None:
        return QString();
    case LoanField::Status:
        return QStringLiteral("conflict: status");
    case LoanField::DueDate:
        return QStringLiteral("conflict: due date");
    }
    return QString();
}

// Names the fields the plan writes, not their new values, so these cases decide what is written
// but not with which content.
QString updateText(const LoanUpdatePlan& plan)
{
    if (plan.conflict != LoanField::None)
        return fieldText(plan.conflict);
    QStringList written;
    if (plan.status)
        written << QStringLiteral("status");
    if (plan.until)
        written << QStringLiteral("due date");
    return written.join(QLatin1Char(' '));
}

}

// Qt Test pairs each slot with the one of the same name ending in _data. The slots are also named
// like the functions they test, so the calls need the leading :: to reach the free function and
// not the slot itself.
class TestListDecisions : public QObject
{
    Q_OBJECT

private slots:
    void planOwners_data();
    void planOwners();
    void planGifts_data();
    void planGifts();
    void stillAwaited_data();
    void stillAwaited();
    void planLoanInsert_data();
    void planLoanInsert();
    void planLoanUpdate_data();
    void planLoanUpdate();
};

// Loaded against listed tells what this user changed; stored tells whether that change still
// applies. The literals may be streamed into QString columns because Qt Test converts them.
void TestListDecisions::planOwners_data()
{
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<Ids>("listed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");

    const QString two = QStringLiteral("1:7=a 2:21=b");
    QTest::newRow("left alone") << two << Ids { 7, 21 } << two << "";
    QTest::newRow("removed here") << two << Ids { 7 } << two << "-row 2";
    // Row 2 was loaded with "b" and now holds "c"; removing it would discard a change this user
    // has not seen, so user 21 is reported.
    QTest::newRow("removed here, changed there") << two << Ids { 7 } << "1:7=a 2:21=c" << "conflict 21";
    QTest::newRow("removed on both") << two << Ids { 7 } << "1:7=a" << "";
    // The row stays gone: this user did not ask for it again.
    QTest::newRow("removed there, left here") << two << Ids { 7, 21 } << "1:7=a" << "";
    QTest::newRow("changed there, left here") << two << Ids { 7, 21 } << "1:7=z 2:21=c" << "";
    QTest::newRow("added here, in id order") << two << Ids { 7, 24, 21, 22 } << two << "+22 +24";
    // Another user gave the row meanwhile: no second row.
    QTest::newRow("added on both") << two << Ids { 7, 21, 22 } << "1:7=a 2:21=b 3:22=x" << "";
    QTest::newRow("everybody out") << two << Ids() << two << "-row 1 -row 2";
    // User 7 was dropped and 23 is new. Row 3 of user 22 was neither loaded nor listed here, so
    // the plan leaves it alone.
    QTest::newRow("out and another in") << two << Ids { 21, 23 } << "1:7=a 2:21=b 3:22=x" << "-row 1 +23";
}

void TestListDecisions::planOwners()
{
    QFETCH(QString, loaded);
    QFETCH(Ids, listed);
    QFETCH(QString, stored);
    QFETCH(QString, expected);

    // The set drops the order of the list, so additions cannot follow the order in which users
    // were entered.
    const QSet<unsigned int> listedSet(listed.cbegin(), listed.cend());
    QCOMPARE(ownerPlanText(::planOwners(ownershipRows(loaded), listedSet, ownershipRows(stored))), expected);
}

// Presentees are the users listed here, given those among them marked for hand-over. As with
// owners, the loaded rows show what changed here and the present rows whether it can still be
// done.
void TestListDecisions::planGifts_data()
{
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("now");
    QTest::addColumn<Ids>("presentees");
    QTest::addColumn<Ids>("given");
    QTest::addColumn<QString>("expected");

    // Adding and withdrawing.
    QTest::newRow("new presentee") << "own:7" << "own:7" << Ids { 22 } << Ids() << "+22";
    // User 22 already waits for a gift from 20, which is enough: no second gift row.
    QTest::newRow("new presentee another user gave to") << "own:7" << "1:20>22 own:7" << Ids { 22 } << Ids() << "";
    QTest::newRow("new presentee who received it there") << "own:7" << "1:20>22*" << Ids { 22 } << Ids()
                                                         << "conflict 22";
    QTest::newRow("withdrawn whoever gave") << "1:7>22 2:20>23" << "1:7>22 2:20>23" << Ids() << Ids()
                                            << "-row 1 -row 2";
    // Row 1 is missing from the list of presentees, yet it is not taken as withdrawn, because its
    // presentee is user 7 himself.
    QTest::newRow("gift to the current user stays") << "1:20>7" << "1:20>7" << Ids() << Ids() << "";
    QTest::newRow("handed over gifts stay") << "1:7>22*" << "1:7>22*" << Ids() << Ids() << "";
    QTest::newRow("withdrawn on both") << "1:7>22" << "" << Ids() << Ids() << "";
    // The same withdrawal as above, but the gift has reached 22 meanwhile and can no longer be
    // taken back.
    QTest::newRow("withdrawn here, handed over there") << "1:7>22" << "1:7>22*" << Ids() << Ids() << "conflict 22";
    QTest::newRow("left here, withdrawn there") << "1:7>22" << "" << Ids { 22 } << Ids() << "";

    // Handing over: the pending gifts of this donor, and one ownership row.
    QTest::newRow("hand-over") << "1:7>22 own:7" << "1:7>22 own:7" << Ids { 22 } << Ids { 22 } << "!22[1]+own";
    // User 22 already has an ownership row, so the hand-over closes gift row 1 without adding a
    // second one.
    QTest::newRow("hand-over, made an owner there")
        << "1:7>22 own:7" << "1:7>22 own:7 own:22" << Ids { 22 } << Ids { 22 } << "!22[1]";
    QTest::newRow("hand-over of a gift added here") << "own:7" << "own:7" << Ids { 22 } << Ids { 22 } << "!22[]+own";
    QTest::newRow("hand-over of a gift added here, made an owner there")
        << "own:7" << "own:7 own:22" << Ids { 22 } << Ids { 22 } << "!22[]";
    // Without the hand-over mark an existing gift to 22 would do. With it, row 1 is a gift this
    // user never loaded, so the plan refuses to close it.
    QTest::newRow("hand-over of a gift added here, given there")
        << "own:7" << "1:7>22" << Ids { 22 } << Ids { 22 } << "conflict 22";
    QTest::newRow("hand-over, handed over there") << "1:7>22" << "1:7>22*" << Ids { 22 } << Ids { 22 }
                                                  << "conflict 22";
    QTest::newRow("hand-over, withdrawn there") << "1:7>22" << "" << Ids { 22 } << Ids { 22 } << "conflict 22";
    // Only row 2 comes from user 7 and is handed over; row 1 from user 20, still waiting for the
    // same presentee, is withdrawn in the same plan.
    QTest::newRow("another donor's gift is not handed over")
        << "1:20>22 2:7>22" << "1:20>22 2:7>22" << Ids { 22 } << Ids { 22 } << "!22[2]+own -row 1";
    // Given lists 23 before 22, and the hand-overs follow that order, not the order of rows or
    // presentees. User 24 is no longer listed, so row 3 is withdrawn.
    QTest::newRow("hand-overs in marking order, the rest withdrawn")
        << "1:7>22 2:7>23 3:7>24" << "1:7>22 2:7>23 3:7>24" << Ids { 22, 23 } << Ids { 23, 22 }
        << "!23[2]+own !22[1]+own -row 3";
    // One refusal and nothing else of the plan.
    QTest::newRow("a later conflict plans nothing") << "1:7>22 own:7" << "1:7>22 own:7 2:20>24*" << Ids { 22, 24 }
                                                    << Ids { 22 } << "conflict 24";
}

void TestListDecisions::planGifts()
{
    QFETCH(QString, loaded);
    QFETCH(QString, now);
    QFETCH(Ids, presentees);
    QFETCH(Ids, given);
    QFETCH(QString, expected);

    const PresenteeChoice mine { presentees, given };
    // Both user arguments are 7 here, so these cases say nothing about a call in which the two
    // differ.
    QCOMPARE(giftPlanText(::planGifts(giftRows(loaded), giftRows(now), mine, Me, Me)), expected);
}

// True needs a gift not yet handed over whose presentee is neither the current user, nor an owner,
// nor someone who already received it from another donor.
void TestListDecisions::stillAwaited_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<bool>("expected");

    QTest::newRow("waiting") << "1:7>22 2:7>23*" << true;
    QTest::newRow("all handed over") << "1:7>22* 2:7>23*" << false;
    QTest::newRow("waiting for the current user only") << "1:20>7" << false;
    QTest::newRow("waiting for one who owns it") << "1:7>22 own:22" << false;
    // Row 1 still waits, but row 2 has already brought 22 the medium, so nothing is awaited.
    QTest::newRow("waiting for one who received it from another") << "1:7>22 2:20>22*" << false;
    QTest::newRow("no gifts") << "" << false;
}

void TestListDecisions::stillAwaited()
{
    QFETCH(QString, rows);
    QFETCH(bool, expected);

    QCOMPARE(::stillAwaited(giftRows(rows), Me), expected);
}

// Take is the id of an open loan row to use in place of a new one. An id of 0 with no conflict
// means that a row is inserted; with a conflict, nothing is taken.
void TestListDecisions::planLoanInsert_data()
{
    QTest::addColumn<LoanFields>("mine");
    QTest::addColumn<QList<OpenLoanRow>>("open");
    QTest::addColumn<unsigned int>("take");
    QTest::addColumn<QString>("conflict");

    const QDate due(2026, 3, 1);
    const LoanFields requested { 1, QDate() };
    const LoanFields loaned { 3, due };
    QTest::newRow("none open: inserted") << loaned << QList<OpenLoanRow>() << 0u << "";
    QTest::newRow("opened alike there") << loaned << QList<OpenLoanRow> { { 5, loaned } } << 5u << "";
    QTest::newRow("without due date on both") << requested << QList<OpenLoanRow> { { 5, requested } } << 5u << "";
    // Row 5 differs in state, but row 6 matches in full; a match is preferred to reporting the
    // conflict with the other row.
    QTest::newRow("the row that says the same")
        << loaned << QList<OpenLoanRow> { { 5, requested }, { 6, loaned } } << 6u << "";
    QTest::newRow("another state there") << loaned << QList<OpenLoanRow> { { 5, { 1, due } } } << 0u
                                         << "conflict: status";
    QTest::newRow("another due date there") << loaned << QList<OpenLoanRow> { { 5, { 3, due.addDays(1) } } } << 0u
                                            << "conflict: due date";
    // A missing due date is a value like another: none here against March 1 there is a conflict,
    // whereas none on both sides matches.
    QTest::newRow("a due date there, none here") << requested << QList<OpenLoanRow> { { 5, { 1, due } } } << 0u
                                                 << "conflict: due date";
}

void TestListDecisions::planLoanInsert()
{
    QFETCH(LoanFields, mine);
    QFETCH(QList<OpenLoanRow>, open);
    QFETCH(unsigned int, take);
    QFETCH(QString, conflict);

    const LoanInsertPlan plan = ::planLoanInsert(mine, open);
    QCOMPARE(plan.take, take);
    QCOMPARE(fieldText(plan.conflict), conflict);
}

// Each field is compared on its own in three states: as loaded, as this user has it and as stored
// now. Only a field changed here is written, and it is a conflict only if it was changed there to
// something else.
void TestListDecisions::planLoanUpdate_data()
{
    QTest::addColumn<std::optional<LoanFields>>("loaded");
    QTest::addColumn<LoanFields>("mine");
    QTest::addColumn<LoanFields>("theirs");
    QTest::addColumn<QString>("expected");

    const QDate due(2026, 3, 1);
    const QDate later = due.addDays(7);
    const LoanFields loaned { 3, due };
    // A data column accepts only its exact type, so the loaded fields are wrapped in the optional
    // once, here.
    const std::optional<LoanFields> asLoaded = loaned;
    QTest::newRow("left alone") << asLoaded << loaned << loaned << "";
    QTest::newRow("state here") << asLoaded << LoanFields { 4, due } << loaned << "status";
    QTest::newRow("state there") << asLoaded << loaned << LoanFields { 4, due } << "";
    // Both sides moved the state from 3 to 5, so there is nothing left to write and nothing to
    // refuse.
    QTest::newRow("state alike on both") << asLoaded << LoanFields { 5, due } << LoanFields { 5, due } << "";
    QTest::newRow("state differently") << asLoaded << LoanFields { 5, due } << LoanFields { 4, due }
                                       << "conflict: status";
    // The changes touch different fields and combine: only the due date is written, and the state
    // 4 stored by the other user stays.
    QTest::newRow("due date here, state there") << asLoaded << LoanFields { 3, later } << LoanFields { 4, due }
                                                << "due date";
    // Clearing the date counts as a change, so the plan must mark the due date as written although
    // its new value is a null date.
    QTest::newRow("due date cleared here") << asLoaded << LoanFields { 3, QDate() } << loaned << "due date";
    QTest::newRow("due date differently") << asLoaded << LoanFields { 3, later } << LoanFields { 3, QDate() }
                                          << "conflict: due date";
    // Both fields conflict here, but a plan can report only one, and the state comes first.
    QTest::newRow("state told before due date") << asLoaded << LoanFields { 5, later }
                                                << LoanFields { 4, due.addDays(1) } << "conflict: status";
    // Never read here: every field as it stands.
    QTest::newRow("row not read") << std::optional<LoanFields>() << loaned << LoanFields { 4, later }
                                  << "status due date";
}

void TestListDecisions::planLoanUpdate()
{
    QFETCH(std::optional<LoanFields>, loaded);
    QFETCH(LoanFields, mine);
    QFETCH(LoanFields, theirs);
    QFETCH(QString, expected);

    QCOMPARE(updateText(::planLoanUpdate(loaded, mine, theirs)), expected);
}

// The tested functions work on plain values alone, so no application object is created.
QTEST_APPLESS_MAIN(TestListDecisions)
#include "tst_listdecisions.moc"
