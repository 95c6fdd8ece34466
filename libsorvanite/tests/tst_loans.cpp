/*
 * Checks the lending of media from the single loan item up to the loan dialog, on a database that
 * init() fills with the same users, media and six states before each data row. Rights and state
 * changes are tried on bare LoanItem objects; storing, filtering and conflicts go through
 * LoanModel; the widget and the dialog are worked by clicks and keys. What was saved is then read
 * from the loan table with plain SQL. The outcome depends on who is logged in, so tests switch the
 * login before they build, change or store a model for another user. State 0 stands for a prepared
 * loan that has no row yet; stored loans carry 1 to 6.
 */
#include "tst_editorhelpers.h"
#include <mediamodelfixture.h>

#include <dialoganswerer.h>
#include <paintedcells.h>
#include <signaltexts.h>

#include <editor/delegateduedate.h>
#include <editor/delegateloanstati.h>
#include <editor/loanitem.h>
#include <editor/loanmodel.h>
#include <editor/mediumloandialog.h>
#include <editor/mediumloanwidget.h>
#include <model/medium.h>
#include <widgets/delegateuser.h>

#include <vdialog.h>
#include <vtableview.h>
#include <vwidget.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QComboBox>
#include <QDateEdit>
#include <QScrollBar>
#include <QSettings>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace MediaTest;

namespace {

// Anna (A) owns "Dune" and lends it; Carl (C) borrows; Bert (B) is a third
// user. All three log in with accounts of their own. Dora (D) has no login:
// she owns "Emma", and whoever is logged in acts for her.
const unsigned A = 11;
// The ids are fixed, so that rows written with plain SQL and values read back from the table can
// be compared with them directly.
const unsigned B = 12;
const unsigned C = 13;
const unsigned D = 14;
const unsigned Dune = 1;
const unsigned Emma = 2;

// The index is the state id less one: state 4 is StateNames.at(3), "Return Requested". The names
// match the rows init() writes to the state table, and the order must stay that of the ids.
const QStringList StateNames = { "Loan Requested", "Loan Denied", "Loaned", "Return Requested", "Returned",
                                 "Request Canceled" };
// Same order as StateNames, but these are the texts on the buttons. stateButtons() compares them
// letter by letter with the widget, so entry i belongs to the button "status" followed by i + 1.
const QStringList ActionTexts = { "Request Loan", "Denie Loan", "Loan", "Request Return", "Returned",
                                  "Cancel Request" };

// Columns of the per-medium form; the per-user form has "Medium" first.
enum Column { OwnerColumn, LoanerColumn, StatusColumn, DueDateColumn, LastChangeColumn };

// The alpha of 60 lets the cell's own background through. Blended over Base it gives roughly (252,
// 198, 156), which is why painted cells are judged with isRed() and not compared with this colour.
const QColor Overdue(244, 12, 13, 60);
const QColor Base(255, 255, 200);

// Keeps the order of the list, since the callers check the sorting as well as the content.
QStringList entriesOf(QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Picks an entry the way a user does: in the open list, confirmed with Return.
void choose(QComboBox* combo, const QString& text)
{
    // The key has to go to the open list: setting the combo box's index from code would not emit
    // activated(), which Qt sends only for a choice made by the user.
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    // findText() gives -1 for a missing text and the index would then be invalid, so the caller
    // must make sure beforehand that the entry exists.
    list->setCurrentIndex(list->model()->index(combo->findText(text), 0));
    QTest::keyClick(list, Qt::Key_Return);
}

// The top left pixel of a cell painted on white, with a pale yellow base.
QRgb paintedCell(QAbstractItemDelegate* delegate, const QModelIndex& index)
{
    // A hand-made option replaces the one a view would pass, so the result does not depend on a
    // style's palette or on a shown window. The alternate base is green, which would stand out at
    // once if a delegate took the wrong background.
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 120, 24);
    option.palette.setColor(QPalette::Base, Base);
    option.palette.setColor(QPalette::AlternateBase, Qt::green);
    option.palette.setColor(QPalette::Text, Qt::black);
    // RGB32 has no alpha channel: a half transparent brush ends up as the blended, opaque colour
    // that a user would see.
    QImage image(option.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate->paint(&painter, option, index);
    // The painter must be finished before the image is read.
    painter.end();
    return image.pixel(1, 1);
}

// Red has to lead both other channels by more than 30. Overdue over Base leads green by about 54
// and blue by about 96 and passes; plain Base, with 255 for red and green alike, does not.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > qGreen(pixel) + 30 && qRed(pixel) > qBlue(pixel) + 30;
}

}

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// supplies the rows for the slot of the same name, and init() runs again before each of those
// rows, so no row can build on what another one stored.
class TestLoans : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void permittedStates_data();
    void permittedStates();
    void settingStates_data();
    void settingStates();
    void dueDateAndRecipientRights_data();
    void dueDateAndRecipientRights();
    void invalidCombinationIsNotStored_data();
    void invalidCombinationIsNotStored();
    void newLoanStoredTwiceIsOneRow();
    void twoWriters_data();
    void twoWriters();

    void lifecycleByButtons_data();
    void lifecycleByButtons();
    void lifecycleByStateList_data();
    void lifecycleByStateList();
    void stateListOffersCurrentAndPermitted_data();
    void stateListOffersCurrentAndPermitted();

    void dueDates_data();
    void dueDates();
    void finishedLoansLeave_data();
    void finishedLoansLeave();
    void coOwnerSeesOnlyHisOwnLoans();
    void formsAndDelegates_data();
    void formsAndDelegates();
    void modelTester_data();
    void modelTester();

    void stateButtons_data();
    void stateButtons();
    void storeWithoutMedium();
    void dialogStoresOrStaysOpen_data();
    void dialogStoresOrStaysOpen();
    void dueDateEditor_data();
    void dueDateEditor();
    void dialogShowsItsColumns_data();
    void dialogShowsItsColumns();

private:
    // The rows for both lifecycle tests, which differ only in how the state is chosen: by button
    // or by the list in the cell.
    void lifecycleData();
    void runLifecycle(bool byStateList);
    // Meant for A, B and C: init() records no login for D, who has none. The switch holds until
    // the next call, also for models that were built under another login.
    void loginAs(unsigned user) { cat.loginAs(m_logins.value(user)); }
    // Writes the row with SQL and bypasses the rules of LoanItem, so a loan can start in any
    // state, finished ones included. Without a valid date it gets the zero date-time, which is
    // also how the model stores a loan that has no due date.
    bool addLoan(unsigned material, unsigned owner, unsigned recipient, unsigned state,
                 const QDate& until = QDate()) const;
    // Builds the object in memory from the ids alone; the caller owns it. The owner passed here
    // decides whose loans a page shows, as coOwnerSeesOnlyHisOwnLoans() relies on.
    std::unique_ptr<Medium> medium(unsigned id, unsigned owner) const;
    // A loan item as `viewer` sees it, without database access.
    std::unique_ptr<LoanItem> item(unsigned viewer, unsigned state, bool ownerLogsIn, bool hasRecipient) const;
    static unsigned viewerId(const QString& viewer);

    // The database fixture shared by all tests; it is set up once and put back by init().
    Catalogue cat;
    // User id to the login name that addLoginUser() returned. It is filled afresh for each row.
    QMap<unsigned, QString> m_logins;
};

void TestLoans::initTestCase()
{
    cat.setUp(QStringLiteral("loans"));
}

void TestLoans::cleanupTestCase()
{
    cat.tearDown();
}

void TestLoans::init()
{
    // The order counts: the tables are emptied first, then the states, users and media are laid
    // down again, as each test expects exactly these.
    cat.reset();
    cat.resetEditorTables();
    // The refused row of dialogStoresOrStaysOpen() creates this trigger and does not drop it
    // itself. Left in place, it would refuse each loan that a later test inserts.
    QVERIFY(cat.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_loans")));
    // The schema lays down the six states; a test may have removed one.
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_loanstati (id, name) VALUES (1, 'Loan Requested'),"
                                        " (2, 'Loan Denied'), (3, 'Loaned'), (4, 'Return Requested'),"
                                        " (5, 'Returned'), (6, 'Request Canceled')"
                                        " ON DUPLICATE KEY UPDATE name=VALUES(name)")));
    // The upsert above repairs missing or renamed rows but removes none, so the count also catches
    // a seventh state.
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_loanstati")), 6);
    m_logins[A] = cat.addLoginUser(A, QStringLiteral("Anna"), QStringLiteral("anna"));
    m_logins[B] = cat.addLoginUser(B, QStringLiteral("Bert"), QStringLiteral("bert"));
    m_logins[C] = cat.addLoginUser(C, QStringLiteral("Carl"), QStringLiteral("carl"));
    // An empty name would mean that the account could not be made; stopping here is clearer than a
    // failure in some later login.
    for (unsigned user : { A, B, C })
        QVERIFY(!m_logins.value(user).isEmpty());
    // Dora gets a row in the users table but no account. Her empty user name is what marks an
    // owner who does not log in, the case in which others may act for her.
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                        " VALUES (%1, 'Dora', 'D', '', '')").arg(D)));
    QVERIFY(cat.addMaterial(Dune, Book, QStringLiteral("Dune"), A));
    QVERIFY(cat.addMaterial(Emma, Book, QStringLiteral("Emma"), D));
}

