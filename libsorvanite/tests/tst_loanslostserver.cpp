// Loans saved while the database server's answer is lost: a relay spoils the
// COMMIT (its answer cut off, the COMMIT itself cut off, the server slower
// than the read timeout), or the test's own server is stopped within the
// commit or before the save. Whether a loan was stored is found out before
// anything is stored again, the user is told which and is told of every
// failed save, and no loan is stored twice.

#include "tst_editorhelpers.h"
#include <mediamodelfixture.h>

#include <commitproxy.h>
#include <dialoganswerer.h>
#include <paintedcells.h>
#include <privateserver.h>
#include <signaltexts.h>

#include <editor/loanitem.h>
#include <editor/loanmodel.h>
#include <editor/mediumloandialog.h>
#include <model/medium.h>

#include <vpartmainwindow.h>
#include <vsqldatabase.h>
#include <vstoreattempt.h>
#include <vtableview.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <memory>
#include <mutex>
#include <hangbound.h>

using namespace MediaTest;
using SorvTest::signalTexts;

namespace {

// Anna (A) owns "Dune" and lends it to Carl (C).
const unsigned A = 11;
const unsigned C = 13;
const unsigned Dune = 1;

// Columns of the per-medium loan table.
enum Column { OwnerColumn, LoanerColumn, StatusColumn, DueDateColumn, LastChangeColumn };

// Every connection the program opens waits this long to read; the relay
// holds a COMMIT back for longer.
const int ReadTimeout = 2;
const int HeldLongerThanReadTimeout = 3500;

QString today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

QDate dueIn(int days)
{
    return QDate::currentDate().addDays(days);
}

// Anna's loan table of the medium with her loan to Carl entered and not yet
// saved, as each test of a lost save begins: the cells the table paints and
// what the model tells from then on.
struct LoanToCarl
{
    explicit LoanToCarl(std::unique_ptr<Medium> lent)
        : medium(std::move(lent)), model(medium.get(), A), shown(&model), errorSpy(&model, &LoanModel::error),
          informationSpy(&model, &LoanModel::information)
    {
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(model.setData(model.index(0, LoanerColumn), C));
        QVERIFY(model.setData(model.index(0, StatusColumn), 3u));
        loan = model.loanItemFromIndex(model.index(0, 0));
    }

    std::unique_ptr<Medium> medium;
    LoanModel model;
    SorvTest::PaintedCells shown;
    QSignalSpy errorSpy;
    QSignalSpy informationSpy;
    LoanItem* loan = nullptr;
};

}

class TestLoansLostServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void commitAnswerLost_data();
    void commitAnswerLost();
    void serverStoppedWithinCommit_data();
    void serverStoppedWithinCommit();
    void everyFailedSaveIsTold();

private:
    // The program's connection as `login`, through the relay or straight to
    // the server, kept open as the program keeps it.
    void connectAs(const QString& login, bool throughRelay);
    std::unique_ptr<Medium> dune() const;
    // The stored loans as "status due-date" lines, by a connection of the test's own.
    QStringList storedLoans() const;

    SorvTest::PrivateServer m_server;
    Catalogue cat;
    std::unique_ptr<SorvTest::CommitProxy> m_proxy;
    QString m_anna;
    QString m_carl;
};

void TestLoansLostServer::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    // The catalogue and the program go to this server.
    qputenv("SORVANITE_TEST_SOCKET", m_server.socket().toLocal8Bit());
    cat.setUp(QStringLiteral("loanslostserver"));
    m_proxy = std::make_unique<SorvTest::CommitProxy>(m_server.socket());
    QVERIFY2(m_proxy->start(&error), qPrintable(error));
}

void TestLoansLostServer::cleanupTestCase()
{
    VSqlDatabase::setTimeoutCapForTesting(0);
    VSqlDatabase::database().close();
    cat.tearDown();
    m_proxy.reset();
    m_server.stop();
}

void TestLoansLostServer::init()
{
    // What the last test left for the event loop's next turn.
    QCoreApplication::processEvents();
    VSqlDatabase::setTimeoutCapForTesting(ReadTimeout);
    cat.reset();
    cat.resetEditorTables();
    m_anna = cat.addLoginUser(A, QStringLiteral("Anna"), QStringLiteral("anna"));
    m_carl = cat.addLoginUser(C, QStringLiteral("Carl"), QStringLiteral("carl"));
    QVERIFY(!m_anna.isEmpty() && !m_carl.isEmpty());
    QVERIFY(cat.addMaterial(Dune, Book, QStringLiteral("Dune"), A));
}

void TestLoansLostServer::connectAs(const QString& login, bool throughRelay)
{
    VSqlDatabase::database().close();
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, cat.db->name(), login,
                                             QString(),
                                             throughRelay ? m_proxy->connectOptions() : m_server.connectOptions());
    QVERIFY(VSqlDatabase::database().open());
}

