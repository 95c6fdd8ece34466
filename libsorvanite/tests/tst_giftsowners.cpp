// The gift and owner widgets of the medium editor and the owner dialog, on
// the private server, with further users as real logins.

#include "tst_editorhelpers.h"
#include "tst_giftsownershelpers.h"
#include <mediamodelfixture.h>

#include "editor/editmedium.h"
#include "editor/mediumgiftwidget.h"
#include "editor/mediumownerdialog.h"
#include "editor/mediumownerwidget.h"
#include "model/medium.h"
#include "model/person.h"
#include "model/personsmodel.h"

#include <dialoganswerer.h>

#include <vconnectionscope.h>
#include <vobject.h>
#include <vpushbutton.h>
#include <vstoreattempt.h>
#include <vtransactionscope.h>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace EditorTest;
using namespace GiftsOwnersTest;
using namespace MediaTest;

namespace {

// Anna, Bert and Cleo log in with accounts of their own, Dora and Emil do not.
const unsigned Dollar = 2;

const char* const Refused = "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'";

VPushButton* buttonTexted(QWidget* widget, const QString& text)
{
    for (VPushButton* button : widget->findChildren<VPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// What a gift widget shows: its presentees, then its users, in list order;
// a presentee marked as given carries a "*".
QString shownBy(MediumGiftWidget* widget)
{
    QStringList lists;
    for (const char* name : { "presenteesView", "usersView" }) {
        QStringList ids;
        if (PersonsModel* model = personsOf(view(widget, name)))
            for (Person* person : model->personList())
                ids << QString::number(person->id()) + (person->markForRemovel() ? QStringLiteral("*") : QString());
        lists << ids.join(QLatin1Char(','));
    }
    return lists.join(QStringLiteral(" | "));
}

// The tests run on both widgets: a column "gift" with a row for each.
void bothWidgets()
{
    QTest::addColumn<bool>("gift");
    QTest::newRow("owners") << false;
    QTest::newRow("gifts") << true;
}

std::unique_ptr<MediumEditWidget> widgetOf(bool gift)
{
    if (gift)
        return std::make_unique<MediumGiftWidget>();
    return std::make_unique<MediumOwnerWidget>();
}

std::unique_ptr<Medium> stored(unsigned user, bool giftOnly = false)
{
    auto medium = std::make_unique<Medium>();
    medium->setId(Material);
    medium->setTitle(QStringLiteral("Present"));
    medium->setUser(user);
    medium->setGiftOnly(giftOnly);
    return medium;
}

// Runs the function once the next popup menu is open (looking again every
// few milliseconds for up to five seconds), then closes the menu.
void whileMenuOpen(std::function<void(QMenu*)> act, int triesLeft = 500)
{
    QTimer::singleShot(10, [act, triesLeft] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (triesLeft > 0)
                whileMenuOpen(act, triesLeft - 1);
            return;
        }
        act(menu);
        if (menu->isVisible())
            menu->close();
    });
}

}

class TestGiftsOwners : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void unstoredMediumIsLeftAlone_data();
    void unstoredMediumIsLeftAlone();
    void buttonsFollowClicks_data();
    void buttonsFollowClicks();
    void storeInsideCallersTransaction_data();
    void storeInsideCallersTransaction();

    void ownerLists_data();
    void ownerLists();
    void ownerStoreWritesTheDifference_data();
    void ownerStoreWritesTheDifference();
    void ownerStoreFailures_data();
    void ownerStoreFailures();
    void ownerStoreLostTry_data();
    void ownerStoreLostTry();
    void ownerStoreInCallersRetry_data();
    void ownerStoreInCallersRetry();
    void ownersTwoWriters_data();
    void ownersTwoWriters();
    void ownerFailedLoadDisables();
    void removingYourselfAsks_data();
    void removingYourselfAsks();
    void firstOwnerOfUnownedMedium();

    void dialogButtons_data();
    void dialogButtons();
    void dialogFailingOkStaysOpen_data();
    void dialogFailingOkStaysOpen();

    void giftLists_data();
    void giftLists();
    void giftStore_data();
    void giftStore();
    void handOver();
    void marking_data();
    void marking();
    void contextMenu_data();
    void contextMenu();
    void givenThenMovedBack();
    void giftOnlyLoadIsUnmodified();
    void giftFailedLoadWithdrawsNothing();
    void giftStoreFailures_data();
    void giftStoreFailures();
    void giftStoreLostTry_data();
    void giftStoreLostTry();
    void giftStoreInCallersRetry_data();
    void giftStoreInCallersRetry();
    void giftEditorSaveLostTry();
    void giftsTwoWriters_data();
    void giftsTwoWriters();

private:
    void seedOwners(const Ids& owners);
    void seedGifts(const QStringList& gifts);
    // A medium that Me alone owns, with these gifts.
    std::unique_ptr<Medium> myMedium(const QStringList& gifts, bool giftOnly = false);
    Ids owners() const;
    QStringList gifts() const;
    void refuse(const QString& when, const QString& table);
    // Another writer wins the statements the trigger watches ("BEFORE INSERT
    // ON table") with this error, on the first failures tries or on every
    // try when failures is negative; the tries are counted in lost_tries,
    // where no rollback takes them back.
    void loseTries(const QString& trigger, int code, int failures);
    int lostTries() const;
    // The presentees of the gifts of the medium still waiting.
    Ids pendingPresentees() const;
    void renameAway(const QString& table);
    // Stores the widget inside a transaction of the caller's, which runs
    // again after a try lost against another writer; counts the runs.
    static bool storeInCallersRetry(MediumEditWidget* widget, int* runs);
    // Runs act with the program logged in as this user, then as Me again.
    void asUser(unsigned user, const std::function<void()>& act);
    // The user's own price of the medium, changed through the medium's own
    // store as that user's editor stores it.
    void storeOwnPrice(unsigned user, double price);

    Catalogue cat;
    QMap<unsigned, QString> m_logins;
    QString m_renamed;
};

void TestGiftsOwners::initTestCase()
{
    cat.setUp(QStringLiteral("giftsowners"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_currencies (id, name, shortName) VALUES (2, 'Dollar', 'USD')")));
}

void TestGiftsOwners::cleanupTestCase()
{
    cat.tearDown();
}

void TestGiftsOwners::init()
{
    cat.reset();
    if (QTest::currentTestFailed())
        return;
    m_logins.clear();
    addUsers(cat, &m_logins);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(cat.addMaterial(Material, Book, QStringLiteral("Present"), 0));
}

void TestGiftsOwners::cleanup()
{
    VTransactionScope::failCommitsForTesting(false);
    cat.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS test_refuse"));
    cat.db->exec(QStringLiteral("DROP TABLE IF EXISTS lost_tries"));
    if (!m_renamed.isEmpty())
        cat.db->exec(QStringLiteral("RENAME TABLE %1_away TO %1").arg(m_renamed));
    m_renamed.clear();
    VSqlDatabase::database().close();
}

void TestGiftsOwners::seedOwners(const Ids& owners)
{
    // Every owner's row differs, so that a rewritten row shows.
    for (unsigned id : owners)
        QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice,"
                                            " boughtPriceCurrenciesId, evaluation, wish, literatureOnly)"
                                            " VALUES (%1, %2, %3, 1, %4, 1, 1)")
                                 .arg(Material).arg(id).arg(id * 1.25).arg(id % 5)));
}

// "7>22" is a pending gift from 7 to 22, "7>22*" one handed over.
void TestGiftsOwners::seedGifts(const QStringList& gifts)
{
    for (const QString& gift : gifts) {
        const bool finished = gift.endsWith(QLatin1Char('*'));
        const QStringList ids = QString(gift).remove(QLatin1Char('*')).split(QLatin1Char('>'));
        QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_gifts (materialsId, donerId, presenteeId, finished)"
                                            " VALUES (%1, %2, %3, '%4')")
                                 .arg(Material)
                                 .arg(ids.at(0), ids.at(1))
                                 .arg(finished ? QStringLiteral("2020-05-01") : QStringLiteral("0000-00-00 00:00:00"))));
    }
}

std::unique_ptr<Medium> TestGiftsOwners::myMedium(const QStringList& gifts, bool giftOnly)
{
    seedOwners({ Me });
    seedGifts(gifts);
    return stored(Me, giftOnly);
}

Ids TestGiftsOwners::owners() const
{
    Ids ids;
    QSqlQuery query(cat.db->admin());
    query.exec(QStringLiteral("SELECT usersId FROM sorvanite_userownmaterials WHERE materialsId=%1 ORDER BY usersId").arg(Material));
    while (query.next())
        ids << query.value(0).toUInt();
    return ids;
}

QStringList TestGiftsOwners::gifts() const
{
    return giftsOf(cat, Material);
}