bool TestLoans::addLoan(unsigned material, unsigned owner, unsigned recipient, unsigned state,
                        const QDate& until) const
{
    // The status is written as given, with no check of whether it could be reached. A failed
    // statement comes back as false, so callers wrap the call in QVERIFY.
    return cat.db->exec(QStringLiteral("INSERT INTO sorvanite_loanedmaterials (materialsId, ownerId, recipientId,"
                                       " status, loanedUntil) VALUES (%1, %2, %3, %4, '%5')")
                            .arg(material).arg(owner).arg(recipient).arg(state)
                            .arg(until.isValid() ? until.toString(Qt::ISODate)
                                                 : QStringLiteral("0000-00-00 00:00:00")));
}

// The title matters beyond display: the messages in conflictText() and GoneText quote it. Each id
// other than Dune is titled "Emma", so a third medium would need a case of its own here.
std::unique_ptr<Medium> TestLoans::medium(unsigned id, unsigned owner) const
{
    auto result = std::make_unique<Medium>();
    result->setId(id);
    result->setUser(owner);
    result->setTitle(id == Dune ? QStringLiteral("Dune") : QStringLiteral("Emma"));
    return result;
}

// Turns the words used in the data rows into ids. Each word other than "owner" and "recipient"
// gives B, so a misspelt viewer would silently be tested as the third user.
unsigned TestLoans::viewerId(const QString& viewer)
{
    return viewer == QLatin1String("owner") ? A : viewer == QLatin1String("recipient") ? C : B;
}

// The order of the calls is the point here: state and recipient are put in place first, the viewer
// comes after them, and the modified flag is cleared at the end. What a test then sees changes
// only through its own calls.
std::unique_ptr<LoanItem> TestLoans::item(unsigned viewer, unsigned state, bool ownerLogsIn, bool hasRecipient) const
{
    auto loan = std::make_unique<LoanItem>();
    loan->setMaterial(Dune);
    loan->setOwner(A, false);
    // Set by hand, as setOwner() was told not to look the name up. An empty name makes the owner
    // one who never logs in.
    loan->setOwnerUserName(ownerLogsIn ? QStringLiteral("anna") : QString());
    // Seen by the owner while forced, so that no recipient is filled in.
    loan->setLoggedInUser(A);
    // Forced, because states such as 5 cannot be reached from a new item in one permitted step.
    loan->setStatus(state, true);
    if (hasRecipient)
        loan->setRecipient(C, true);
    // The rights follow from the logged-in user, so the viewer is only set once the loan is
    // complete.
    loan->setLoggedInUser(viewer);
    // The setters above mark the item as modified; settingStates() compares the flag with whether
    // its own change was accepted.
    loan->setModified(false);
    return loan;
}

void TestLoans::permittedStates_data()
{
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<unsigned>("state");
    QTest::addColumn<bool>("ownerLogsIn");
    QTest::addColumn<bool>("hasRecipient");
    // QList compares in order, so the permitted states have to be listed in ascending id, as
    // validStatis() returns them.
    QTest::addColumn<QList<unsigned>>("permitted");

    using L = QList<unsigned>;
    // A prepared loan has no requester to answer, yet the owner may lend or deny at once. The list
    // does not ask for a recipient; setStatus() does, as settingStates() shows.
    QTest::newRow("owner, prepared") << "owner" << 0u << true << false << L{ 2, 3 };
    QTest::newRow("owner, requested") << "owner" << 1u << true << true << L{ 2, 3 };
    QTest::newRow("owner, loaned") << "owner" << 3u << true << true << L{ 4, 5 };
    // State 6 withdraws only the request for return here. The loan goes back to state 3 and does
    // not end.
    QTest::newRow("owner, return requested") << "owner" << 4u << true << true << L{ 5, 6 };
    QTest::newRow("owner, denied") << "owner" << 2u << true << true << L{};
    QTest::newRow("owner, returned") << "owner" << 5u << true << true << L{};
    QTest::newRow("owner, canceled") << "owner" << 6u << true << true << L{};

    // For an owner who logs in, the two sides have separate rights: the recipient can ask and
    // cancel but not grant, and once the medium is lent he has no step left.
    QTest::newRow("recipient, prepared") << "recipient" << 0u << true << true << L{ 1 };
    QTest::newRow("recipient, requested") << "recipient" << 1u << true << true << L{ 6 };
    QTest::newRow("recipient, loaned") << "recipient" << 3u << true << true << L{};
    QTest::newRow("recipient, return requested") << "recipient" << 4u << true << true << L{};
    QTest::newRow("recipient, returned") << "recipient" << 5u << true << true << L{};

    // Nobody else could act for an owner without login, so the viewer gets both sides: the owner's
    // 2 and 3 and the borrower's 1. Once he has asked, only 6 is left to him, since he may not
    // grant his own request.
    QTest::newRow("recipient for owner without login, prepared") << "recipient" << 0u << false << true << L{ 1, 2, 3 };
    QTest::newRow("recipient for owner without login, requested") << "recipient" << 1u << false << true << L{ 6 };
    QTest::newRow("recipient for owner without login, loaned") << "recipient" << 3u << false << true << L{ 4, 5 };
    QTest::newRow("recipient for owner without login, return requested")
        << "recipient" << 4u << false << true << L{ 5, 6 };
    QTest::newRow("recipient for owner without login, denied") << "recipient" << 2u << false << true << L{};

    QTest::newRow("third user, prepared") << "third" << 0u << true << false << L{ 1 };
    QTest::newRow("third user, requested") << "third" << 1u << true << false << L{};
    QTest::newRow("third user, loaned") << "third" << 3u << true << false << L{};
    QTest::newRow("third user, return requested") << "third" << 4u << true << false << L{};

    QTest::newRow("third user for owner without login, prepared") << "third" << 0u << false << false << L{ 1, 2, 3 };
    // With no recipient on the loan, the viewer stands in for the owner (2, 3) and for the
    // requester (6) at the same time.
    QTest::newRow("third user for owner without login, requested") << "third" << 1u << false << false << L{ 2, 3, 6 };
    QTest::newRow("third user for owner without login, loaned") << "third" << 3u << false << false << L{ 4, 5 };
    QTest::newRow("third user for owner without login, return requested")
        << "third" << 4u << false << false << L{ 5, 6 };
    QTest::newRow("third user for owner without login, returned") << "third" << 5u << false << false << L{};

    // A recipient other than the viewer closes the loan to him. The next row shows that this holds
    // even when the owner has no login.
    QTest::newRow("third user, loan has a recipient") << "third" << 0u << true << true << L{};
    QTest::newRow("third user for owner without login, loan has a recipient")
        << "third" << 1u << false << true << L{};
}

void TestLoans::permittedStates()
{
    QFETCH(QString, viewer);
    QFETCH(unsigned, state);
    QFETCH(bool, ownerLogsIn);
    QFETCH(bool, hasRecipient);
    QFETCH(QList<unsigned>, permitted);

    std::unique_ptr<LoanItem> loan = item(viewerId(viewer), state, ownerLogsIn, hasRecipient);
    QCOMPARE(loan->validStatis(), permitted);
    // Finished depends on the state alone: 2, 5 and 6, whoever is looking. These are also the
    // states without any permitted next one.
    QCOMPARE(loan->loanFinished(), state == 2 || state == 5 || state == 6);
}