std::unique_ptr<Medium> TestLoansLostServer::dune() const
{
    auto medium = std::make_unique<Medium>();
    medium->setId(Dune);
    medium->setUser(A);
    medium->setTitle(QStringLiteral("Dune"));
    return medium;
}

QStringList TestLoansLostServer::storedLoans() const
{
    return cat.db->column(QStringLiteral("SELECT CONCAT(status, ' ', IF(loanedUntil='0000-00-00 00:00:00', '-', "
                                         "DATE(loanedUntil))) FROM sorvanite_loanedmaterials ORDER BY id"));
}

void TestLoansLostServer::commitAnswerLost_data()
{
    SorvTest::addSpoiledCommitRows("edited");
}

// Anna lends "Dune" to Carl (edited: and then gives the loan a due date);
// the COMMIT of that save is spoiled, and she saves again with a later due
// date: one loan, as it stands.
void TestLoansLostServer::commitAnswerLost()
{
    QFETCH(bool, edit);
    QFETCH(int, fault);
    QFETCH(bool, stored);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, information);

    connectAs(m_anna, true);
    LoanToCarl table(dune());
    if (QTest::currentTestFailed())
        return;
    unsigned storedRow = 0;
    if (edit) {
        QVERIFY2(table.model.store(), qPrintable(signalTexts(table.errorSpy).join('\n')));
        storedRow = table.loan->row();
        QVERIFY(storedRow != 0);
        QVERIFY(table.model.setData(table.model.index(0, DueDateColumn), dueIn(7)));
    }

    m_proxy->spoilNextCommit(SorvTest::CommitProxy::Fault(fault), HeldLongerThanReadTimeout);
    const int commitsBefore = m_proxy->commits();
    QCOMPARE(table.model.store(), stored);
    QCOMPARE(m_proxy->commits(), commitsBefore + 1);
    QCOMPARE(signalTexts(table.errorSpy), errors);
    QCOMPARE(signalTexts(table.informationSpy), information);
    const QString lent = edit ? QStringLiteral("3 ") + dueIn(7).toString(Qt::ISODate) : QStringLiteral("3 -");
    if (stored) {
        // Known at once: the loan holds its row, as after any save, and the
        // table shows the server's time of the change.
        QCOMPARE(storedLoans(), QStringList { lent });
        QCOMPARE(table.loan->row(), cat.db->scalar(QStringLiteral("SELECT id FROM sorvanite_loanedmaterials")).toUInt());
        QVERIFY(!table.loan->modified());
        QCOMPARE(table.shown.painted(0, QStringLiteral("Last Change")), today());
    } else {
        QCOMPARE(storedLoans(), edit ? QStringList { QStringLiteral("3 -") } : QStringList());
        QCOMPARE(table.loan->row(), storedRow);
        QVERIFY(table.loan->modified());
    }
    QVERIFY2(table.shown.staleCells().isEmpty(), qPrintable(table.shown.staleCells().join('\n')));

    // Saved again, with a change made meanwhile: one loan, as it stands.
    table.errorSpy.clear();
    table.informationSpy.clear();
    QVERIFY(table.model.setData(table.model.index(0, DueDateColumn), dueIn(14)));
    QVERIFY2(table.model.store(), qPrintable(signalTexts(table.errorSpy).join('\n')));
    QCOMPARE(signalTexts(table.informationSpy), QStringList());
    QCOMPARE(storedLoans(), QStringList { QStringLiteral("3 ") + dueIn(14).toString(Qt::ISODate) });
    QCOMPARE(table.loan->row(), cat.db->scalar(QStringLiteral("SELECT id FROM sorvanite_loanedmaterials")).toUInt());
    if (edit)
        QCOMPARE(table.loan->row(), storedRow);
    QCOMPARE(table.shown.painted(0, QStringLiteral("Due Date")), dueIn(14).toString(Qt::ISODate));
}

void TestLoansLostServer::serverStoppedWithinCommit_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("shippedTimeouts");
    QTest::addColumn<int>("committedRows");
    QTest::addColumn<QString>("earlier");

    // Stopped before it reads the COMMIT: the program waits for the answer
    // until its read timeout, and the server commits when it goes on.
    QTest::newRow("stalled, then committed") << int(SorvTest::CommitProxy::Pass) << false << 1
                                             << VStoreAttempt::earlierStoredText();
    QTest::newRow("stalled, then committed, shipped timeouts")
        << int(SorvTest::CommitProxy::Pass) << true << 1 << VStoreAttempt::earlierStoredText();
    // The connection is cut before the COMMIT got there: the server takes
    // the transaction back when it goes on.
    QTest::newRow("cut off, not committed") << int(SorvTest::CommitProxy::DropCommit) << false << 0
                                            << VStoreAttempt::earlierNotStoredText();
}