void TestGiftsOwners::refuse(const QString& when, const QString& table)
{
    QString error;
    QVERIFY2(cat.db->exec(QStringLiteral("CREATE TRIGGER test_refuse %1 ON %2 FOR EACH ROW %3")
                              .arg(when, table, QLatin1String(Refused)),
                          &error),
             qPrintable(error));
}

void TestGiftsOwners::loseTries(const QString& trigger, int code, int failures)
{
    QVERIFY(cat.db->exec(QStringLiteral("CREATE OR REPLACE TABLE lost_tries (n INT) ENGINE=Aria")));
    const QString when = failures < 0 ? QStringLiteral("TRUE")
                                      : QStringLiteral("(SELECT COUNT(*) FROM lost_tries) <= %1").arg(failures);
    QString error;
    QVERIFY2(cat.db->exec(QStringLiteral("CREATE TRIGGER test_refuse %1 FOR EACH ROW BEGIN INSERT INTO lost_tries "
                                         "VALUES (1); IF %2 THEN SIGNAL SQLSTATE '%3' SET MYSQL_ERRNO = %4, "
                                         "MESSAGE_TEXT = 'lost against another writer'; END IF; END")
                              .arg(trigger, when, code == 1213 ? QStringLiteral("40001") : QStringLiteral("HY000"))
                              .arg(code),
                          &error),
             qPrintable(error));
}

int TestGiftsOwners::lostTries() const
{
    return cat.count(QStringLiteral("SELECT COUNT(*) FROM lost_tries"));
}

Ids TestGiftsOwners::pendingPresentees() const
{
    Ids ids;
    QSqlQuery query(cat.db->admin());
    query.exec(QStringLiteral("SELECT presenteeId FROM sorvanite_gifts WHERE materialsId=%1 AND finished < '1000-01-01'"
                              " ORDER BY presenteeId")
                   .arg(Material));
    while (query.next())
        ids << query.value(0).toUInt();
    return ids;
}

bool TestGiftsOwners::storeInCallersRetry(MediumEditWidget* widget, int* runs)
{
    return VTransactionScope::retried([&](bool, bool& again) {
        ++*runs;
        VConnectionScope connection;
        VTransactionScope transaction(connection.db(), true);
        if (widget->store(true) && transaction.commit())
            return true;
        transaction.rollback();
        again = transaction.metConcurrentWriter();
        return false;
    });
}

void TestGiftsOwners::asUser(unsigned user, const std::function<void()>& act)
{
    cat.loginAs(m_logins.value(user));
    act();
    VSqlDatabase::database().close();
    cat.loginAs(QString());
}

void TestGiftsOwners::storeOwnPrice(unsigned user, double price)
{
    cat.resetEditorTables();
    QVERIFY(cat.completeMaterial(Material));
    asUser(user, [&] {
        Medium medium(nullptr, nullptr);
        QSignalSpy errors(&medium, &Medium::error);
        QVERIFY(medium.load(Material, user));
        medium.setBoughtPrice(price);
        QVERIFY2(medium.store(false, true), qPrintable(messageTexts(errors).join(QLatin1Char('\n'))));
    });
}

void TestGiftsOwners::renameAway(const QString& table)
{
    QVERIFY(cat.db->exec(QStringLiteral("RENAME TABLE %1 TO %1_away").arg(table)));
    m_renamed = table;
}

// A medium not stored yet has no rows to hang owners or gifts on: both
// widgets stay disabled, and even a store of a modified widget writes nothing.
void TestGiftsOwners::unstoredMediumIsLeftAlone_data()
{
    bothWidgets();
}

void TestGiftsOwners::unstoredMediumIsLeftAlone()
{
    QFETCH(bool, gift);
    seedOwners({ Me });
    std::unique_ptr<MediumEditWidget> widget = widgetOf(gift);
    QSignalSpy errors(widget.get(), &VWidget::error);
    Medium fresh;
    fresh.setUser(Me);
    widget->setMedium(&fresh);
    QVERIFY(!widget->isEnabled());
    for (QTableView* list : widget->findChildren<QTableView*>())
        QVERIFY(!list->model());

    // Whatever marks it modified, nothing reaches the database.
    if (gift)
        QVERIFY(actOnGifts(static_cast<MediumGiftWidget*>(widget.get()), QStringLiteral("box")));
    else
        QVERIFY(QMetaObject::invokeMethod(widget.get(), "addOwner"));
    QVERIFY(widget->modified());
    const QStringList before = cat.checksums();
    QVERIFY(widget->store(false));
    QCOMPARE(cat.checksums(), before);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials WHERE materialsId=0")), 0);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_gifts WHERE materialsId=0")), 0);

    // Once stored, the medium is the widget's to edit.
    fresh.setId(Material);
    widget->setMedium(&fresh);
    QVERIFY(widget->isEnabled());
    QVERIFY(!widget->modified());
}

void TestGiftsOwners::buttonsFollowClicks_data()
{
    bothWidgets();
}

// A click arms the button of its list; a double click moves the user and
// disarms both.
void TestGiftsOwners::buttonsFollowClicks()
{
    QFETCH(bool, gift);
    auto medium = myMedium({ QStringLiteral("7>22") });
    std::unique_ptr<MediumEditWidget> widget = widgetOf(gift);
    widget->setMedium(medium.get());
    QVERIFY(showExposed(widget.get(), QSize(700, 400)));

    QTableView* left = view(widget.get(), gift ? "presenteesView" : "ownerView");
    QTableView* right = view(widget.get(), gift ? "usersView" : "userView");
    VPushButton* add = part<VPushButton>(widget.get(), gift ? "addPresenteeButton" : "addButton");
    VPushButton* remove = part<VPushButton>(widget.get(), gift ? "removePresenteeButton" : "removeButton");
    QVERIFY(left && right && add && remove);
    QCOMPARE(add->text(), QStringLiteral("<<"));
    QCOMPARE(remove->text(), QStringLiteral(">>"));
    QVERIFY(!add->isEnabled());
    QVERIFY(!remove->isEnabled());

    auto cell = [](QTableView* list, unsigned id) { return list->model()->index(rowOf(list, id), 0); };
    QVERIFY(clickCell(right, cell(right, Dora)));
    QVERIFY(add->isEnabled());
    QVERIFY(!remove->isEnabled());
    QVERIFY(!widget->modified());

    QTest::mouseClick(add, Qt::LeftButton);
    QVERIFY(idsOf(left).contains(Dora));
    QVERIFY(!add->isEnabled());
    QVERIFY(widget->modified());

    QVERIFY(clickCell(left, cell(left, Dora)));
    QVERIFY(remove->isEnabled());
    QTest::mouseDClick(left->viewport(), Qt::LeftButton, Qt::NoModifier, left->visualRect(cell(left, Dora)).center());
    QVERIFY(idsOf(right).contains(Dora));
    QVERIFY(!idsOf(left).contains(Dora));
    QVERIFY(!add->isEnabled());
    QVERIFY(!remove->isEnabled());
}

void TestGiftsOwners::storeInsideCallersTransaction_data()
{
    bothWidgets();
}

// With the flag true the widget writes inside the caller's transaction and
// begins none of its own, so the caller's rollback takes everything back.
void TestGiftsOwners::storeInsideCallersTransaction()
{
    QFETCH(bool, gift);
    seedOwners({ Me, Bert });
    seedGifts({ QStringLiteral("7>22"), QStringLiteral("7>23") });
    auto medium = stored(Me);
    std::unique_ptr<MediumEditWidget> widget;
    if (gift) {
        auto* gifts = new MediumGiftWidget;
        widget.reset(gifts);
        widget->setMedium(medium.get());
        for (const char* action : { "!22", "-23", "+24" })
            QVERIFY(actOnGifts(gifts, QLatin1String(action)));
    } else {
        auto* owners = new MediumOwnerWidget(medium.get());
        widget.reset(owners);
        QVERIFY(moveOwners(owners, QStringLiteral("-21")));
        QVERIFY(moveOwners(owners, QStringLiteral("+22,23")));
    }
    const QStringList before = cat.checksums();

    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.open());
    QVERIFY(db.transaction());
    QVERIFY(widget->store(true));
    QVERIFY(db.rollback());
    QCOMPARE(cat.checksums(), before);
}

void TestGiftsOwners::ownerLists_data()
{
    QTest::addColumn<Ids>("owned");
    QTest::addColumn<Ids>("users");
    QTest::newRow("no owner") << Ids() << Ids{ Me, Other, Anna, Bert, Cleo, Dora, Emil };
    QTest::newRow("the current user among others") << Ids{ Me, Bert } << Ids{ Other, Anna, Cleo, Dora, Emil };
    QTest::newRow("others only") << Ids{ Other, Emil } << Ids{ Me, Anna, Bert, Cleo, Dora };
}