void TestLoans::settingStates_data()
{
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<unsigned>("state");
    QTest::addColumn<bool>("ownerLogsIn");
    QTest::addColumn<bool>("hasRecipient");
    QTest::addColumn<unsigned>("newState");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<unsigned>("resultState");
    QTest::addColumn<unsigned>("resultRecipient");

    // The last two columns give the item after the attempt. When a change is refused they repeat
    // the starting values, which proves that nothing was half applied.
    QTest::newRow("owner lends on request") << "owner" << 1u << true << true << 3u << false << true << 3u << C;
    QTest::newRow("owner may not cancel a request") << "owner" << 1u << true << true << 6u << false << false << 1u << C;
    QTest::newRow("recipient cancels his request") << "recipient" << 1u << true << true << 6u << false << true << 6u << C;
    QTest::newRow("recipient may not lend to himself")
        << "recipient" << 1u << true << true << 3u << false << false << 1u << C;
    // Asked for is 6, stored is 3: cancelling a request for return puts the loan back to loaned.
    // Forcing the change in the next row skips the rights but not this conversion.
    QTest::newRow("cancelled return request is loaned again")
        << "owner" << 4u << true << true << 6u << false << true << 3u << C;
    QTest::newRow("forced cancel of a return request is loaned again")
        << "owner" << 4u << true << true << 6u << true << true << 3u << C;
    // State 3 is on the owner's list here, but a loan to nobody is refused. With force it is
    // accepted and the recipient stays 0, which is how invalid items can be built for other tests.
    QTest::newRow("owner without recipient is refused") << "owner" << 0u << true << false << 3u << false << false << 0u << 0u;
    QTest::newRow("owner without recipient, forced") << "owner" << 0u << true << false << 3u << true << true << 3u << 0u;
    // The bare item refuses this, although validStatis() lists state 1 for the same situation. In
    // the next row the owner has no login; there the change is accepted and the viewer is entered
    // as the recipient.
    QTest::newRow("third user's request to an owner who logs in")
        << "third" << 0u << true << false << 1u << false << false << 0u << 0u;
    QTest::newRow("third user's request to an owner without login")
        << "third" << 0u << false << false << 1u << false << true << 1u << B;
    QTest::newRow("finished loan") << "owner" << 5u << true << true << 3u << false << false << 5u << C;
    // An id outside 1 to 6 must be refused and leave the loan at 3.
    QTest::newRow("no such state") << "owner" << 3u << true << true << 7u << false << false << 3u << C;
}

void TestLoans::settingStates()
{
    QFETCH(QString, viewer);
    QFETCH(unsigned, state);
    QFETCH(bool, ownerLogsIn);
    QFETCH(bool, hasRecipient);
    QFETCH(unsigned, newState);
    QFETCH(bool, force);
    QFETCH(bool, accepted);
    QFETCH(unsigned, resultState);
    QFETCH(unsigned, resultRecipient);

    std::unique_ptr<LoanItem> loan = item(viewerId(viewer), state, ownerLogsIn, hasRecipient);
    // Connected after item() has done its own setup, so only the call under test can be counted.
    QSignalSpy changes(loan.get(), &LoanItem::changed);
    QCOMPARE(loan->setStatus(newState, force), accepted);
    QCOMPARE(loan->status(), resultState);
    QCOMPARE(loan->recipient(), resultRecipient);
    QCOMPARE(loan->modified(), accepted);
    // Only the presence of the signal is checked, not the number, as one accepted change may touch
    // both state and recipient.
    QCOMPARE(changes.isEmpty(), !accepted);
}

void TestLoans::dueDateAndRecipientRights_data()
{
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<bool>("ownerLogsIn");
    QTest::addColumn<bool>("mayDate");
    QTest::addColumn<bool>("mayChooseRecipient");

    // The two rights are separate. For an owner without login, the recipient may set the date and
    // choose the recipient, while a third user may only choose the recipient.
    QTest::newRow("owner") << "owner" << true << true << true;
    QTest::newRow("recipient") << "recipient" << true << false << false;
    QTest::newRow("third user") << "third" << true << false << false;
    QTest::newRow("recipient for owner without login") << "recipient" << false << true << true;
    QTest::newRow("third user for owner without login") << "third" << false << false << true;
}

void TestLoans::dueDateAndRecipientRights()
{
    QFETCH(QString, viewer);
    QFETCH(bool, ownerLogsIn);
    QFETCH(bool, mayDate);
    QFETCH(bool, mayChooseRecipient);

    const QDate until(2031, 5, 17);
    // State 3 with Carl as recipient, so a refused change of recipient can be told from an
    // accepted one: C stays or D is there.
    std::unique_ptr<LoanItem> loan = item(viewerId(viewer), 3, ownerLogsIn, true);
    QCOMPARE(loan->setLoanedUntil(until, false), mayDate);
    QCOMPARE(loan->loanedUntil(), mayDate ? until : QDate());
    QCOMPARE(loan->setRecipient(D, false), mayChooseRecipient);
    QCOMPARE(loan->recipient(), mayChooseRecipient ? D : C);
    // Nobody lends a medium to its owner.
    QVERIFY(!loan->setRecipient(A, false));
    // Force passes over the viewer's rights, so this works for each row. A null date is a legal
    // value and means that the loan has no due date.
    QVERIFY(loan->setLoanedUntil(QDate(), true));
    QVERIFY(loan->loanedUntil().isNull());
}

void TestLoans::invalidCombinationIsNotStored_data()
{
    QTest::addColumn<unsigned>("material");
    QTest::addColumn<unsigned>("owner");
    QTest::addColumn<unsigned>("recipient");

    // Each row spoils one thing and leaves the rest in order, so a refusal can be traced to that
    // one field.
    QTest::newRow("no medium") << 0u << A << C;
    QTest::newRow("no owner") << Dune << 0u << C;
    QTest::newRow("no recipient") << Dune << A << 0u;
    QTest::newRow("owner is recipient") << Dune << A << A;
}

void TestLoans::invalidCombinationIsNotStored()
{
    QFETCH(unsigned, material);
    QFETCH(unsigned, owner);
    QFETCH(unsigned, recipient);

    loginAs(A);
    LoanItem loan;
    loan.setMaterial(material);
    loan.setOwner(owner, true);
    // The forced setters take 0 and even the owner as recipient. The combination is judged only by
    // isValid() and store(), the last barrier before the database.
    QVERIFY(loan.setRecipient(recipient, true));
    QVERIFY(loan.setStatus(3, true));
    // Connected after the setters, so the one error counted below comes from store().
    QSignalSpy errors(&loan, &LoanItem::error);
    QVERIFY(!loan.isValid());
    QVERIFY(!loan.store());
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("The choosen data combination is not valid!"));
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_loanedmaterials")), 0);
}

void TestLoans::newLoanStoredTwiceIsOneRow()
{
    loginAs(A);
    LoanItem loan;
    loan.setMaterial(Dune);
    loan.setOwner(A, true);
    // With true as second argument setOwner() fetches the owner's user name from the database;
    // item() passes false and has to supply it.
    QCOMPARE(loan.ownerUserName(), m_logins.value(A));
    QVERIFY(loan.setRecipient(C, false));
    QVERIFY(loan.setStatus(3, false));
    QVERIFY(loan.store());
    QVERIFY(!loan.modified());
    // The table was empty at the start of the test, so the highest id is that of the row just
    // written.
    const unsigned row = cat.db->scalar(QStringLiteral("SELECT MAX(id) FROM sorvanite_loanedmaterials")).toUInt();
    QVERIFY(row != 0);
    // store() takes over the new id. Without it the next store() could not tell that the loan
    // exists and would insert a second row.
    QCOMPARE(loan.row(), row);

    // Nothing has changed since the last save. The call still reports success, but must not add a
    // row.
    QVERIFY(loan.store());
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_loanedmaterials")), 1);

    // A later change updates that row.
    QVERIFY(loan.setStatus(4, false));
    // Saved twice again, now with an existing row: the count stays 1 and the state read back is 4.
    QVERIFY(loan.store());
    QVERIFY(loan.store());
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_loanedmaterials")), 1);
    QCOMPARE(cat.count(QStringLiteral("SELECT status FROM sorvanite_loanedmaterials")), 4);
}

namespace {

// A due date as days from today; none.
const int NoDate = -1000;

// Turns the day counts of the data rows into dates: dueIn(7) is a week from today, dueIn(NoDate)
// the null date. NoDate lies far outside the counts used, so 0 stays free for "due today".
QDate dueIn(int days)
{
    return days == NoDate ? QDate() : QDate::currentDate().addDays(days);
}

// The whole message is compared, so a change of wording in the model has to be repeated here. The
// field is the column's title, such as "Due Date".
QString conflictText(const QString& field)
{
    return QStringLiteral("Could not store the loan of \"Dune\": another user has changed the field \"%1\" since it "
                          "was loaded here. Nothing of this save was stored; reload and enter your changes again.")
        .arg(field);
}

const QString GoneText = QStringLiteral("Could not store the loan of \"Dune\": it no longer exists in the catalogue; "
                                        "another user has removed it since it was loaded here. Nothing of this save "
                                        "was stored.");

}