// While the server does not answer, nothing tells whether the loan was
// stored: the next save finds it out first, says which, and stores it once.
void TestLoansLostServer::serverStoppedWithinCommit()
{
    QFETCH(int, fault);
    QFETCH(bool, shippedTimeouts);
    QFETCH(int, committedRows);
    QFETCH(QString, earlier);

    if (shippedTimeouts)
        VSqlDatabase::setTimeoutCapForTesting(0);
    connectAs(m_anna, true);
    if (shippedTimeouts)
        QCOMPARE(VSqlDatabase::readTimeout(VSqlDatabase::database()), VSqlDatabase::defaultReadWriteTimeout);
    LoanToCarl table(dune());
    if (QTest::currentTestFailed())
        return;

    std::unique_ptr<SorvTest::StoppedServer> stopped;
    std::mutex stopping;
    const qint64 pid = m_server.pid();
    m_proxy->spoilNextCommit(SorvTest::CommitProxy::Fault(fault), 0, [&]() {
        std::lock_guard<std::mutex> lock(stopping);
        stopped = std::make_unique<SorvTest::StoppedServer>(pid, 120000);
    });
    QVERIFY(!table.model.store());
    QCOMPARE(signalTexts(table.errorSpy), QStringList { VStoreAttempt::commitUnknownText() });
    QCOMPARE(signalTexts(table.informationSpy), QStringList());
    QCOMPARE(table.loan->row(), 0u);
    QVERIFY(table.loan->modified());
    QCOMPARE(table.shown.painted(0, QStringLiteral("Last Change")), QString());

    // Still unanswered, a second save stores nothing and says so again.
    table.errorSpy.clear();
    QVERIFY(!table.model.store());
    QCOMPARE(signalTexts(table.errorSpy), QStringList { VStoreAttempt::commitUnknownText() });

    {
        std::lock_guard<std::mutex> lock(stopping);
        QVERIFY(stopped);
        stopped->release();
    }
    QTRY_COMPARE_WITH_TIMEOUT(storedLoans().size(), committedRows, SorvTest::hangBound(20000));

    // The user saves again from the event loop, with a due date given
    // meanwhile.
    QCoreApplication::processEvents();
    table.errorSpy.clear();
    QVERIFY(table.model.setData(table.model.index(0, DueDateColumn), dueIn(14)));
    QVERIFY2(table.model.store(), qPrintable(signalTexts(table.errorSpy).join('\n')));
    QCOMPARE(signalTexts(table.errorSpy), QStringList());
    QCOMPARE(signalTexts(table.informationSpy), QStringList { earlier });
    QCOMPARE(storedLoans(), QStringList { QStringLiteral("3 ") + dueIn(14).toString(Qt::ISODate) });
    QCOMPARE(table.loan->row(), cat.db->scalar(QStringLiteral("SELECT id FROM sorvanite_loanedmaterials")).toUInt());
    QVERIFY(!table.loan->modified());
    QCOMPARE(table.shown.painted(0, QStringLiteral("Last Change")), today());
    QVERIFY2(table.shown.staleCells().isEmpty(), qPrintable(table.shown.staleCells().join('\n')));
}

// Carl asks for "Dune" in the loan dialog while the server is stopped and
// presses Ok twice: the window is told both times, and nothing is stored.
// Once the server answers again, Ok stores the request.
void TestLoansLostServer::everyFailedSaveIsTold()
{
    connectAs(m_carl, false);
    std::unique_ptr<Medium> medium = dune();
    VPartMainWindow window;
    auto* dialog = new MediumLoanDialog(medium.get(), &window);
    VObject::connectByPass(&window, dialog);

    QList<QPair<int, QString>> toldWhileStopped;
    bool stayedOpen = false;
    SorvTest::DialogAnswerer answerer;
    answerer.answerWith([&](QWidget* shown) {
        auto* view = shown->findChild<VTableView*>();
        QVERIFY(EditorTest::clickCell(view, view->model()->index(0, 0)));
        QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("status1")), Qt::LeftButton);
        auto* ok = shown->findChild<QPushButton*>(QStringLiteral("okButton"));
        {
            SorvTest::StoppedServer stopped(m_server.pid());
            QVERIFY(stopped.halted());
            QTest::mouseClick(ok, Qt::LeftButton);
            QTest::mouseClick(ok, Qt::LeftButton);
            toldWhileStopped = window.messages();
            stayedOpen = shown->isVisible();
        }
        QCoreApplication::processEvents();
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    const int result = dialog->exec();
    delete dialog;

    QCOMPARE(answerer.answered().size(), 1);
    QVERIFY(stayedOpen);
    QCOMPARE(toldWhileStopped.size(), 2);
    for (const auto& message : qAsConst(toldWhileStopped)) {
        QCOMPARE(message.first, int(Vormak::Error));
        QVERIFY2(message.second.contains(VSqlDatabase::serverUnreachableText()), qPrintable(message.second));
    }
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(window.messages(), toldWhileStopped);
    QCOMPARE(storedLoans(), QStringList { QStringLiteral("1 -") });
}

QTEST_MAIN(TestLoansLostServer)
#include "tst_loanslostserver.moc"