void TestGiftsOwners::ownerLists()
{
    QFETCH(Ids, owned);
    QFETCH(Ids, users);
    seedOwners(owned);
    auto medium = stored(owned.value(0));
    MediumOwnerWidget widget(medium.get());
    QVERIFY(widget.isEnabled());
    QVERIFY(!widget.modified());
    QCOMPARE(idsOf(view(&widget, "ownerView")), owned);
    QCOMPARE(idsOf(view(&widget, "userView")), users);
    QCOMPARE(view(&widget, "ownerView")->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
}

void TestGiftsOwners::ownerStoreWritesTheDifference_data()
{
    QTest::addColumn<Ids>("owned");
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<Ids>("expected");

    QTest::newRow("one out, one in") << Ids{ Me, Bert } << QStringList{ "-7", "+22" } << Ids{ Bert, Cleo };
    QTest::newRow("several in at once") << Ids{ Me } << QStringList{ "+8,22,24" } << Ids{ Me, Other, Cleo, Emil };
    QTest::newRow("several out at once") << Ids{ Me, Other, Bert, Emil } << QStringList{ "-8,24" } << Ids{ Me, Bert };
    QTest::newRow("in and out again") << Ids{ Me, Bert } << QStringList{ "+22", "-22" } << Ids{ Me, Bert };
    QTest::newRow("out and in again") << Ids{ Me, Bert } << QStringList{ "-21", "+21" } << Ids{ Me, Bert };
    QTest::newRow("everybody out") << Ids{ Me, Bert } << QStringList{ "-7,21" } << Ids();
    QTest::newRow("nothing selected") << Ids{ Me } << QStringList{ "+" } << Ids{ Me };
}

// Owners who stay keep their rows as they are (price, evaluation, flags, row
// id); new owners get the medium's currency and the table's defaults.
void TestGiftsOwners::ownerStoreWritesTheDifference()
{
    QFETCH(Ids, owned);
    QFETCH(QStringList, moves);
    QFETCH(Ids, expected);
    seedOwners(owned);
    const QMap<unsigned, QString> before = ownershipRows(cat, Material);
    auto medium = stored(owned.value(0));
    medium->setBoughtPriceCurrency(Dollar);
    MediumOwnerWidget widget(medium.get());
    QSignalSpy errors(&widget, &VWidget::error);
    // Me's seeded row holds a price: moving Me out asks first.
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    int questions = 0;
    for (const QString& move : moves) {
        if (move.startsWith(QLatin1Char('-')) && idsOfAction(move).contains(Me)) {
            answerer.answer(QMessageBox::Yes);
            ++questions;
        }
        QVERIFY(moveOwners(&widget, move));
    }
    QCOMPARE(answerer.answered().size(), questions);
    QVERIFY(widget.modified());
    QCOMPARE(idsOf(view(&widget, "ownerView")), expected);

    QVERIFY(widget.store(false));
    QCOMPARE(errors.count(), 0);
    QVERIFY(!widget.modified());
    QCOMPARE(owners(), expected);
    const QMap<unsigned, QString> after = ownershipRows(cat, Material);
    for (unsigned id : expected) {
        if (owned.contains(id)) {
            QCOMPARE(after.value(id), before.value(id));
            continue;
        }
        QSqlQuery row(cat.db->admin());
        QVERIFY(row.exec(QStringLiteral("SELECT boughtPrice, boughtPriceCurrenciesId, evaluation, wish, giftOnly,"
                                        " literatureOnly FROM sorvanite_userownmaterials WHERE usersId=%1").arg(id)));
        QVERIFY(row.next());
        QCOMPARE(row.value(0).toDouble(), 0.0);
        QCOMPARE(row.value(1).toUInt(), Dollar);
        QVERIFY(row.value(2).isNull());
        QCOMPARE(row.value(3).toInt() + row.value(4).toInt() + row.value(5).toInt(), 0);
    }
}

void TestGiftsOwners::ownerStoreFailures_data()
{
    QTest::addColumn<bool>("ownTransaction");
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("failCommit");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Ids>("expected");

    const Ids unchanged{ Me, Bert };
    QTest::newRow("removal refused") << true << "BEFORE DELETE" << false
                                     << "Could not store owner changes. (Could not remove not needed users)" << unchanged;
    QTest::newRow("new owner refused") << true << "BEFORE INSERT" << false
                                       << "Could not store owner changes. (Could not insert new owner)" << unchanged;
    QTest::newRow("commit fails") << true << QString() << true << "Could not store owner changes. (Commit failed)"
                                  << unchanged;
    // Without a transaction of its own the removal stays for the caller to
    // keep or roll back, and there is no commit to fail.
    QTest::newRow("new owner refused, caller's transaction")
        << false << "BEFORE INSERT" << false << "Could not store owner changes. (Could not insert new owner)" << Ids{ Me };
    QTest::newRow("commit switch, caller's transaction") << false << QString() << true << QString() << Ids{ Me, Cleo };
}

void TestGiftsOwners::ownerStoreFailures()
{
    QFETCH(bool, ownTransaction);
    QFETCH(QString, when);
    QFETCH(bool, failCommit);
    QFETCH(QString, message);
    QFETCH(Ids, expected);
    seedOwners({ Me, Bert });
    auto medium = stored(Me);
    MediumOwnerWidget widget(medium.get());
    QVERIFY(moveOwners(&widget, QStringLiteral("-21")));
    QVERIFY(moveOwners(&widget, QStringLiteral("+22")));
    if (!when.isEmpty())
        refuse(when, QStringLiteral("sorvanite_userownmaterials"));
    VTransactionScope::failCommitsForTesting(failCommit);
    QSignalSpy errors(&widget, &VWidget::error);

    QCOMPARE(widget.store(!ownTransaction), message.isEmpty());
    QCOMPARE(errors.count(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(errors.at(0).at(0).toString(), message);
    QCOMPARE(widget.modified(), !message.isEmpty());
    QCOMPARE(owners(), expected);
    QVERIFY(!VSqlDatabase::database().isOpen());
}

void TestGiftsOwners::ownerStoreLostTry_data()
{
    QTest::addColumn<int>("failures"); // negative: every try
    QTest::addColumn<QString>("message");
    QTest::addColumn<Ids>("expected");
    QTest::addColumn<int>("tries");

    QTest::newRow("deadlock once") << 1 << QString() << Ids{ Me, Cleo } << 2;
    QTest::newRow("deadlock on every try") << -1 << "Could not store owner changes. (Could not insert new owner)"
                                           << Ids{ Me, Bert } << 3;
}

void TestGiftsOwners::ownerStoreLostTry()
{
    QFETCH(int, failures);
    QFETCH(QString, message);
    QFETCH(Ids, expected);
    QFETCH(int, tries);
    seedOwners({ Me, Bert });
    auto medium = stored(Me);
    MediumOwnerWidget widget(medium.get());
    QVERIFY(moveOwners(&widget, QStringLiteral("-21")));
    QVERIFY(moveOwners(&widget, QStringLiteral("+22")));
    // Another writer wins the new owner's insert; the tries are counted where
    // no rollback takes them back.
    QVERIFY(cat.db->exec(QStringLiteral("CREATE OR REPLACE TABLE owner_tries (n INT) ENGINE=Aria")));
    const QString when = failures < 0 ? QStringLiteral("TRUE")
                                      : QStringLiteral("(SELECT COUNT(*) FROM owner_tries) <= %1").arg(failures);
    QVERIFY(cat.db->exec(QStringLiteral("CREATE TRIGGER test_refuse BEFORE INSERT ON sorvanite_userownmaterials "
                                        "FOR EACH ROW BEGIN INSERT INTO owner_tries VALUES (1); IF %1 THEN "
                                        "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, "
                                        "MESSAGE_TEXT = 'lost against another writer'; END IF; END")
                             .arg(when)));
    QSignalSpy errors(&widget, &VWidget::error);

    QCOMPARE(widget.store(false), message.isEmpty());
    QCOMPARE(errors.count(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(errors.at(0).at(0).toString(), message);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM owner_tries")), tries);
    QCOMPARE(owners(), expected);
    QVERIFY(cat.db->exec(QStringLiteral("DROP TABLE owner_tries")));
}

void TestGiftsOwners::ownerStoreInCallersRetry_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("deadlock") << 1213;
    QTest::newRow("lock wait timeout") << 1205;
}

// Inside the caller's transaction the owner widget leaves a lost try to the
// caller, as the gift widget does: nothing is told of a try that runs again.
void TestGiftsOwners::ownerStoreInCallersRetry()
{
    QFETCH(int, code);
    seedOwners({ Me, Bert });
    auto medium = stored(Me);
    MediumOwnerWidget widget(medium.get());
    QVERIFY(moveOwners(&widget, QStringLiteral("-21")));
    QVERIFY(moveOwners(&widget, QStringLiteral("+22")));
    loseTries(QStringLiteral("BEFORE INSERT ON sorvanite_userownmaterials"), code, 1);
    QSignalSpy errors(&widget, &VWidget::error);

    int runs = 0;
    const bool written = storeInCallersRetry(&widget, &runs);
    QVERIFY(written);
    QCOMPARE(runs, 2);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(owners(), (Ids{ Me, Cleo }));
}

void TestGiftsOwners::ownersTwoWriters_data()
{
    QTest::addColumn<QString>("theirs"); // Anna's owner widget: "+ids", "-ids"; "price": her own row
    QTest::addColumn<QStringList>("mine");
    QTest::addColumn<Ids>("expected"); // the ownership rows afterwards, one id a row
    QTest::addColumn<unsigned>("conflict"); // whose ownership refuses the save; 0: stored
    QTest::addColumn<Ids>("shown");

    // Owned by Me, Anna and Bert when both load.
    QTest::newRow("they add, I add another") << "+22" << QStringList{ "+23" } << Ids{ Me, Anna, Bert, Cleo, Dora } << 0u
                                             << Ids{ Me, Anna, Bert, Cleo, Dora };
    QTest::newRow("they add, I remove another") << "+22" << QStringList{ "-21" } << Ids{ Me, Anna, Cleo } << 0u
                                                << Ids{ Me, Anna, Cleo };
    QTest::newRow("they remove, I add another") << "-21" << QStringList{ "+23" } << Ids{ Me, Anna, Dora } << 0u
                                                << Ids{ Me, Anna, Dora };
    QTest::newRow("both remove the same") << "-21" << QStringList{ "-21" } << Ids{ Me, Anna } << 0u << Ids{ Me, Anna };
    QTest::newRow("both add the same") << "+22" << QStringList{ "+22" } << Ids{ Me, Anna, Bert, Cleo } << 0u
                                       << Ids{ Me, Anna, Bert, Cleo };
    QTest::newRow("they change a row, I add another")
        << "price" << QStringList{ "+23" } << Ids{ Me, Anna, Bert, Dora } << 0u << Ids{ Me, Anna, Bert, Dora };
    // Nothing of the save is written, and my lists keep what I entered.
    QTest::newRow("they change a row, I remove its owner")
        << "price" << QStringList{ "+23", "-20" } << Ids{ Me, Anna, Bert } << Anna << Ids{ Me, Bert, Dora };
}

// Anna changes the owners after I loaded them; my save writes only what I
// changed, decided against what I loaded and what is stored now, and my
// list shows afterwards what is stored.
void TestGiftsOwners::ownersTwoWriters()
{
    QFETCH(QString, theirs);
    QFETCH(QStringList, mine);
    QFETCH(Ids, expected);
    QFETCH(unsigned, conflict);
    QFETCH(Ids, shown);
    seedOwners({ Me, Anna, Bert });
    auto medium = stored(Me);
    MediumOwnerWidget widget(medium.get());
    QSignalSpy errors(&widget, &VWidget::error);
    QSignalSpy information(&widget, &VWidget::information);

    if (theirs == QLatin1String("price")) {
        storeOwnPrice(Anna, 99.5);
    } else {
        asUser(Anna, [&] {
            auto theirMedium = stored(Me);
            MediumOwnerWidget theirWidget(theirMedium.get());
            QVERIFY(moveOwners(&theirWidget, theirs));
            QVERIFY(theirWidget.store(false));
        });
    }
    QVERIFY(!QTest::currentTestFailed());
    const QMap<unsigned, QString> theirRows = ownershipRows(cat, Material);
    const QStringList theirState = cat.checksums();

    for (const QString& move : mine)
        QVERIFY(moveOwners(&widget, move));
    QCOMPARE(widget.store(false), conflict == 0);

    QCOMPARE(owners(), expected);
    QCOMPARE(messageTexts(information), QStringList());
    if (conflict != 0) {
        QCOMPARE(messageTexts(errors),
                 QStringList{ QStringLiteral("Could not store the owners of \"Present\": another user has changed the "
                                             "ownership of \"%1\" since it was loaded here. Nothing of this save was "
                                             "stored; reload the medium and enter your changes again.")
                                  .arg(QStringLiteral("Anna, Anna")) });
        QCOMPARE(cat.checksums(), theirState);
        QVERIFY(widget.modified());
    } else {
        QCOMPARE(messageTexts(errors), QStringList());
        QVERIFY(!widget.modified());
        // Rows that stay are never written: Anna's price stays hers.
        for (unsigned id : expected) {
            if (theirRows.contains(id))
                QCOMPARE(ownershipRows(cat, Material).value(id), theirRows.value(id));
        }
    }
    QCOMPARE(idsOf(view(&widget, "ownerView")), shown);
    Ids others{ Me, Other, Anna, Bert, Cleo, Dora, Emil };
    for (unsigned id : shown)
        others.removeAll(id);
    QCOMPARE(idsOf(view(&widget, "userView")), others);
}

void TestGiftsOwners::ownerFailedLoadDisables()
{
    seedOwners({ Me });
    renameAway(QStringLiteral("sorvanite_userownmaterials"));
    auto medium = stored(Me);
    MediumOwnerWidget widget(medium.get());
    QVERIFY(!widget.isEnabled());
    QVERIFY(!view(&widget, "ownerView")->model());
    QVERIFY(!view(&widget, "userView")->model());
}

void TestGiftsOwners::removingYourselfAsks_data()
{
    QTest::addColumn<QString>("held"); // the column of Me's row set, empty: none
    QTest::addColumn<QString>("moved");
    QTest::addColumn<int>("answer"); // 0: no question expected
    QTest::addColumn<Ids>("expected");

    const Ids both{ Me, Bert };
    QTest::newRow("price, kept") << "boughtPrice=4.5" << "-7" << int(QMessageBox::No) << both;
    QTest::newRow("evaluation, removed") << "evaluation=3" << "-7" << int(QMessageBox::Yes) << Ids{ Bert };
    QTest::newRow("wish, kept") << "wish=1" << "-7" << int(QMessageBox::No) << both;
    QTest::newRow("gift only, removed with another") << "giftOnly=1" << "-7,21" << int(QMessageBox::Yes) << Ids();
    QTest::newRow("nothing held") << "" << "-7" << 0 << Ids{ Bert };
    QTest::newRow("another owner") << "wish=1" << "-21" << 0 << Ids{ Me };
}

// Moving oneself out of the owners takes one's own price, rating and wish
// with the row: asked first, No leaves everything as it was.
void TestGiftsOwners::removingYourselfAsks()
{
    QFETCH(QString, held);
    QFETCH(QString, moved);
    QFETCH(int, answer);
    QFETCH(Ids, expected);
    seedOwners({ Bert });
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice,"
                                        " boughtPriceCurrenciesId, evaluation) VALUES (%1, %2, 0, 1, 0)")
                             .arg(Material).arg(Me)));
    if (!held.isEmpty())
        QVERIFY(cat.db->exec(QStringLiteral("UPDATE sorvanite_userownmaterials SET %1 WHERE usersId=%2").arg(held).arg(Me)));
    const QMap<unsigned, QString> before = ownershipRows(cat, Material);
    auto medium = stored(Me);
    MediumOwnerWidget widget(medium.get());

    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    if (answer)
        answerer.answer(QMessageBox::StandardButton(answer));
    QVERIFY(moveOwners(&widget, moved));
    QCOMPARE(answerer.answered().size(), answer ? 1 : 0);
    if (answer) {
        const SorvTest::DialogAnswerer::Record question = answerer.answered().at(0);
        QCOMPARE(question.text, QStringLiteral("Removing yourself as owner also removes your price, rating and wish "
                                               "for this medium. Remove?"));
        QVERIFY(question.failure.isEmpty());
    }
    const bool refused = answer == int(QMessageBox::No);
    QCOMPARE(widget.modified(), !refused);
    QCOMPARE(idsOf(view(&widget, "ownerView")), refused ? (Ids{ Me, Bert }) : expected);

    QVERIFY(widget.store(false));
    QCOMPARE(owners(), expected);
    for (unsigned id : expected)
        QCOMPARE(ownershipRows(cat, Material).value(id), before.value(id));
}

// A medium that nobody owns gets an owner through the dialog: the new row
// takes the catalogue's first currency, as the medium has none.
void TestGiftsOwners::firstOwnerOfUnownedMedium()
{
    // Read as a search finds it: no ownership row, so no currency.
    auto medium = std::make_unique<Medium>();
    {
        QSqlQuery row(cat.db->admin());
        QVERIFY(row.exec(QStringLiteral("SELECT * FROM viewmaterials WHERE id=%1").arg(Material)) && row.first());
        QVERIFY(medium->select(row.record()));
    }
    QCOMPARE(medium->id(), Material);
    QCOMPARE(medium->boughtPriceCurrency(), 0u);
    VObject opener;
    MediumOwnerDialog dialog(medium.get());
    VObject::connectByPass(&opener, &dialog);
    QSignalSpy errors(&opener, &VObject::error);
    bool moved = false;
    SorvTest::DialogAnswerer answerer;
    answerer.answerWith([&](QWidget* shown) {
        moved = moveOwners(shown->findChild<MediumOwnerWidget*>(), QStringLiteral("+7"));
        buttonTexted(shown, QStringLiteral("Ok"))->click();
        if (shown->isVisible())
            buttonTexted(shown, QStringLiteral("Cancel"))->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(moved);
    QCOMPARE(messageTexts(errors), QStringList());
    QCOMPARE(owners(), Ids{ Me });
    QCOMPARE(cat.db->scalar(QStringLiteral("SELECT boughtPriceCurrenciesId FROM sorvanite_userownmaterials")).toUInt(), 1u);
}

void TestGiftsOwners::dialogButtons_data()
{
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<Ids>("expected");
    QTest::addColumn<bool>("written");

    QTest::newRow("Ok without change") << QStringList() << "Ok" << int(QDialog::Accepted) << Ids{ Me, Bert } << false;
    QTest::newRow("Cancel after moves") << QStringList{ "-7", "+22" } << "Cancel" << int(QDialog::Rejected)
                                        << Ids{ Me, Bert } << false;
    QTest::newRow("Ok after moves") << QStringList{ "-7", "+22" } << "Ok" << int(QDialog::Accepted) << Ids{ Bert, Cleo }
                                    << true;
}

void TestGiftsOwners::dialogButtons()
{
    QFETCH(QStringList, moves);
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(Ids, expected);
    QFETCH(bool, written);
    seedOwners({ Me, Bert });
    auto medium = stored(Me);
    MediumOwnerDialog dialog(medium.get());
    QCOMPARE(dialog.objectName(), QStringLiteral("mediumOwnerDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Medium Owner Manager"));
    const QStringList before = cat.checksums();

    bool moved = true;
    SorvTest::DialogAnswerer answerer;
    answerer.answerWith([&](QWidget* shown) {
        // Moving Me, whose row holds a price, out asks first.
        SorvTest::DialogAnswerer question;
        for (const QString& move : moves) {
            if (move == QLatin1String("-7"))
                question.answer(QMessageBox::Yes);
            moved = moved && moveOwners(shown->findChild<MediumOwnerWidget*>(), move);
        }
        moved = moved && question.pending() == 0;
        buttonTexted(shown, button)->click();
    });
    QCOMPARE(dialog.exec(), result);
    QVERIFY(moved);
    QCOMPARE(owners(), expected);
    QCOMPARE(cat.checksums() != before, written);
}

void TestGiftsOwners::dialogFailingOkStaysOpen_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("message");
    QTest::newRow("new owner refused") << "trigger" << "Could not store owner changes. (Could not insert new owner)";
    // The store's first step reads the stored owners.
    QTest::newRow("table gone") << "rename" << "Could not store owner changes. (Could not get existing owners)";
}

// A refused Ok keeps the dialog open, and the owner widget's message reaches
// whoever opened the dialog; the rows are as before.
void TestGiftsOwners::dialogFailingOkStaysOpen()
{
    QFETCH(QString, breakage);
    QFETCH(QString, message);
    seedOwners({ Me, Bert });
    auto medium = stored(Me);
    VObject opener;
    MediumOwnerDialog dialog(medium.get());
    VObject::connectByPass(&opener, &dialog);
    QSignalSpy errors(&opener, &VObject::error);

    bool openAfterOk = false;
    QStringList errorsAfterOk;
    SorvTest::DialogAnswerer answerer;
    answerer.answerWith([&](QWidget* shown) {
        MediumOwnerWidget* owners = shown->findChild<MediumOwnerWidget*>();
        if (!moveOwners(owners, QStringLiteral("-21")) || !moveOwners(owners, QStringLiteral("+22")))
            return;
        if (breakage == QLatin1String("trigger"))
            refuse(QStringLiteral("BEFORE INSERT"), QStringLiteral("sorvanite_userownmaterials"));
        else
            renameAway(QStringLiteral("sorvanite_userownmaterials"));
        buttonTexted(shown, QStringLiteral("Ok"))->click();
        openAfterOk = shown->isVisible();
        errorsAfterOk = messageTexts(errors);
        buttonTexted(shown, QStringLiteral("Cancel"))->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(openAfterOk);
    QCOMPARE(errorsAfterOk, QStringList{ message });
    cleanup();
    QCOMPARE(owners(), (Ids{ Me, Bert }));
}

void TestGiftsOwners::giftLists_data()
{
    QTest::addColumn<unsigned>("login");
    QTest::addColumn<Ids>("owned");
    QTest::addColumn<QStringList>("gifted");
    QTest::addColumn<Ids>("presentees");
    QTest::addColumn<Ids>("users");

    QTest::newRow("no gifts") << Me << Ids{ Me } << QStringList() << Ids() << Ids{ Other, Anna, Bert, Cleo, Dora, Emil };
    // Pending gifts of any donor are listed; owners and those who received
    // the medium are not offered, nor is the current user.
    QTest::newRow("gifts of several donors")
        << Me << Ids{ Me, Other, Bert } << QStringList{ "7>20", "7>21*", "7>8", "21>22", "7>23*" } << Ids{ Anna, Cleo }
        << Ids{ Emil };
    QTest::newRow("current user by login") << Anna << Ids{ Anna } << QStringList{ "21>20", "20>22" } << Ids{ Cleo }
                                           << Ids{ Me, Other, Bert, Dora, Emil };
}

void TestGiftsOwners::giftLists()
{
    QFETCH(unsigned, login);
    QFETCH(Ids, owned);
    QFETCH(QStringList, gifted);
    QFETCH(Ids, presentees);
    QFETCH(Ids, users);
    seedOwners(owned);
    seedGifts(gifted);
    if (login != Me)
        cat.loginAs(m_logins.value(login));
    auto medium = stored(login);
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    QVERIFY(widget.isEnabled());
    QVERIFY(!widget.modified());
    QCOMPARE(idsOf(view(&widget, "presenteesView")), presentees);
    QCOMPARE(idsOf(view(&widget, "usersView")), users);
    QVERIFY(!VSqlDatabase::database().isOpen());
}

void TestGiftsOwners::giftStore_data()
{
    QTest::addColumn<unsigned>("login");
    QTest::addColumn<Ids>("owned");
    QTest::addColumn<bool>("giftOnly");
    QTest::addColumn<QStringList>("gifted");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("expectedGifts");
    QTest::addColumn<Ids>("expectedOwners");
    QTest::addColumn<unsigned>("expectedUser");

    QTest::newRow("new presentee") << Me << Ids{ Me } << false << QStringList() << QStringList{ "+22,24" }
                                   << QStringList{ "7>22", "7>24" } << Ids{ Me } << Me;
    // Nobody lists the current user as a presentee, so nobody can withdraw
    // a gift meant for the current user.
    QTest::newRow("gift to the current user stays")
        << Anna << Ids{ Anna, Bert } << false << QStringList{ "21>20" } << QStringList{ "+22" }
        << QStringList{ "20>22", "21>20" } << Ids{ Anna, Bert } << Anna;
    QTest::newRow("removed presentee withdrawn whoever gave")
        << Anna << Ids{ Anna, Bert } << false << QStringList{ "21>22", "20>23" } << QStringList{ "-22" }
        << QStringList{ "20>23" } << Ids{ Anna, Bert } << Anna;
    QTest::newRow("an owner's pending gift goes") << Me << Ids{ Me, Other } << false << QStringList{ "7>8" }
                                                  << QStringList{ "+22" } << QStringList{ "7>22" } << Ids{ Me, Other } << Me;
    QTest::newRow("handed over gifts stay") << Me << Ids{ Me, Cleo } << false << QStringList{ "7>22*", "7>23" }
                                            << QStringList{ "-23" } << QStringList{ "7>22*" } << Ids{ Me, Cleo } << Me;
    QTest::newRow("hand-over") << Me << Ids{ Me } << false << QStringList{ "7>22", "7>23" } << QStringList{ "!23", "!22" }
                               << QStringList{ "7>22*", "7>23*" } << Ids{ Me, Cleo, Dora } << Me;
    // A medium bought only as a present leaves its donor once nobody waits.
    QTest::newRow("gift only, last presentee removed") << Me << Ids{ Me } << true << QStringList{ "7>22" }
                                                       << QStringList{ "-22" } << QStringList() << Ids() << 0u;
    QTest::newRow("gift only, last presentee received it")
        << Me << Ids{ Me } << true << QStringList{ "7>22" } << QStringList{ "!22" } << QStringList{ "7>22*" }
        << Ids{ Cleo } << 0u;
    QTest::newRow("gift only ticked without presentees") << Me << Ids{ Me, Bert } << false << QStringList()
                                                         << QStringList{ "box" } << QStringList() << Ids{ Bert } << 0u;
    QTest::newRow("gift only, still awaited") << Me << Ids{ Me } << true << QStringList{ "7>22", "7>23" }
                                              << QStringList{ "-23" } << QStringList{ "7>22" } << Ids{ Me } << Me;
}

void TestGiftsOwners::giftStore()
{
    QFETCH(unsigned, login);
    QFETCH(Ids, owned);
    QFETCH(bool, giftOnly);
    QFETCH(QStringList, gifted);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, expectedGifts);
    QFETCH(Ids, expectedOwners);
    QFETCH(unsigned, expectedUser);
    seedOwners(owned);
    seedGifts(gifted);
    if (login != Me)
        cat.loginAs(m_logins.value(login));
    auto medium = stored(login, giftOnly);
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    QSignalSpy errors(&widget, &VWidget::error);
    for (const QString& action : actions)
        QVERIFY2(actOnGifts(&widget, action), qPrintable(action));
    QVERIFY(widget.modified());

    QVERIFY(widget.store(false));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(gifts(), expectedGifts);
    QCOMPARE(owners(), expectedOwners);
    QCOMPARE(medium->user(), expectedUser);
    QVERIFY(!VSqlDatabase::database().isOpen());
}

// The presentee becomes an owner at the donor's price and currency, dated
// today, in the order the gifts were marked; afterwards neither list shows
// the presentees.
void TestGiftsOwners::handOver()
{
    auto medium = myMedium({ QStringLiteral("7>22"), QStringLiteral("7>23"), QStringLiteral("21>24") });
    medium->setBoughtPrice(12.5);
    medium->setBoughtPriceCurrency(Dollar);
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    QVERIFY(actOnGifts(&widget, QStringLiteral("!23")));
    QVERIFY(actOnGifts(&widget, QStringLiteral("!22")));
    QVERIFY(personOf(view(&widget, "presenteesView"), Dora)->markForRemovel());
    QVERIFY(widget.store(false));

    QSqlQuery query(cat.db->admin());
    QVERIFY(query.exec(QStringLiteral("SELECT presenteeId, finished FROM sorvanite_gifts WHERE donerId=7 ORDER BY presenteeId")));
    for (unsigned id : { Cleo, Dora }) {
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toUInt(), id);
        QCOMPARE(query.value(1).toDate(), QDate::currentDate());
    }
    QVERIFY(query.exec(QStringLiteral("SELECT usersId, boughtPrice, boughtPriceCurrenciesId FROM sorvanite_userownmaterials"
                                      " WHERE usersId<>7 ORDER BY id")));
    for (unsigned id : { Dora, Cleo }) {
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toUInt(), id);
        QCOMPARE(query.value(1).toDouble(), 12.5);
        QCOMPARE(query.value(2).toUInt(), Dollar);
    }
    QVERIFY(!query.next());
    QCOMPARE(idsOf(view(&widget, "presenteesView")), Ids{ Emil });

    widget.setMedium(medium.get());
    QCOMPARE(idsOf(view(&widget, "presenteesView")), Ids{ Emil });
    QVERIFY(!idsOf(view(&widget, "usersView")).contains(Cleo));
    QVERIFY(!idsOf(view(&widget, "usersView")).contains(Dora));
}

void TestGiftsOwners::marking_data()
{
    QTest::addColumn<Ids>("selected");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<Ids>("marked");
    QTest::addColumn<bool>("modified");

    QTest::newRow("given twice") << Ids{ Cleo } << QStringList{ "giftGiven", "giftGiven" } << Ids{ Cleo } << true;
    QTest::newRow("given, then not") << Ids{ Cleo } << QStringList{ "giftGiven", "giftNotGiven" } << Ids() << true;
    QTest::newRow("not given, never marked") << Ids{ Cleo } << QStringList{ "giftNotGiven" } << Ids() << true;
    QTest::newRow("two rows selected") << Ids{ Cleo, Dora } << QStringList{ "giftGiven" } << Ids() << false;
    QTest::newRow("no row selected") << Ids() << QStringList{ "giftGiven", "giftNotGiven" } << Ids() << false;
}

// Only one selected presentee is marked, once; the store hands over exactly
// the marked ones.
void TestGiftsOwners::marking()
{
    QFETCH(Ids, selected);
    QFETCH(QStringList, calls);
    QFETCH(Ids, marked);
    QFETCH(bool, modified);
    auto medium = myMedium({ QStringLiteral("7>22"), QStringLiteral("7>23") });
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    QTableView* presentees = view(&widget, "presenteesView");
    QVERIFY(selectIds(presentees, selected));
    for (const QString& slot : calls)
        QVERIFY(QMetaObject::invokeMethod(&widget, slot.toLatin1().constData()));
    QCOMPARE(widget.modified(), modified);
    Ids shown;
    for (unsigned id : { Cleo, Dora })
        if (personOf(presentees, id)->markForRemovel())
            shown << id;
    QCOMPARE(shown, marked);

    QVERIFY(widget.store(false));
    Ids expected{ Me };
    expected << marked;
    QCOMPARE(owners(), expected);
}

void TestGiftsOwners::contextMenu_data()
{
    QTest::addColumn<bool>("premarked");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<bool>("markedAfter");
    QTest::addColumn<bool>("presenteeAfter");

    QTest::newRow("already given") << false << "Already given" << "101" << true << true;
    QTest::newRow("not given") << true << "Not given" << "011" << false << true;
    QTest::newRow("remove") << false << "Remove" << "101" << false << false;
    // Back among the users the person loses the mark and its hand-over.
    QTest::newRow("remove a marked one") << true << "Remove" << "011" << false << false;
}

void TestGiftsOwners::contextMenu()
{
    QFETCH(bool, premarked);
    QFETCH(QString, entry);
    QFETCH(QString, enabled);
    QFETCH(bool, markedAfter);
    QFETCH(bool, presenteeAfter);
    auto medium = myMedium({ QStringLiteral("7>22") });
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    QVERIFY(showExposed(&widget, QSize(700, 400)));
    QTableView* presentees = view(&widget, "presenteesView");
    QCOMPARE(presentees->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(selectIds(presentees, { Cleo }));
    if (premarked)
        QVERIFY(QMetaObject::invokeMethod(&widget, "giftGiven"));
    Person* cleo = personOf(presentees, Cleo);

    // Outside the rows there is no menu.
    bool checked = false;
    bool menuOutside = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuOutside = true;
            popup->close();
        }
        checked = true;
    });
    emit presentees->customContextMenuRequested(QPoint(5, presentees->viewport()->height() - 5));
    QVERIFY(QTest::qWaitFor([&] { return checked; }));
    QVERIFY(!menuOutside);

    QStringList texts;
    QString states;
    whileMenuOpen([&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            texts << action->text();
            states += action->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            if (action->text() == entry) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        }
    });
    emit presentees->customContextMenuRequested(presentees->visualRect(presentees->model()->index(0, 0)).center());
    QCOMPARE(texts, (QStringList{ "Already given", "Not given", "Remove" }));
    QCOMPARE(states, enabled);
    QCOMPARE(cleo->markForRemovel(), markedAfter);
    QCOMPARE(idsOf(presentees).contains(Cleo), presenteeAfter);
    QCOMPARE(idsOf(view(&widget, "usersView")).contains(Cleo), !presenteeAfter);

    QVERIFY(widget.store(false));
    QCOMPARE(owners(), markedAfter ? (Ids{ Me, Cleo }) : Ids{ Me });
    QCOMPARE(gifts(), presenteeAfter ? QStringList{ markedAfter ? "7>22*" : "7>22" } : QStringList());
}