// Two users have the loan page of "Dune" open: Anna (A, the owner, also in a
// second window "A2") and Carl (C, the recipient). The first stores a change,
// then the second stores his, made on what he loaded before. Changes:
// "status N", "until D" (due in D days), "to C" (Carl becomes the loaner);
// "removed" takes the loan's row away. Unless the loan is new, Carl has
// asked for "Dune" without due date.
void TestLoans::twoWriters_data()
{
    // secondTold lists the messages the second writer gets; an empty list means that his save
    // succeeded. The stored columns describe the row in the database afterwards, the shown ones
    // what his table displays. The two differ exactly when he is refused, because his input is
    // kept.
    QTest::addColumn<bool>("newLoan");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("firstChanges");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("secondChanges");
    QTest::addColumn<QStringList>("secondTold");
    QTest::addColumn<int>("rows");
    QTest::addColumn<unsigned>("storedStatus");
    QTest::addColumn<int>("storedUntil");
    QTest::addColumn<unsigned>("shownStatus");
    QTest::addColumn<int>("shownUntil");

    using L = QStringList;
    // The two changes touch different fields, so neither is a conflict: the row ends with status 6
    // from Carl and the date from Anna, and Anna's table shows both.
    QTest::newRow("recipient cancels, owner sets a due date: both stay")
        << false << "C" << L{ "status 6" } << "A" << L{ "until 7" } << L{} << 1 << 6u << 7 << 6u << 7;
    QTest::newRow("owner sets a due date, recipient cancels: both stay")
        << false << "A" << L{ "until 7" } << "C" << L{ "status 6" } << L{} << 1 << 6u << 7 << 6u << 7;
    // Both changed the status. The first save stands at 6, while Anna's table still shows the 3
    // she chose.
    QTest::newRow("owner lends what the recipient cancelled")
        << false << "C" << L{ "status 6" } << "A" << L{ "status 3" } << L{ conflictText("Status") } << 1 << 6u
        << NoDate << 3u << NoDate;
    QTest::newRow("recipient cancels what the owner lent")
        << false << "A" << L{ "status 3" } << "C" << L{ "status 6" } << L{ conflictText("Status") } << 1 << 3u
        << NoDate << 6u << NoDate;
    // Both windows write the same value into the same field. The outcome is what the second writer
    // wanted, so nothing is reported.
    QTest::newRow("owner in two windows, the same due date")
        << false << "A" << L{ "until 7" } << "A2" << L{ "until 7" } << L{} << 1 << 1u << 7 << 1u << 7;
    QTest::newRow("owner in two windows, other due dates")
        << false << "A" << L{ "until 7" } << "A2" << L{ "until 14" } << L{ conflictText("Due Date") } << 1 << 1u << 7
        << 1u << 14;
    QTest::newRow("owner in two windows, state in one, due date in the other")
        << false << "A" << L{ "status 3" } << "A2" << L{ "until 14" } << L{} << 1 << 3u << 14 << 3u << 14;
    // The changed row is gone, so the save must not bring it back: the table stays empty and the
    // message says that the loan was removed.
    QTest::newRow("loan removed meanwhile")
        << false << "removed" << L{} << "A" << L{ "status 3" } << L{ GoneText } << 0 << 0u << NoDate << 3u << NoDate;
    // Both windows hold a prepared loan without a row, and the second save must find the row made
    // by the first: one row, no message.
    QTest::newRow("new loan asked for in two windows")
        << true << "C" << L{ "status 1" } << "C" << L{ "status 1" } << L{} << 1 << 1u << NoDate << 1u << NoDate;
    // Here too the second writer prepared a new loan, but his status 3 meets the 1 stored in the
    // meantime, so it is a conflict and not a second row.
    QTest::newRow("new loan, owner lends while the recipient asks")
        << true << "C" << L{ "status 1" } << "A" << L{ "to C", "status 3" } << L{ conflictText("Status") } << 1 << 1u
        << NoDate << 3u << NoDate;
}

void TestLoans::twoWriters()
{
    QFETCH(bool, newLoan);
    QFETCH(QString, first);
    QFETCH(QStringList, firstChanges);
    QFETCH(QString, second);
    QFETCH(QStringList, secondChanges);
    QFETCH(QStringList, secondTold);
    QFETCH(int, rows);
    QFETCH(unsigned, storedStatus);
    QFETCH(int, storedUntil);
    QFETCH(unsigned, shownStatus);
    QFETCH(int, shownUntil);

    if (!newLoan)
        QVERIFY(addLoan(Dune, A, C, 1));
    // Each name but "C" means Anna, so "A2" is a second model under the same login.
    const auto userOf = [](const QString& actor) { return actor == QLatin1String("C") ? C : A; };
    std::unique_ptr<Medium> dune = medium(Dune, A);
    // Both load before either stores.
    std::unique_ptr<LoanModel> firstModel;
    if (first != QLatin1String("removed")) {
        loginAs(userOf(first));
        firstModel = std::make_unique<LoanModel>(dune.get(), userOf(first));
    }
    // The second model loads now, before the first one stores. That makes its values outdated
    // later, which is what the test is about.
    loginAs(userOf(second));
    LoanModel secondModel(dune.get(), userOf(second));
    QCOMPARE(secondModel.rowCount(), 1);
    // Attached before any change is made, so that the check for stale cells at the end covers them
    // all.
    SorvTest::PaintedCells shown(&secondModel);

    // A failing QVERIFY2 returns from this lambda only, not from the test. Each call must
    // therefore be followed by a look at currentTestFailed().
    const auto change = [](LoanModel& model, const QStringList& changes) {
        for (const QString& step : changes) {
            // All that follows the first space: "until 14" gives "14". For "to C" the value is not
            // used, as that step can only mean Carl.
            const QString value = step.section(QLatin1Char(' '), 1);
            if (step.startsWith(QLatin1String("status")))
                QVERIFY2(model.setData(model.index(0, StatusColumn), value.toUInt()), qPrintable(step));
            else if (step.startsWith(QLatin1String("until")))
                QVERIFY2(model.setData(model.index(0, DueDateColumn), dueIn(value.toInt())), qPrintable(step));
            else
                QVERIFY2(model.setData(model.index(0, LoanerColumn), C), qPrintable(step));
        }
    };
    if (firstModel) {
        // The second writer logged in last, so the login has to be switched back before the first
        // one changes and saves.
        loginAs(userOf(first));
        change(*firstModel, firstChanges);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy firstErrors(firstModel.get(), &LoanModel::error);
        QVERIFY2(firstModel->store(), qPrintable(SorvTest::signalTexts(firstErrors).join('\n')));
    } else {
        QVERIFY(cat.db->exec(QStringLiteral("DELETE FROM sorvanite_loanedmaterials")));
    }

    loginAs(userOf(second));
    change(secondModel, secondChanges);
    if (QTest::currentTestFailed())
        return;
    QSignalSpy errors(&secondModel, &LoanModel::error);
    QSignalSpy information(&secondModel, &LoanModel::information);
    // The return value and the messages must agree: true without any message, false with the
    // expected one.
    QCOMPARE(secondModel.store(), secondTold.isEmpty());
    QCOMPARE(SorvTest::signalTexts(errors), secondTold);
    QCOMPARE(SorvTest::signalTexts(information), QStringList());

    // Read over the admin connection, so the check does not depend on what the logged-in account
    // may see.
    QSqlQuery stored(cat.db->admin());
    QVERIFY(stored.exec(QStringLiteral("SELECT id, status, DATE(loanedUntil) FROM sorvanite_loanedmaterials")));
    QCOMPARE(stored.size(), rows);
    const LoanItem* loan = secondModel.loanItemFromIndex(secondModel.index(0, 0));
    // In the row where the loan was removed there is nothing to read; the row count above is the
    // whole check.
    if (rows == 1) {
        QVERIFY(stored.next());
        QCOMPARE(stored.value(1).toUInt(), storedStatus);
        QCOMPARE(stored.value(2).toDate(), dueIn(storedUntil));
        if (secondTold.isEmpty())
            QCOMPARE(loan->row(), stored.value(0).toUInt());
    }
    // Stored: the table shows the row, the other user's change with it.
    // Refused: the user's input, still to be saved.
    QCOMPARE(loan->modified(), !secondTold.isEmpty());
    // The cells are read from the model without the view's delegates, so the state appears as its
    // number and not as its name.
    QCOMPARE(shown.painted(0, QStringLiteral("Status")), QString::number(shownStatus));
    QCOMPARE(shown.painted(0, QStringLiteral("Due Date")), dueIn(shownUntil).toString(Qt::ISODate));
    QVERIFY2(shown.staleCells().isEmpty(), qPrintable(shown.staleCells().join('\n')));
    if (secondTold.isEmpty())
        QCOMPARE(shown.painted(0, QStringLiteral("Last Change")), QDate::currentDate().toString(Qt::ISODate));

    // Saved again: nothing more is written, nor told.
    const QStringList before = cat.checksums({ QStringLiteral("sorvanite_loanedmaterials") });
    errors.clear();
    QCOMPARE(secondModel.store(), secondTold.isEmpty());
    QCOMPARE(SorvTest::signalTexts(errors), secondTold);
    QCOMPARE(cat.checksums({ QStringLiteral("sorvanite_loanedmaterials") }), before);
}

