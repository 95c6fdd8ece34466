// The owner and gift widgets when the answer to their COMMIT never comes:
// through a relay that cuts the answer or the COMMIT itself, or with the
// server stopped within the commit. The test runs a server of its own, so
// the shared one is never stopped. The user is told whether the save was
// stored, and a Save again in the same widget stores nothing twice: one
// ownership row for one owner, one hand-over for one gift.

#include "tst_giftsownershelpers.h"
#include <mediamodelfixture.h>

#include "model/medium.h"

#include <commitproxy.h>
#include <privateserver.h>

#include <vsqldatabase.h>
#include <vstoreattempt.h>

#include <QSignalSpy>

#include <memory>
#include <mutex>
#include <hangbound.h>

using namespace EditorTest;
using namespace GiftsOwnersTest;
using namespace MediaTest;

namespace {

// Every timeout of the program's connections is cut to this, unless a test
// runs at the timeouts the program ships with; the relay holds a COMMIT
// back for longer.
constexpr int timeoutCap = 2;
constexpr int heldLongerThanReadTimeout = 3500;

// What the user did before the first Save, and the one more change before
// the second: owners move, gifts are added, withdrawn and handed over.
const QStringList OwnerMoves{ "-21", "+22" };
const QString OwnerMoveAfter = QStringLiteral("+23");
const QStringList GiftActions{ "!22", "-23", "+24" };
const QString GiftActionAfter = QStringLiteral("+20");

}

class TestGiftsOwnersLost : public QObject
{
    Q_OBJECT

    SorvTest::PrivateServer server;
    Catalogue cat;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void commitAnswerLost_data();
    void commitAnswerLost();
    void serverStoppedWithinCommit_data();
    void serverStoppedWithinCommit();

private:
    // The default connection through a relay of the test's own.
    std::unique_ptr<SorvTest::CommitProxy> throughProxy();
    // The widget of the row, on a medium that Me owns with Bert, with gifts
    // waiting for Cleo and Dora, and the user's first changes made.
    std::unique_ptr<MediumEditWidget> changedWidget(bool gift, Medium* medium);
    // The one more change before the second Save.
    bool changeMore(bool gift, MediumEditWidget* widget);

    Ids owners() const;
    QStringList gifts() const;
    // The rows as each Save leaves them when it was stored.
    static Ids ownersAfter(bool gift, int saves);
    static QStringList giftsAfter(bool gift, int saves);
    // The owners the widget lists, or the presentees.
    static Ids shownBy(bool gift, MediumEditWidget* widget);
};

void TestGiftsOwnersLost::initTestCase()
{
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // The catalogue and the program go to this server.
    qputenv("SORVANITE_TEST_SOCKET", server.socket().toLocal8Bit());
    cat.setUp(QStringLiteral("giftsownerslost"));
}

void TestGiftsOwnersLost::cleanupTestCase()
{
    cat.tearDown();
    VSqlDatabase::setTimeoutCapForTesting(0);
    server.stop();
}

void TestGiftsOwnersLost::init()
{
    // A server a row before left unanswered is tried anew, as the program
    // does from its event loop.
    QCoreApplication::processEvents();
    VSqlDatabase::setTimeoutCapForTesting(timeoutCap);
    cat.reset();
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES"
                                        " (20, 'Anna', 'A', '', ''), (21, 'Bert', 'B', '', ''),"
                                        " (22, 'Cleo', 'C', '', ''), (23, 'Dora', 'D', '', ''),"
                                        " (24, 'Emil', 'E', '', '')")));
    QVERIFY(cat.addMaterial(Material, Book, QStringLiteral("Present"), 0));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice,"
                                        " boughtPriceCurrenciesId) VALUES (1, 7, 12.5, 1), (1, 21, 3, 1)")));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_gifts (materialsId, donerId, presenteeId) VALUES"
                                        " (1, 7, 22), (1, 7, 23)")));
}

void TestGiftsOwnersLost::cleanup()
{
    VSqlDatabase::database().close();
    cat.db->configureDefault();
}