// A gift marked as given and then moved back with ">>" is no longer handed
// over: the person stays a user, unmarked, and the pending gift is withdrawn.
void TestGiftsOwners::givenThenMovedBack()
{
    auto medium = myMedium({ QStringLiteral("7>22") });
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    QVERIFY(showExposed(&widget, QSize(700, 400)));
    QTableView* presentees = view(&widget, "presenteesView");
    QVERIFY(actOnGifts(&widget, QStringLiteral("!22")));
    QVERIFY(clickCell(presentees, presentees->model()->index(rowOf(presentees, Cleo), 0)));
    QTest::mouseClick(part<VPushButton>(&widget, "removePresenteeButton"), Qt::LeftButton);

    QTableView* users = view(&widget, "usersView");
    QVERIFY(idsOf(users).contains(Cleo));
    QVERIFY(!personOf(users, Cleo)->markForRemovel());
    QVERIFY(widget.store(false));
    QVERIFY(idsOf(users).contains(Cleo));
    QCOMPARE(personOf(users, Cleo)->name(), QStringLiteral("Cleo"));
    QCOMPARE(users->model()->data(users->model()->index(rowOf(users, Cleo), 0)).toString(), QStringLiteral("Cleo"));
    QCOMPARE(owners(), Ids{ Me });
    QCOMPARE(gifts(), QStringList());
}