// Each step: who acts, "to C" when he first makes Carl the loaner, the state
// he sets, "until" when he then sets a due date in two weeks. After each
// step the loan is stored and the row's state compared.
void TestLoans::lifecycleData()
{
    // Entry i of "stored" is the state in the database after step i, so both lists need the same
    // length.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<unsigned>>("stored");

    using L = QList<unsigned>;
    QTest::newRow("request, deny") << QStringList{ "C 1", "A 2" } << L{ 1, 2 };
    QTest::newRow("request, cancel") << QStringList{ "C 1", "C 6" } << L{ 1, 6 };
    // The fourth step asks for 6 but 3 is stored, as withdrawing the request for return leaves the
    // medium lent. Only the last step ends the loan.
    QTest::newRow("request, lend, ask back, take back the request, returned")
        << QStringList{ "C 1", "A 3 until", "A 4", "A 6", "A 5" } << L{ 1, 3, 4, 3, 5 };
    QTest::newRow("owner lends on his own") << QStringList{ "A to C 3 until", "A 5" } << L{ 3, 5 };
}

void TestLoans::lifecycleByButtons_data()
{
    lifecycleData();
}

void TestLoans::lifecycleByButtons()
{
    runLifecycle(false);
}

void TestLoans::lifecycleByStateList_data()
{
    lifecycleData();
}

void TestLoans::lifecycleByStateList()
{
    runLifecycle(true);
}

// Plays the steps one by one, each with a fresh login and a fresh widget, so every actor works
// from what the step before has stored. Two ways of choosing the state share the rest of the code.
void TestLoans::runLifecycle(bool byStateList)
{
    QFETCH(QStringList, steps);
    QFETCH(QList<unsigned>, stored);

    std::unique_ptr<Medium> dune = medium(Dune, A);
    const QDate until = QDate::currentDate().addDays(14);
    for (int i = 0; i < steps.size(); ++i) {
        const QString step = steps.at(i);
        QStringList words = step.split(QLatin1Char(' '));
        // "A to C 3 until" is taken apart like this: the actor A goes first, then "to" and "C" are
        // dropped, which leaves "3" and "until", that is state 3 with a date to set.
        const unsigned actor = words.takeFirst() == QLatin1String("A") ? A : C;
        const bool toC = words.first() == QLatin1String("to");
        if (toC)
            words = words.mid(2);
        const unsigned state = words.first().toUInt();
        const bool setsDate = words.contains(QStringLiteral("until"));

        loginAs(actor);
        MediumLoanWidget widget;
        widget.setMedium(dune.get());
        QVERIFY(EditorTest::showExposed(&widget));
        VTableView* view = widget.findChild<VTableView*>();
        QVERIFY(view);
        LoanModel* model = qobject_cast<LoanModel*>(view->model());
        QVERIFY(model);
        // One line in each step: the open loan, or a prepared one as long as nothing is stored.
        QCOMPARE(model->rowCount(), 1);
        LoanItem* loan = model->loanItemFromIndex(model->index(0, 0));
        QCOMPARE(loan->owner(), A);
        if (toC) {
            // Must come before the state: the owner cannot lend without a recipient.
            QVERIFY(model->setData(model->index(0, LoanerColumn), C));
            QCOMPARE(loan->recipient(), C);
        }

        if (byStateList) {
            view->edit(model->index(0, StatusColumn));
            // A QPointer, as the view deletes the editor after the choice and the check below
            // waits for exactly that.
            QPointer<QComboBox> combo = view->findChild<QComboBox*>();
            QVERIFY2(combo, qPrintable(step));
            // choose() needs an entry that exists; this also proves that the list offers the step
            // to this actor.
            QVERIFY2(combo->findText(StateNames.at(int(state) - 1)) >= 0, qPrintable(step));
            choose(combo, StateNames.at(int(state) - 1));
            // The choice closes the list at once.
            QVERIFY2(!view->indexWidget(model->index(0, StatusColumn)), qPrintable(step));
            // The view deletes a closed editor later, through the event loop, so the check has to
            // keep events running.
            QTRY_VERIFY(combo.isNull());
        } else {
            // The buttons stay disabled until a loan has been clicked, see stateButtons().
            QVERIFY(EditorTest::clickCell(view, model->index(0, OwnerColumn)));
            QPushButton* button = widget.findChild<QPushButton*>(QStringLiteral("status%1").arg(state));
            QVERIFY(button);
            QVERIFY2(button->isEnabled(), qPrintable(step));
            QTest::mouseClick(button, Qt::LeftButton);
        }
        if (setsDate)
            QVERIFY(model->setData(model->index(0, DueDateColumn), until));
        QVERIFY2(widget.modified(), qPrintable(step));
        QVERIFY(widget.store(false));
        QVERIFY(!widget.modified());
        // Saved again, as the editor may: the loan is written once.
        QVERIFY(widget.store(false));

        QSqlQuery rows(cat.db->admin());
        QVERIFY(rows.exec(QStringLiteral("SELECT ownerId, recipientId, status, DATE(loanedUntil),"
                                         " loanedUntil='0000-00-00 00:00:00' FROM sorvanite_loanedmaterials")));
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.next());
        QCOMPARE(rows.value(0).toUInt(), A);
        QCOMPARE(rows.value(1).toUInt(), C);
        QCOMPARE(rows.value(2).toUInt(), stored.at(i));
        // A due date stays once it is set. In the third row, "A 4" at i = 2 does not name a date,
        // but the earlier "A 3 until" does, so the date is still expected; at i = 0 the zero
        // date-time is.
        if (step.contains(QStringLiteral("until")) || steps.mid(0, i).join(' ').contains(QStringLiteral("until")))
            QCOMPARE(rows.value(3).toDate(), until);
        else
            QVERIFY2(rows.value(4).toBool(), "a loan without due date keeps the zero date-time");
    }

    // A finished loan leaves the page, which then offers a new one.
    loginAs(A);
    LoanModel model(dune.get(), A);
    QCOMPARE(model.rowCount(), 1);
    const LoanItem* shown = model.loanItemFromIndex(model.index(0, 0));
    const bool finished = stored.last() == 2 || stored.last() == 5 || stored.last() == 6;
    // Row 0 is a loan that is not stored: after "C 1", "A 2" the page shows a prepared loan with
    // status 0, since the denied one has left.
    QCOMPARE(shown->row() == 0, finished);
    QCOMPARE(shown->status(), finished ? 0u : stored.last());
}

void TestLoans::stateListOffersCurrentAndPermitted_data()
{
    QTest::addColumn<unsigned>("viewer");
    QTest::addColumn<unsigned>("material");
    QTest::addColumn<unsigned>("state");
    QTest::addColumn<QStringList>("entries");
    // The position of the entry shown first when the list opens.
    QTest::addColumn<int>("current");

    // The entries are sorted by name and not by state id. In the next row that puts "Request
    // Canceled" (6) before "Return Requested" (4), and the current state at position 1.
    QTest::newRow("owner, loaned") << A << Dune << 3u
                                   << QStringList{ "Loaned", "Return Requested", "Returned" } << 0;
    QTest::newRow("owner, return requested") << A << Dune << 4u
                                             << QStringList{ "Request Canceled", "Return Requested", "Returned" } << 1;
    QTest::newRow("recipient, requested") << C << Dune << 1u << QStringList{ "Loan Requested", "Request Canceled" } << 0;
    QTest::newRow("recipient, loaned") << C << Dune << 3u << QStringList{ "Loaned" } << 0;
    // State 0 has no name, so the list holds only the permitted states. The combo box then shows
    // its first entry although nobody chose it, the case in which a commit without a choice could
    // do harm.
    QTest::newRow("third user, prepared") << B << Dune << 0u << QStringList{ "Loan Requested" } << 0;
    QTest::newRow("another user, for an owner without login, prepared")
        << B << Emma << 0u << QStringList{ "Loan Denied", "Loan Requested", "Loaned" } << 0;
    QTest::newRow("owner, prepared") << A << Dune << 0u << QStringList{ "Loan Denied", "Loaned" } << 0;
}