std::unique_ptr<SorvTest::CommitProxy> TestGiftsOwnersLost::throughProxy()
{
    auto proxy = std::make_unique<SorvTest::CommitProxy>(server.socket());
    QString error;
    if (!proxy->start(&error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    VSqlDatabase::database().close();
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, cat.db->name(),
                                             QStringLiteral("root"), QString(), proxy->connectOptions());
    return proxy;
}

std::unique_ptr<MediumEditWidget> TestGiftsOwnersLost::changedWidget(bool gift, Medium* medium)
{
    medium->setId(Material);
    medium->setTitle(QStringLiteral("Present"));
    medium->setUser(Me);
    medium->setBoughtPrice(12.5);
    medium->setBoughtPriceCurrency(1);
    if (gift) {
        auto widget = std::make_unique<MediumGiftWidget>();
        widget->setMedium(medium);
        for (const QString& action : GiftActions) {
            if (!actOnGifts(widget.get(), action))
                return nullptr;
        }
        return widget;
    }
    auto widget = std::make_unique<MediumOwnerWidget>(medium);
    for (const QString& move : OwnerMoves) {
        if (!moveOwners(widget.get(), move))
            return nullptr;
    }
    return widget;
}

bool TestGiftsOwnersLost::changeMore(bool gift, MediumEditWidget* widget)
{
    if (gift)
        return actOnGifts(static_cast<MediumGiftWidget*>(widget), GiftActionAfter);
    return moveOwners(static_cast<MediumOwnerWidget*>(widget), OwnerMoveAfter);
}

Ids TestGiftsOwnersLost::owners() const
{
    Ids ids;
    for (const QString& id : cat.db->column(QStringLiteral("SELECT usersId FROM sorvanite_userownmaterials "
                                                           "ORDER BY usersId")))
        ids << id.toUInt();
    return ids;
}

QStringList TestGiftsOwnersLost::gifts() const
{
    return cat.db->column(QStringLiteral("SELECT CONCAT(donerId, '>', presenteeId, IF(finished > '1000-01-01', '*', ''))"
                                         " FROM sorvanite_gifts ORDER BY presenteeId"));
}

Ids TestGiftsOwnersLost::ownersAfter(bool gift, int saves)
{
    if (gift)
        return saves == 0 ? Ids{ Me, Bert } : Ids{ Me, Bert, Cleo };
    if (saves == 0)
        return Ids{ Me, Bert };
    return saves == 1 ? Ids{ Me, Cleo } : Ids{ Me, Cleo, Dora };
}

QStringList TestGiftsOwnersLost::giftsAfter(bool gift, int saves)
{
    if (!gift || saves == 0)
        return QStringList{ "7>22", "7>23" };
    return saves == 1 ? QStringList{ "7>22*", "7>24" } : QStringList{ "7>20", "7>22*", "7>24" };
}

Ids TestGiftsOwnersLost::shownBy(bool gift, MediumEditWidget* widget)
{
    return idsOf(view(widget, gift ? "presenteesView" : "ownerView"));
}

void TestGiftsOwnersLost::commitAnswerLost_data()
{
    QTest::addColumn<bool>("gift");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("stored");

    for (bool gift : { false, true }) {
        const QString widget = gift ? QStringLiteral("gifts") : QStringLiteral("owners");
        QTest::addRow("%s, answer cut off", qPrintable(widget)) << gift << int(SorvTest::CommitProxy::DropAnswer) << true;
        QTest::addRow("%s, commit cut off", qPrintable(widget)) << gift << int(SorvTest::CommitProxy::DropCommit) << false;
        QTest::addRow("%s, server slower than the read timeout", qPrintable(widget))
            << gift << int(SorvTest::CommitProxy::HoldCommit) << true;
    }
}

// Known at once: the user is told whether the save was stored, the widget
// shows what is stored, and the next Save writes only what is still to be
// written.
void TestGiftsOwnersLost::commitAnswerLost()
{
    QFETCH(bool, gift);
    QFETCH(int, fault);
    QFETCH(bool, stored);
    std::unique_ptr<SorvTest::CommitProxy> proxy = throughProxy();
    QVERIFY(proxy);
    Medium medium;
    std::unique_ptr<MediumEditWidget> widget = changedWidget(gift, &medium);
    QVERIFY(widget);
    QSignalSpy errors(widget.get(), &VWidget::error);
    QSignalSpy information(widget.get(), &VWidget::information);
    const Ids shown = shownBy(gift, widget.get());

    proxy->spoilNextCommit(SorvTest::CommitProxy::Fault(fault), heldLongerThanReadTimeout);
    QCOMPARE(widget->store(false), stored);
    QCOMPARE(proxy->commits(), 1);
    QCOMPARE(messageTexts(errors), stored ? QStringList() : QStringList{ VStoreAttempt::connectionLostText() });
    QCOMPARE(messageTexts(information), stored ? QStringList{ VStoreAttempt::storedAfterAllText() } : QStringList());
    QCOMPARE(owners(), ownersAfter(gift, stored ? 1 : 0));
    QCOMPARE(gifts(), giftsAfter(gift, stored ? 1 : 0));
    // Stored, the presentee who received the medium is listed nowhere.
    QCOMPARE(shownBy(gift, widget.get()), gift && stored ? Ids{ Emil } : shown);

    errors.clear();
    information.clear();
    QVERIFY(changeMore(gift, widget.get()));
    QVERIFY(widget->store(false));
    QCOMPARE(messageTexts(errors), QStringList());
    QCOMPARE(messageTexts(information), QStringList());
    QCOMPARE(owners(), ownersAfter(gift, 2));
    QCOMPARE(gifts(), giftsAfter(gift, 2));
    QCOMPARE(shownBy(gift, widget.get()), gift ? (Ids{ Anna, Emil }) : ownersAfter(gift, 2));
}

void TestGiftsOwnersLost::serverStoppedWithinCommit_data()
{
    QTest::addColumn<bool>("gift");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<bool>("shippedTimeouts");

    for (bool gift : { false, true }) {
        const QString widget = gift ? QStringLiteral("gifts") : QStringLiteral("owners");
        // Stopped before it reads the COMMIT: the server commits when it
        // goes on.
        QTest::addRow("%s, stalled, then committed", qPrintable(widget))
            << gift << int(SorvTest::CommitProxy::Pass) << true << false;
        // The connection is cut before the COMMIT got there: the server
        // takes the transaction back when it goes on.
        QTest::addRow("%s, cut off, not committed", qPrintable(widget))
            << gift << int(SorvTest::CommitProxy::DropCommit) << false << false;
    }
    QTest::newRow("gifts, stalled, then committed, at the shipped timeouts")
        << true << int(SorvTest::CommitProxy::Pass) << true << true;
}

// While the server does not answer, nothing tells whether the save was
// stored: the widget says so and stores nothing; the Save after the server
// answers again finds it out first, says which, and writes the rest once.
void TestGiftsOwnersLost::serverStoppedWithinCommit()
{
    QFETCH(bool, gift);
    QFETCH(int, fault);
    QFETCH(bool, committed);
    QFETCH(bool, shippedTimeouts);
    if (shippedTimeouts)
        VSqlDatabase::setTimeoutCapForTesting(0);
    std::unique_ptr<SorvTest::CommitProxy> proxy = throughProxy();
    QVERIFY(proxy);
    Medium medium;
    std::unique_ptr<MediumEditWidget> widget = changedWidget(gift, &medium);
    QVERIFY(widget);
    QSignalSpy errors(widget.get(), &VWidget::error);
    QSignalSpy information(widget.get(), &VWidget::information);
    const Ids shown = shownBy(gift, widget.get());

    std::unique_ptr<SorvTest::StoppedServer> stopped;
    std::mutex stopping;
    const qint64 pid = server.pid();
    proxy->spoilNextCommit(SorvTest::CommitProxy::Fault(fault), 0, [&]() {
        std::lock_guard<std::mutex> lock(stopping);
        stopped = std::make_unique<SorvTest::StoppedServer>(pid, 180000);
    });
    QVERIFY(!widget->store(false));
    QCOMPARE(messageTexts(errors), QStringList{ VStoreAttempt::commitUnknownText() });
    QCOMPARE(messageTexts(information), QStringList());
    QCOMPARE(shownBy(gift, widget.get()), shown);
    QCOMPARE(medium.user(), Me);

    // Still unanswered, a second Save stores nothing and says so again.
    errors.clear();
    QVERIFY(!widget->store(false));
    QCOMPARE(messageTexts(errors), QStringList{ VStoreAttempt::commitUnknownText() });

    {
        std::lock_guard<std::mutex> lock(stopping);
        QVERIFY(stopped);
        stopped->release();
    }
    QTRY_COMPARE_WITH_TIMEOUT(owners(), ownersAfter(gift, committed ? 1 : 0), SorvTest::hangBound(20000));
    QCOMPARE(gifts(), giftsAfter(gift, committed ? 1 : 0));

    // The user changes one more thing and saves again from the event loop,
    // where the program tries the server anew.
    QCoreApplication::processEvents();
    errors.clear();
    QVERIFY(changeMore(gift, widget.get()));
    QVERIFY2(widget->store(false), qPrintable(messageTexts(errors).join(QLatin1Char('\n'))));
    QCOMPARE(messageTexts(errors), QStringList());
    QCOMPARE(messageTexts(information), QStringList{ committed ? VStoreAttempt::earlierStoredText()
                                                               : VStoreAttempt::earlierNotStoredText() });
    QCOMPARE(owners(), ownersAfter(gift, 2));
    QCOMPARE(gifts(), giftsAfter(gift, 2));
    QCOMPARE(shownBy(gift, widget.get()), gift ? (Ids{ Anna, Emil }) : ownersAfter(gift, 2));
}

QTEST_MAIN(TestGiftsOwnersLost)
#include "tst_giftsownerslost.moc"