// Showing a gift-only medium ticks the box without making the widget
// modified, so saving the editor unchanged writes no row.
void TestGiftsOwners::giftOnlyLoadIsUnmodified()
{
    auto medium = myMedium({ QStringLiteral("7>22") }, true);
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    QVERIFY(widget.findChild<QCheckBox*>(QStringLiteral("giftOnlyEdit"))->isChecked());
    QVERIFY(!widget.modified());
    const QStringList before = cat.checksums();
    QVERIFY(widget.store(false));
    QCOMPARE(cat.checksums(), before);
    QCOMPARE(medium->user(), Me);
}

// After a load that failed, the empty lists must not withdraw the pending
// gifts: the widget stays disabled and writes nothing.
void TestGiftsOwners::giftFailedLoadWithdrawsNothing()
{
    auto medium = myMedium({ QStringLiteral("7>22"), QStringLiteral("21>7") });
    renameAway(QStringLiteral("sorvanite_gifts"));
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    QVERIFY(!widget.isEnabled());
    cleanup();

    QVERIFY(actOnGifts(&widget, QStringLiteral("box")));
    QVERIFY(widget.store(false));
    QCOMPARE(gifts(), (QStringList{ "21>7", "7>22" }));
    QCOMPARE(owners(), Ids{ Me });
}