// The list holds the current state and the permitted ones, by name. Opening
// it and leaving it again is no choice: nothing is written.
void TestLoans::stateListOffersCurrentAndPermitted()
{
    QFETCH(unsigned, viewer);
    QFETCH(unsigned, material);
    QFETCH(unsigned, state);
    QFETCH(QStringList, entries);
    QFETCH(int, current);

    const unsigned owner = material == Dune ? A : D;
    // A prepared loan is not a row in the table; the model supplies it.
    if (state != 0)
        QVERIFY(addLoan(material, owner, C, state));
    loginAs(viewer);
    std::unique_ptr<Medium> shown = medium(material, owner);
    LoanModel model(shown.get(), viewer);
    QCOMPARE(model.rowCount(), 1);
    LoanItem* loan = model.loanItemFromIndex(model.index(0, 0));
    // Makes the prepared loan complete, so that lending would be possible. The flag this sets is
    // cleared right after, and the last check sees only what the editor did.
    if (viewer == A && state == 0)
        QVERIFY(model.setData(model.index(0, LoanerColumn), C));
    loan->setModified(false);

    VTableView view;
    view.setModel(&model);
    model.addItemDelegates(&view);
    QVERIFY(EditorTest::showExposed(&view));
    QAbstractItemDelegate* delegate = view.itemDelegateForColumn(StatusColumn);
    QVERIFY(qobject_cast<DelegateLoanStati*>(delegate));
    QSignalSpy commits(delegate, &QAbstractItemDelegate::commitData);

    view.edit(model.index(0, StatusColumn));
    QPointer<QComboBox> combo = view.findChild<QComboBox*>();
    QVERIFY(combo);
    QCOMPARE(entriesOf(combo), entries);
    QCOMPARE(combo->currentIndex(), current);
    // Lets queued signals arrive, so that a commit sent right after opening would be counted
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(commits.count(), 0);
    QCOMPARE(view.indexWidget(model.index(0, StatusColumn)), combo.data());

    // Leaving the list, as on focus loss, commits without a choice.
    emit delegate->commitData(combo);
    // For the prepared rows the state must still be 0, although the list displays its first entry.
    QCOMPARE(loan->status(), state);
    QVERIFY(!loan->modified());
}

void TestLoans::dueDates_data()
{
    QTest::addColumn<int>("daysFromToday");
    QTest::addColumn<bool>("noDate");
    QTest::addColumn<bool>("overdue");

    // With noDate set the number of days is ignored.
    QTest::newRow("no due date") << 0 << true << false;
    QTest::newRow("due yesterday") << -1 << false << true;
    QTest::newRow("due a year ago") << -365 << false << true;
    // The day itself still counts as in time; a loan is overdue from the day after.
    QTest::newRow("due today") << 0 << false << false;
    QTest::newRow("due tomorrow") << 1 << false << false;
}

// Carl asks for the medium, which stores his loan without due date; the
// owner's date is then written as the database would hold it.
void TestLoans::dueDates()
{
    QFETCH(int, daysFromToday);
    QFETCH(bool, noDate);
    QFETCH(bool, overdue);

    std::unique_ptr<Medium> dune = medium(Dune, A);
    {
        // The block ends the model's life before the row is changed from outside.
        loginAs(C);
        LoanModel model(dune.get(), C);
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(model.setData(model.index(0, StatusColumn), 1u));
        QSignalSpy errors(&model, &LoanModel::error);
        QVERIFY(model.store());
        QCOMPARE(errors.count(), 0);
    }
    // Proves the starting point: the request is stored with the zero date-time, which has to come
    // back as a null date and not as a date long past.
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_loanedmaterials"
                                      " WHERE loanedUntil='0000-00-00 00:00:00' AND status=1")), 1);
    const QDate until = QDate::currentDate().addDays(daysFromToday);
    if (!noDate)
        QVERIFY(cat.db->exec(QStringLiteral("UPDATE sorvanite_loanedmaterials SET loanedUntil='%1'")
                                 .arg(until.toString(Qt::ISODate))));

    // A model loads when it is built, so the login is switched between the two: Anna's page for
    // the medium and Carl's summary of his loans.
    loginAs(A);
    LoanModel perMedium(dune.get(), A);
    loginAs(C);
    // Without a medium the model lists the loans of the logged-in user; 0 stands for "whoever that
    // is".
    LoanModel perUser(0u);
    for (LoanModel* model : { &perMedium, &perUser }) {
        QCOMPARE(model->rowCount(), 1);
        const LoanItem* loan = model->loanItemFromIndex(model->index(0, 0));
        QCOMPARE(loan->loanedUntil(), noDate ? QDate() : until);
        QCOMPARE(loan->loanedUntil().isNull(), noDate);
        // The whole line is marked, not just the date, so each column has to return the brush.
        for (int column = 0; column < model->columnCount(); ++column) {
            const QBrush brush = model->data(model->index(0, column), Qt::BackgroundRole).value<QBrush>();
            QCOMPARE(brush.style() != Qt::NoBrush, overdue);
            if (overdue)
                QCOMPARE(brush.color(), Overdue);
        }
        VTableView view;
        view.setModel(model);
        model->addItemDelegates(&view);
        // Asked for by title, as the column is 2 in the form per medium and 3 in the form per
        // user.
        const int status = model->indexOf(QStringLiteral("Status"));
        const QRgb painted = paintedCell(view.itemDelegateForColumn(status), model->index(0, status));
        // The brush from the model is not enough: the delegate paints its cells itself and has to
        // show the mark too. Without one, the plain base colour is expected.
        if (overdue)
            QVERIFY(isRed(painted));
        else
            QCOMPARE(QColor(painted), Base);
    }
}

void TestLoans::finishedLoansLeave_data()
{
    QTest::addColumn<unsigned>("state");
    QTest::addColumn<bool>("open");

    // States 1, 3 and 4 are open; 2, 5 and 6 are finished. The state's name serves as the name of
    // the row.
    for (unsigned state = 1; state <= 6; ++state)
        QTest::addRow("%s", qPrintable(StateNames.at(int(state) - 1))) << state << (state != 2 && state != 5 && state != 6);
}

void TestLoans::finishedLoansLeave()
{
    QFETCH(unsigned, state);
    QFETCH(bool, open);

    QVERIFY(addLoan(Dune, A, C, state));
    std::unique_ptr<Medium> dune = medium(Dune, A);
    loginAs(A);
    // User 0 makes the model take the logged-in user, which the next line confirms.
    LoanModel perMedium(dune.get(), 0u);
    QCOMPARE(perMedium.user(), A);
    QCOMPARE(perMedium.rowCount(), 1);
    const LoanItem* shown = perMedium.loanItemFromIndex(perMedium.index(0, 0));
    QCOMPARE(shown->status(), open ? state : 0u);
    QCOMPARE(shown->row() != 0, open);
    // The page of a finished loan offers a new one, to nobody yet.
    QCOMPARE(shown->recipient(), open ? C : 0u);
    // Filling in the prepared loan is no change by the user; otherwise merely opening the page
    // would ask for a save.
    QVERIFY(!shown->modified());

    for (unsigned viewer : { A, C }) {
        loginAs(viewer);
        LoanModel perUser(0u);
        // Unlike the page of a medium, the summary of a user offers no prepared loan, so it is
        // empty when the only loan is finished.
        QCOMPARE(perUser.rowCount(), open ? 1 : 0);
        if (open)
            QCOMPARE(perUser.data(perUser.index(0, 0)).toString(), QStringLiteral("Dune"));
    }
}

// Anna and Bert both own "Dune"; Anna lends her copy to Carl.
void TestLoans::coOwnerSeesOnlyHisOwnLoans()
{
    // The medium now has two owners but only Anna's copy is lent, so a filter on the medium alone
    // would show Bert her loan.
    QVERIFY(cat.addOwner(Dune, B));
    QVERIFY(addLoan(Dune, A, C, 3));

    loginAs(B);
    std::unique_ptr<Medium> bertsDune = medium(Dune, B);
    LoanModel bertsPage(bertsDune.get(), B);
    QCOMPARE(bertsPage.rowCount(), 1);
    const LoanItem* prepared = bertsPage.loanItemFromIndex(bertsPage.index(0, 0));
    // Bert gets a prepared loan of his own: no row, state 0, himself as owner.
    QCOMPARE(prepared->row(), 0u);
    QCOMPARE(prepared->status(), 0u);
    QCOMPARE(prepared->owner(), B);
    QCOMPARE(prepared->recipient(), 0u);

    loginAs(C);
    LoanModel carlsLoans(0u);
    QCOMPARE(carlsLoans.rowCount(), 1);
    // The form per user starts with "Medium", which shifts all other columns by one.
    QCOMPARE(carlsLoans.data(carlsLoans.index(0, 1 + OwnerColumn)).toUInt(), A);
    QCOMPARE(carlsLoans.data(carlsLoans.index(0, 1 + LoanerColumn)).toUInt(), C);

    // Bert's summary has no loan: he lends nothing and borrows nothing.
    loginAs(B);
    LoanModel bertsLoans(0u);
    QCOMPARE(bertsLoans.rowCount(), 0);
}

void TestLoans::formsAndDelegates_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("statusColumn");

    const QStringList five = { "Owner", "Loaner", "Status", "Due Date", "Last Change" };
    QTest::newRow("per medium") << "medium" << five << 2 << 2;
    QTest::newRow("per user") << "user" << (QStringList{ "Medium" } + five) << 2 << 3;
    // A login that matches no user gets the columns without "Medium" and no rows, and building the
    // model must still work.
    QTest::newRow("per user, login without users row") << "unknown" << five << 0 << 2;
}

void TestLoans::formsAndDelegates()
{
    QFETCH(QString, form);
    QFETCH(QStringList, titles);
    QFETCH(int, rows);
    QFETCH(int, statusColumn);

    QVERIFY(addLoan(Dune, A, C, 3));
    QVERIFY(addLoan(Dune, A, B, 1));
    std::unique_ptr<Medium> dune = medium(Dune, A);
    std::unique_ptr<LoanModel> model;
    if (form == QLatin1String("medium")) {
        // Carl sees both loans of the medium, his own and Bert's request.
        loginAs(C);
        model = std::make_unique<LoanModel>(dune.get(), C);
    } else if (form == QLatin1String("user")) {
        loginAs(A);
        model = std::make_unique<LoanModel>(0u);
    } else {
        cat.loginAs(cat.db->addAccount(QStringLiteral("nobody")));
        model = std::make_unique<LoanModel>(0u);
    }

    QCOMPARE(model->columnCount(), titles.size());
    for (int column = 0; column < titles.size(); ++column)
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), titles.at(column));
    // One column past the end has to give an invalid value.
    QVERIFY(!model->headerData(titles.size(), Qt::Horizontal).isValid());
    QCOMPARE(model->indexOf(QStringLiteral("Status")), statusColumn);
    QCOMPARE(model->rowCount(), rows);
    QCOMPARE(model->headerData(0, Qt::Vertical), QVariant(1));

    VTableView view;
    view.setModel(model.get());
    model->addItemDelegates(&view);
    // A null view must be ignored. Called after the real one, so the checks below also show that
    // the view's delegates were left alone.
    model->addItemDelegates(nullptr);
    QVERIFY(qobject_cast<DelegateLoanStati*>(view.itemDelegateForColumn(statusColumn)));
    QVERIFY(qobject_cast<DelegateDueDate*>(view.itemDelegateForColumn(statusColumn + 1)));
    // One user delegate serves the owner and the loaner.
    QAbstractItemDelegate* users = view.itemDelegateForColumn(statusColumn - 2);
    QVERIFY(qobject_cast<DelegateUser*>(users));
    QCOMPARE(view.itemDelegateForColumn(statusColumn - 1), users);
    // The view is the parent, so the delegates are deleted together with it.
    QCOMPARE(users->parent(), &view);
    model->hideAndResizeColumns(&view);
    for (int column = 0; column < titles.size(); ++column)
        QVERIFY(!view.isColumnHidden(column));
}

void TestLoans::modelTester_data()
{
    QTest::addColumn<bool>("perUser");
    QTest::newRow("per medium") << false;
    QTest::newRow("per user") << true;
}

void TestLoans::modelTester()
{
    QFETCH(bool, perUser);

    QVERIFY(addLoan(Dune, A, C, 1));
    QVERIFY(addLoan(Dune, A, B, 3, QDate::currentDate().addDays(-3)));
    // Anna borrows this one. It belongs to her summary but not to the page of "Dune", hence three
    // rows in one form and two in the other.
    QVERIFY(addLoan(Emma, D, A, 3));
    loginAs(A);
    std::unique_ptr<Medium> dune = medium(Dune, A);
    std::unique_ptr<LoanModel> model = perUser ? std::make_unique<LoanModel>(0u)
                                               : std::make_unique<LoanModel>(dune.get(), A);
    // Stays attached to the model to the end of the test and checks its signals and indexes during
    // each change, clear() and reload() included.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model->rowCount(), perUser ? 3 : 2);
    // The shift caused by the "Medium" column, added to each column number below.
    const int k = perUser ? 1 : 0;
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);

    // Three refused writes: the owner is fixed, the date of the last change is not entered by
    // hand, and only the edit role is accepted. None of them may send dataChanged.
    QVERIFY(!model->setData(model->index(0, k + OwnerColumn), B));
    QVERIFY(!model->setData(model->index(0, k + LastChangeColumn), QDate::currentDate()));
    QVERIFY(!model->setData(model->index(0, k + StatusColumn), 3u, Qt::DisplayRole));
    QCOMPARE(changes.count(), 0);
    const Qt::ItemFlags ownerFlags = model->flags(model->index(0, k + OwnerColumn));
    QVERIFY(!(ownerFlags & Qt::ItemIsEditable));
    QVERIFY(model->flags(model->index(0, k + DueDateColumn)) & Qt::ItemIsEditable);

    for (int row = 0; row < model->rowCount(); ++row) {
        const LoanItem* loan = model->loanItemFromIndex(model->index(row, 0));
        // The order of the rows is not assumed; the one loan in state 1 is found by its value.
        if (loan->status() == 1) {
            QVERIFY(model->setData(model->index(row, k + StatusColumn), 3u));
            QVERIFY(model->setData(model->index(row, k + DueDateColumn), QDate::currentDate().addDays(7)));
        }
    }
    // One signal for each accepted change. Each covers the table from the first cell to the last,
    // because a change can alter the colour of the whole line.
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.last().at(0).toModelIndex(), model->index(0, 0));
    QCOMPARE(changes.last().at(1).toModelIndex(), model->index(model->rowCount() - 1, model->columnCount() - 1));
    QVERIFY(model->store());
    // Three in both forms: the requested loan has just been lent, and the other two, Emma's
    // included, were in state 3 from the start.
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_loanedmaterials WHERE status=3")), 3);

    QVERIFY(model->clear());
    QCOMPARE(model->rowCount(), 0);
    // The loans are still in the database, but after clear() a reload brings no rows back.
    QVERIFY(model->reload());
    QCOMPARE(model->rowCount(), 0);
}

void TestLoans::stateButtons_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("enabled");

    // Carl may only ask for a prepared loan of an owner who logs in, so one of the six buttons is
    // enabled.
    QTest::newRow("six states") << "six" << 6 << 1 << QStringList{ "status1" };
    // With a state missing the prepared loan is still listed, but a click on it enables no button,
    // not even the one for asking.
    QTest::newRow("a state row missing") << "five" << 5 << 1 << QStringList();
    QTest::newRow("login without users row") << "nobody" << 6 << 0 << QStringList();
    QTest::newRow("no medium") << "none" << 6 << 0 << QStringList();
}

// Carl opens the loan page of Anna's medium and clicks its prepared loan.
void TestLoans::stateButtons()
{
    QFETCH(QString, situation);
    QFETCH(int, buttons);
    QFETCH(int, rows);
    QFETCH(QStringList, enabled);

    if (situation == QLatin1String("five"))
        QVERIFY(cat.db->exec(QStringLiteral("DELETE FROM sorvanite_loanstati WHERE id=6")));
    if (situation == QLatin1String("nobody"))
        cat.loginAs(cat.db->addAccount(QStringLiteral("nobody")));
    else
        loginAs(C);

    // The buttons are there before any medium is set, so the situation has to be arranged before
    // the widget is built.
    MediumLoanWidget widget;
    QList<QPushButton*> list = widget.findChildren<QPushButton*>();
    QCOMPARE(list.size(), buttons);
    for (int i = 0; i < buttons; ++i) {
        QCOMPARE(list.at(i)->objectName(), QStringLiteral("status%1").arg(i + 1));
        QCOMPARE(list.at(i)->text(), ActionTexts.at(i));
        // statiMap() takes the name of a state; value 1 is the button's text and value 2 its tool
        // tip. An unknown name gives an empty map.
        QCOMPARE(MediumLoanWidget::statiMap(StateNames.at(i)).value(1), ActionTexts.at(i));
        QCOMPARE(list.at(i)->toolTip(), MediumLoanWidget::statiMap(StateNames.at(i)).value(2));
    }
    QVERIFY(MediumLoanWidget::statiMap(QStringLiteral("Lost")).isEmpty());

    std::unique_ptr<Medium> dune = medium(Dune, A);
    // Without a medium the whole widget is disabled.
    widget.setMedium(situation == QLatin1String("none") ? nullptr : dune.get());
    QCOMPARE(widget.isEnabled(), situation != QLatin1String("none"));
    QVERIFY(EditorTest::showExposed(&widget));
    // Showing a loan is not choosing it: all buttons wait for a click in the table.
    for (QPushButton* button : list)
        QVERIFY(!button->isEnabled());
    VTableView* view = widget.findChild<VTableView*>();
    QCOMPARE(view->model()->rowCount(), rows);
    if (rows == 0)
        return;

    QVERIFY(EditorTest::clickCell(view, view->model()->index(0, 0)));
    QStringList on;
    for (QPushButton* button : list) {
        if (button->isEnabled())
            on << button->objectName();
    }
    QCOMPARE(on, enabled);

    // Moving the current cell by keyboard chooses no loan.
    widget.setMedium(dune.get());
    // The view keeps its own delegate and the three of the new model only.
    QCOMPARE(view->findChildren<QAbstractItemDelegate*>(QString(), Qt::FindDirectChildrenOnly).size(), 4);
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 1));
    QTest::keyClick(view, Qt::Key_Left);
    for (QPushButton* button : list)
        QVERIFY(!button->isEnabled());
}