void TestGiftsOwners::giftStoreFailures_data()
{
    QTest::addColumn<bool>("ownTransaction");
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("addPresentee");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("expectedGifts");
    QTest::addColumn<Ids>("expectedOwners");

    const QStringList gifted{ "7>22", "7>23" };
    const Ids owned{ Me };
    const QString gifts = QStringLiteral("sorvanite_gifts");
    const QString owners = QStringLiteral("sorvanite_userownmaterials");
    QTest::newRow("hand-over refused") << true << "BEFORE UPDATE" << gifts << false
                                       << "Could not store gift changes. (Could not mark gift as given)" << gifted << owned;
    QTest::newRow("new owner refused") << true << "BEFORE INSERT" << owners << false
                                       << "Could not store gift changes. (Could not mark gift as given)" << gifted << owned;
    QTest::newRow("withdrawal refused") << true << "BEFORE DELETE" << gifts << false
                                        << "Could not store gift changes. (Could not remove presentee)" << gifted << owned;
    QTest::newRow("new gift refused") << true << "BEFORE INSERT" << gifts << true
                                      << "Could not store gift changes. (Could not add presentee)" << gifted << owned;
    QTest::newRow("donor's row kept") << true << "BEFORE DELETE" << owners << false
                                      << "Could not store gift changes. (Could not remove owner from the list)" << gifted
                                      << owned;
    QTest::newRow("commit fails") << true << QString() << QString() << false
                                  << "Could not store gift changes. (Commit failed)" << gifted << owned;
    // In the caller's transaction what was done stays for the caller.
    QTest::newRow("donor's row kept, caller's transaction")
        << false << "BEFORE DELETE" << owners << false
        << "Could not store gift changes. (Could not remove owner from the list)" << QStringList{ "7>22*" }
        << Ids{ Me, Cleo };
}

// A gift-only medium: Cleo receives it, Dora's gift is withdrawn (and Emil
// becomes a presentee); every failure rolls back its own transaction and
// leaves the medium with its donor and the widget as it was, so that Cleo's
// hand-over is not lost to the next save. In the caller's transaction the
// hand-over done stays, and Cleo with it out of the lists.
void TestGiftsOwners::giftStoreFailures()
{
    QFETCH(bool, ownTransaction);
    QFETCH(QString, when);
    QFETCH(QString, table);
    QFETCH(bool, addPresentee);
    QFETCH(QString, message);
    QFETCH(QStringList, expectedGifts);
    QFETCH(Ids, expectedOwners);
    auto medium = myMedium({ QStringLiteral("7>22"), QStringLiteral("7>23") }, true);
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    QVERIFY(actOnGifts(&widget, QStringLiteral("!22")));
    QVERIFY(actOnGifts(&widget, QStringLiteral("-23")));
    if (addPresentee)
        QVERIFY(actOnGifts(&widget, QStringLiteral("+24")));
    if (!when.isEmpty())
        refuse(when, table);
    else
        VTransactionScope::failCommitsForTesting(true);
    const QString shown = shownBy(&widget);
    QSignalSpy errors(&widget, &VWidget::error);

    QVERIFY(!widget.store(!ownTransaction));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), message);
    QCOMPARE(medium->user(), Me);
    QCOMPARE(gifts(), expectedGifts);
    QCOMPARE(owners(), expectedOwners);
    if (ownTransaction)
        QCOMPARE(shownBy(&widget), shown);
    else
        QVERIFY(!shownBy(&widget).contains(QString::number(Cleo)));
    QVERIFY(!VSqlDatabase::database().isOpen());
}

void TestGiftsOwners::giftStoreLostTry_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("failures"); // negative: every try
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("expectedGifts");
    QTest::addColumn<Ids>("expectedOwners");
    QTest::addColumn<unsigned>("expectedUser");

    // Cleo receives the medium and Dora's gift is withdrawn before the new
    // gift to Emil is written, or before the donor leaves the gift-only medium.
    const QString newGift = QStringLiteral("BEFORE INSERT ON sorvanite_gifts");
    const QString donorLeaves = QStringLiteral("BEFORE DELETE ON sorvanite_userownmaterials");
    const QStringList toEmil{ "!22", "-23", "+24" };
    const QStringList toNobody{ "!22", "-23" };
    const QString addFailed = QStringLiteral("Could not store gift changes. (Could not add presentee)");
    QTest::newRow("deadlock once") << 1213 << 1 << newGift << toEmil << QString() << QStringList{ "7>22*", "7>24" }
                                   << Ids{ Me, Cleo } << Me;
    QTest::newRow("lock wait timeout twice") << 1205 << 2 << newGift << toEmil << QString()
                                             << QStringList{ "7>22*", "7>24" } << Ids{ Me, Cleo } << Me;
    QTest::newRow("deadlock on every try") << 1213 << -1 << newGift << toEmil << addFailed
                                           << QStringList{ "7>22*", "7>24" } << Ids{ Me, Cleo } << Me;
    QTest::newRow("deadlock once, donor leaves")
        << 1213 << 1 << donorLeaves << toNobody << QString() << QStringList{ "7>22*" } << Ids{ Cleo } << 0u;
    // A lock waited for in vain is told as such, not in the step's words.
    QTest::newRow("lock wait timeout on every try, donor leaves")
        << 1205 << -1 << donorLeaves << toNobody << VStoreAttempt::lockHeldText() << QStringList{ "7>22*" }
        << Ids{ Cleo } << 0u;
}

// A store that loses against another writer runs again as a whole from what
// the widget showed before it: the hand-over happens once, and the widget
// lists exactly the gifts still waiting. When every try is lost, the message
// comes after the last one, nothing is written and the widget still holds
// the changes, so that a later save stores them.
void TestGiftsOwners::giftStoreLostTry()
{
    QFETCH(int, code);
    QFETCH(int, failures);
    QFETCH(QString, trigger);
    QFETCH(QStringList, actions);
    QFETCH(QString, message);
    QFETCH(QStringList, expectedGifts);
    QFETCH(Ids, expectedOwners);
    QFETCH(unsigned, expectedUser);
    auto medium = myMedium({ QStringLiteral("7>22"), QStringLiteral("7>23") }, true);
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    for (const QString& action : actions)
        QVERIFY2(actOnGifts(&widget, action), qPrintable(action));
    const QString shown = shownBy(&widget);
    const QStringList before = cat.checksums();
    loseTries(trigger, code, failures);
    QSignalSpy errors(&widget, &VWidget::error);

    QCOMPARE(widget.store(false), message.isEmpty());
    QCOMPARE(lostTries(), failures < 0 ? int(VTransactionScope::Tries) : failures + 1);
    if (!message.isEmpty()) {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.takeFirst().at(0).toString(), message);
        QCOMPARE(cat.checksums(), before);
        QCOMPARE(shownBy(&widget), shown);
        QCOMPARE(medium->user(), Me);
        QVERIFY(cat.db->exec(QStringLiteral("DROP TRIGGER test_refuse")));
        QVERIFY(widget.store(false));
    }
    QCOMPARE(errors.count(), 0);
    QCOMPARE(gifts(), expectedGifts);
    QCOMPARE(owners(), expectedOwners);
    QCOMPARE(medium->user(), expectedUser);
    QCOMPARE(idsOf(view(&widget, "presenteesView")), pendingPresentees());
    QVERIFY(!idsOf(view(&widget, "usersView")).contains(Cleo));
    QVERIFY(!VSqlDatabase::database().isOpen());
}

void TestGiftsOwners::giftStoreInCallersRetry_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("deadlock") << 1213;
    QTest::newRow("lock wait timeout") << 1205;
}