void TestLoans::storeWithoutMedium()
{
    MediumLoanWidget widget;
    QSignalSpy errors(&widget, &MediumLoanWidget::error);
    // No medium was ever set, so there is no model to save. That has to be reported as an error
    // and not pass for a success with nothing to do.
    QVERIFY(!widget.store(false));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Could not store loan changes. (No loan model)"));
}

void TestLoans::dialogStoresOrStaysOpen_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("stored") << false;
    QTest::newRow("refused by the database") << true;
}

// Carl asks for Anna's medium in the loan dialog that a page opened.
void TestLoans::dialogStoresOrStaysOpen()
{
    QFETCH(bool, refused);

    // The trigger turns each insert into an error with a known text, which the message is compared
    // with at the end.
    if (refused)
        QVERIFY(cat.db->exec(QStringLiteral("CREATE TRIGGER refuse_loans BEFORE INSERT ON sorvanite_loanedmaterials"
                                            " FOR EACH ROW SIGNAL SQLSTATE '45000'"
                                            " SET MESSAGE_TEXT = 'loans are closed'")));
    loginAs(C);
    std::unique_ptr<Medium> dune = medium(Dune, A);
    VWidget page;
    QSignalSpy pageErrors(&page, &VWidget::error);
    MediumLoanDialog* dialog = new MediumLoanDialog(dune.get(), &page);
    // Passes the dialog's messages on to the page, where they are still available after the dialog
    // has been deleted.
    VObject::connectByPass(&page, dialog);
    QCOMPARE(dialog->objectName(), QStringLiteral("mediumLoanDialog"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Loan Manager"));

    bool stayedOpen = false;
    SorvTest::DialogAnswerer answerer;
    // exec() blocks until the dialog closes, so the clicks have to be registered before it and run
    // from within its event loop.
    answerer.answerWith([&](QWidget* shown) {
        VTableView* view = shown->findChild<VTableView*>();
        QVERIFY(EditorTest::clickCell(view, view->model()->index(0, 0)));
        QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("status1")), Qt::LeftButton);
        QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
        // OK closes the dialog only when the loan was stored. If it is still open it has to be
        // cancelled here, or exec() would never return.
        stayedOpen = shown->isVisible();
        if (stayedOpen)
            QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    const int result = dialog->exec();
    // Deleted before the checks, since a failing one leaves the function at once.
    delete dialog;

    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(stayedOpen, refused);
    QCOMPARE(result, refused ? int(QDialog::Rejected) : int(QDialog::Accepted));
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_loanedmaterials")), refused ? 0 : 1);
    QCOMPARE(pageErrors.count(), refused ? 1 : 0);
    if (refused) {
        const QString message = pageErrors.at(0).at(0).toString();
        // The server's words, never the statement.
        QVERIFY2(message.startsWith(QStringLiteral("Could not store loan item\nError: loans are closed")),
                 qPrintable(message));
    }
}

void TestLoans::dueDateEditor_data()
{
    QTest::addColumn<QDate>("stored");
    // Typed into the open editor, "\n" for Return; "leave": another cell is clicked.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QDate>("expected");

    const QDate today = QDate::currentDate();
    // The editor starts at today, but leaving it without a key must not turn that into a due date.
    QTest::newRow("opened and left") << QDate() << "leave" << QDate();
    // Eight digits without separators fill year, month and day in turn: 2027, 03, 15.
    QTest::newRow("typed, year included") << QDate() << "20270315\n" << QDate(2027, 3, 15);
    // Return confirms the date on offer, even untouched. That is the difference from leaving the
    // editor by a click.
    QTest::newRow("today confirmed") << QDate() << "\n" << today;
    QTest::newRow("a due date kept") << QDate(2025, 6, 30) << "leave" << QDate(2025, 6, 30);
}

// Anna gives her loan of "Dune" a due date in the loan dialog, by the keys
// alone: the editor starts at today, or at the date the loan has.
void TestLoans::dueDateEditor()
{
    QFETCH(QDate, stored);
    QFETCH(QString, keys);
    QFETCH(QDate, expected);

    // Without a stored date no row is written, and the date goes into the prepared loan.
    if (stored.isValid())
        QVERIFY(addLoan(Dune, A, C, 3, stored));
    loginAs(A);
    std::unique_ptr<Medium> dune = medium(Dune, A);
    MediumLoanDialog dialog(dune.get());
    dialog.show();
    // The keys go to the active window.
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* view = dialog.findChild<VTableView*>(QStringLiteral("loanView"));
    QVERIFY(view);
    const QModelIndex due = view->model()->index(0, DueDateColumn);
    QVERIFY(EditorTest::clickCell(view, due));
    view->edit(due);
    // Views place their cell editors in the viewport.
    QDateEdit* editor = view->viewport()->findChild<QDateEdit*>();
    QVERIFY(editor);
    QTRY_VERIFY(editor->hasFocus());
    QCOMPARE(editor->date(), stored.isValid() ? stored : QDate::currentDate());
    // The whole date shows in the cell.
    QVERIFY2(editor->width() >= editor->sizeHint().width(), qPrintable(QString::number(editor->width())));

    if (keys == QLatin1String("leave")) {
        QVERIFY(EditorTest::clickCell(view, view->model()->index(0, OwnerColumn)));
    } else {
        for (const QChar key : keys) {
            if (key == QLatin1Char('\n'))
                QTest::keyClick(editor, Qt::Key_Return);
            else
                QTest::keyClick(editor, key.toLatin1());
        }
    }
    // The closed editor is deleted through the event loop, so its end has to be waited for before
    // the loan is read.
    QTRY_VERIFY(!view->viewport()->findChild<QDateEdit*>());
    const LoanItem* loan = qobject_cast<LoanModel*>(view->model())->loanItemFromIndex(due);
    QCOMPARE(loan->loanedUntil(), expected);
    // A loan that got no due date is not overdue.
    const QBrush brush = due.data(Qt::BackgroundRole).value<QBrush>();
    // A null date sorts before each valid one, so without isValid() a loan that has no due date
    // would count as overdue.
    QCOMPARE(brush.style() != Qt::NoBrush, expected.isValid() && expected < QDate::currentDate());
}

void TestLoans::dialogShowsItsColumns_data()
{
    QTest::addColumn<QSize>("closedAt"); // the size of the dialog last closed; empty: never opened
    QTest::addColumn<bool>("keepsSize");

    QTest::newRow("first opening") << QSize() << false;
    // Narrower than the five columns need, so the remembered size must give way.
    QTest::newRow("closed small") << QSize(160, 90) << false;
    QTest::newRow("closed large") << QSize(1000, 420) << true;
}

// The loan dialog opens at the size it was closed at, and never so narrow
// that a column, the due date's above all, is cut off.
void TestLoans::dialogShowsItsColumns()
{
    QFETCH(QSize, closedAt);
    QFETCH(bool, keepsSize);

    loginAs(A);
    std::unique_ptr<Medium> dune = medium(Dune, A);
    if (closedAt.isValid()) {
        // Stored by a dialog of that name, as an earlier one of another
        // layout may have left it.
        VDialog closed;
        // The size is remembered under the object's name. A plain dialog of the same name
        // therefore leaves what the loan dialog will find.
        closed.setObjectName(QStringLiteral("mediumLoanDialog"));
        closed.resize(closedAt);
        closed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&closed));
        // Makes sure that the window system granted the size; otherwise the comparison with
        // closedAt further down would mean nothing.
        QCOMPARE(closed.size(), closedAt);
        // Closing is what stores the size; the key checked next shows that it was.
        closed.reject();
        QVERIFY(QSettings().contains(QStringLiteral("geometries/mediumLoanDialogGeometry")));
    }

    MediumLoanDialog dialog(dune.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* view = dialog.findChild<VTableView*>(QStringLiteral("loanView"));
    QVERIFY(view);
    if (keepsSize)
        QCOMPARE(dialog.size(), closedAt);
    const int columns = view->model()->columnCount();
    QCOMPARE(columns, 5);
    // A horizontal scroll bar would mean that the columns together are wider than the view.
    QVERIFY(!view->horizontalScrollBar()->isVisible());
    for (int column = 0; column < columns; ++column) {
        // The right edge in viewport coordinates: a column at 300 with a width of 80 ends at 380,
        // and the viewport has to be at least that wide.
        const int right = view->columnViewportPosition(column) + view->columnWidth(column);
        QVERIFY2(right <= view->viewport()->width(),
                 qPrintable(QStringLiteral("column %1 ends at %2 of %3").arg(column).arg(right).arg(view->viewport()->width())));
    }
}

// Supplies main() with an application object. The class is defined in a source file and not in a
// header, so the generated moc code has to be included after it.
QTEST_MAIN(TestLoans)
#include "tst_loans.moc"