// Inside the caller's transaction the widget leaves the repetition to the
// caller: a lost try reports nothing and keeps the hand-over for the next.
void TestGiftsOwners::giftStoreInCallersRetry()
{
    QFETCH(int, code);
    auto medium = myMedium({ QStringLiteral("7>22"), QStringLiteral("7>23") });
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    for (const char* action : { "!22", "-23", "+24" })
        QVERIFY(actOnGifts(&widget, QLatin1String(action)));
    loseTries(QStringLiteral("BEFORE INSERT ON sorvanite_gifts"), code, 1);
    QSignalSpy errors(&widget, &VWidget::error);

    int runs = 0;
    const bool stored = storeInCallersRetry(&widget, &runs);
    QVERIFY(stored);
    QCOMPARE(runs, 2);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(gifts(), (QStringList{ "7>22*", "7>24" }));
    QCOMPARE(owners(), (Ids{ Me, Cleo }));
    QCOMPARE(idsOf(view(&widget, "presenteesView")), pendingPresentees());
}

// Saving the editor: the gift widget's own store runs again, and the editor
// closes without a message once the medium is stored too.
void TestGiftsOwners::giftEditorSaveLostTry()
{
    cat.resetEditorTables();
    seedOwners({ Me });
    seedGifts({ QStringLiteral("7>22") });
    QVERIFY(cat.db->exec(QStringLiteral("UPDATE sorvanite_materials SET manufacturersId=1, genresId=1,"
                                        " listPriceCurrenciesId=1 WHERE id=%1")
                             .arg(Material)));
    Medium medium(nullptr, nullptr);
    QVERIFY(medium.load(Material, Me));
    EditMedium editor;
    editor.setEditMode(&medium, true);
    auto* giftWidget = editor.findChild<MediumGiftWidget*>(QStringLiteral("giftWidget"));
    QVERIFY(giftWidget && giftWidget->isEnabled());
    QVERIFY(actOnGifts(giftWidget, QStringLiteral("!22")));
    QVERIFY(actOnGifts(giftWidget, QStringLiteral("+24")));
    loseTries(QStringLiteral("BEFORE INSERT ON sorvanite_gifts"), 1213, 1);
    QSignalSpy errors(&editor, SIGNAL(error(QString)));

    editor.save();
    QCOMPARE(errors.count(), 0);
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(lostTries(), 2);
    QCOMPARE(gifts(), (QStringList{ "7>22*", "7>24" }));
    QCOMPARE(owners(), (Ids{ Me, Cleo }));
}

void TestGiftsOwners::giftsTwoWriters_data()
{
    // Anna's gift widget, for the same donor; "owners:" before an action for
    // her owner widget.
    QTest::addColumn<QStringList>("theirs");
    QTest::addColumn<QStringList>("mine");
    QTest::addColumn<QStringList>("expectedGifts");
    QTest::addColumn<Ids>("expectedOwners");
    QTest::addColumn<unsigned>("conflict"); // whose gift refuses the save; 0: stored
    QTest::addColumn<Ids>("shown"); // my presentees after the save

    // Owned by Me, with gifts waiting for Cleo and Dora when both load.
    const QStringList waiting{ "7>22", "7>23" };
    QTest::newRow("they give, I give another") << QStringList{ "+24" } << QStringList{ "+21" }
                                               << QStringList{ "7>21", "7>22", "7>23", "7>24" } << Ids{ Me } << 0u
                                               << Ids{ Bert, Cleo, Dora, Emil };
    QTest::newRow("they withdraw, I give another") << QStringList{ "-23" } << QStringList{ "+21" }
                                                   << QStringList{ "7>21", "7>22" } << Ids{ Me } << 0u
                                                   << Ids{ Bert, Cleo };
    QTest::newRow("both withdraw the same") << QStringList{ "-23" } << QStringList{ "-23" } << QStringList{ "7>22" }
                                            << Ids{ Me } << 0u << Ids{ Cleo };
    QTest::newRow("both give the same") << QStringList{ "+24" } << QStringList{ "+24" } << (waiting + QStringList{ "7>24" })
                                        << Ids{ Me } << 0u << Ids{ Cleo, Dora, Emil };
    QTest::newRow("they give, I hand another over") << QStringList{ "+24" } << QStringList{ "!22" }
                                                    << QStringList{ "7>22*", "7>23", "7>24" } << Ids{ Me, Cleo } << 0u
                                                    << Ids{ Dora, Emil };
    QTest::newRow("they hand over, I withdraw another") << QStringList{ "!22" } << QStringList{ "-23" }
                                                        << QStringList{ "7>22*" } << Ids{ Me, Cleo } << 0u << Ids();
    // Cleo gets one ownership row: nothing else stops a second.
    QTest::newRow("they make her an owner, I hand it over") << QStringList{ "owners:+22" } << QStringList{ "!22" }
                                                            << QStringList{ "7>22*", "7>23" } << Ids{ Me, Cleo } << 0u
                                                            << Ids{ Dora };
    // Nothing of the save is written, and my lists keep what I entered.
    QTest::newRow("they withdraw, I hand it over") << QStringList{ "-23" } << QStringList{ "+21", "!23" }
                                                   << QStringList{ "7>22" } << Ids{ Me } << Dora
                                                   << Ids{ Bert, Cleo, Dora };
    QTest::newRow("they hand over, I withdraw it") << QStringList{ "!22" } << QStringList{ "+21", "-22" }
                                                   << QStringList{ "7>22*", "7>23" } << Ids{ Me, Cleo } << Cleo
                                                   << Ids{ Bert, Dora };
    QTest::newRow("both hand the same over") << QStringList{ "!22" } << QStringList{ "!22" }
                                             << QStringList{ "7>22*", "7>23" } << Ids{ Me, Cleo } << Cleo
                                             << Ids{ Cleo, Dora };
}

// Anna changes the gifts of my medium after I loaded them; my save writes
// only what I changed, decided against what I loaded and what is stored
// now, and my lists show afterwards what is stored.
void TestGiftsOwners::giftsTwoWriters()
{
    QFETCH(QStringList, theirs);
    QFETCH(QStringList, mine);
    QFETCH(QStringList, expectedGifts);
    QFETCH(Ids, expectedOwners);
    QFETCH(unsigned, conflict);
    QFETCH(Ids, shown);
    auto medium = myMedium({ QStringLiteral("7>22"), QStringLiteral("7>23") });
    MediumGiftWidget widget;
    widget.setMedium(medium.get());
    QSignalSpy errors(&widget, &VWidget::error);
    QSignalSpy information(&widget, &VWidget::information);

    asUser(Anna, [&] {
        auto theirMedium = stored(Me);
        MediumGiftWidget theirWidget;
        theirWidget.setMedium(theirMedium.get());
        MediumOwnerWidget theirOwners;
        theirOwners.setMedium(theirMedium.get());
        const QString owners = QStringLiteral("owners:");
        for (const QString& action : theirs) {
            if (action.startsWith(owners))
                QVERIFY2(moveOwners(&theirOwners, action.mid(owners.size())), qPrintable(action));
            else
                QVERIFY2(actOnGifts(&theirWidget, action), qPrintable(action));
        }
        QVERIFY(theirWidget.store(false));
        QVERIFY(theirOwners.store(false));
    });
    QVERIFY(!QTest::currentTestFailed());
    const QStringList theirState = cat.checksums();

    for (const QString& action : mine)
        QVERIFY2(actOnGifts(&widget, action), qPrintable(action));
    QCOMPARE(widget.store(false), conflict == 0);

    QCOMPARE(gifts(), expectedGifts);
    QCOMPARE(owners(), expectedOwners);
    QCOMPARE(messageTexts(information), QStringList());
    if (conflict != 0) {
        QCOMPARE(messageTexts(errors),
                 QStringList{ QStringLiteral("Could not store the gifts of \"Present\": another user has changed the gift "
                                             "to \"%1\" since it was loaded here. Nothing of this save was stored; "
                                             "reload the medium and enter your changes again.")
                                  .arg(conflict == Cleo ? QStringLiteral("Cleo, Cleo") : QStringLiteral("Dora, D")) });
        QCOMPARE(cat.checksums(), theirState);
    } else {
        QCOMPARE(messageTexts(errors), QStringList());
        QCOMPARE(idsOf(view(&widget, "presenteesView")), pendingPresentees());
    }
    QCOMPARE(idsOf(view(&widget, "presenteesView")), shown);
    // Nobody who owns the medium is offered, nor is the current user.
    for (unsigned id : expectedOwners)
        QVERIFY(!idsOf(view(&widget, "usersView")).contains(id) || (conflict != 0 && id == conflict));
    QVERIFY(!idsOf(view(&widget, "usersView")).contains(Me));
}

QTEST_MAIN(TestGiftsOwners)
#include "tst_giftsowners.moc"
