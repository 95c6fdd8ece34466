// Two programs add the same row to one medium's list (or the same medium to
// a project) at the same moment: each reads the list, finds the row missing
// and means to add it. The first
// program's insert is held inside the server (a trigger waits there) after
// its save has read the list and before anything of it is committed; the
// second program saves meanwhile, and the first goes on once the second has
// stored or waits for it. The catalogue holds the row once, and each program
// tells its user what became of its save. The programs are child processes
// of this test, each with a login of its own or, for a loan and a project,
// both their owner's.

#include "tst_editorhelpers.h"
#include "tst_giftsownershelpers.h"
#include <hangbound.h>
#include <mediamodelfixture.h>
#include <settingssandbox.h>

#include "editor/loanitem.h"
#include "editor/mediumgiftwidget.h"
#include "editor/mediumownerwidget.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "part/project.h"

#include <vsqldatabase.h>
#include <vwidget.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringListModel>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace GiftsOwnersTest;
using namespace MediaTest;

namespace {

const QString Title = QStringLiteral("Present");
const unsigned Garden = 1;

// The list each kind of save adds to.
QString tableOf(const QString& kind)
{
    if (kind == QLatin1String("owners"))
        return QStringLiteral("sorvanite_userownmaterials");
    if (kind == QLatin1String("gifts"))
        return QStringLiteral("sorvanite_gifts");
    if (kind == QLatin1String("loan"))
        return QStringLiteral("sorvanite_loanedmaterials");
    if (kind == QLatin1String("project"))
        return QStringLiteral("sorvanite_projectscollection");
    return QStringLiteral("sorvanite_materialhaskeywords");
}

QStringList textsOf(const QJsonObject& report)
{
    QStringList texts;
    for (const QJsonValue& text : report.value(QStringLiteral("told")).toArray())
        texts << text.toString();
    return texts;
}

QDate dueIn(int days)
{
    return days == 0 ? QDate() : QDate::currentDate().addDays(days);
}

// One program's save, as its user makes it: "+22" moves Cleo into the
// owners or presentees; a loan's action is the days until it is due (0:
// none), lent to Cleo; a keyword is added by its text; the medium is added
// to the project with the action as its comment. The report on
// stdout: whether it stored, what it told, what its page shows afterwards.
int runSave(const QStringList& args)
{
    const QString kind = args.at(2);
    const QString socket = qEnvironmentVariable("SORVANITE_TEST_SOCKET");
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, args.at(3), args.at(4), QString(),
                                             QStringLiteral("UNIX_SOCKET=") + socket);
    const QString action = args.at(5);
    QStringList told;
    auto tell = [&told](const QString& text) { told << text; };
    bool stored = false;
    QString shows;
    if (kind == QLatin1String("owners") || kind == QLatin1String("gifts")) {
        auto medium = std::make_unique<Medium>();
        medium->setId(Material);
        medium->setTitle(Title);
        medium->setUser(kind == QLatin1String("gifts") ? Me : 0);
        std::unique_ptr<MediumEditWidget> widget;
        bool acted = false;
        if (kind == QLatin1String("owners")) {
            auto owners = std::make_unique<MediumOwnerWidget>(medium.get());
            acted = moveOwners(owners.get(), action);
            widget = std::move(owners);
        } else {
            auto gifts = std::make_unique<MediumGiftWidget>();
            gifts->setMedium(medium.get());
            acted = actOnGifts(gifts.get(), action);
            widget = std::move(gifts);
        }
        QObject::connect(widget.get(), &VWidget::error, tell);
        QObject::connect(widget.get(), &VWidget::information, tell);
        if (!acted)
            told << QStringLiteral("could not act: ") + action;
        else
            stored = widget->store(false);
        Ids ids = idsOf(view(widget.get(), kind == QLatin1String("owners") ? "ownerView" : "presenteesView"));
        QStringList texts;
        for (unsigned id : ids)
            texts << QString::number(id);
        shows = texts.join(QLatin1Char(','));
    } else if (kind == QLatin1String("loan")) {
        LoanItem loan;
        QObject::connect(&loan, &VObject::error, tell);
        QObject::connect(&loan, &VObject::information, tell);
        loan.setMaterial(Material);
        loan.setMaterialTitle(Title);
        loan.setOwner(Anna, true);
        // The owner's own steps, as the loan page offers them to her.
        if (!loan.setRecipient(Cleo, false) || !loan.setStatus(LoanItem::Loaned, false)
            || (action.toInt() != 0 && !loan.setLoanedUntil(dueIn(action.toInt()), false)))
            told << QStringLiteral("could not act: ") + action;
        else
            stored = loan.store();
        shows = QStringLiteral("row %1").arg(loan.row());
    } else if (kind == QLatin1String("project")) {
        Project project;
        QObject::connect(&project, &Project::information, tell);
        QSqlQuery row(QSqlDatabase::database());
        Medium* medium = nullptr;
        if (row.exec(QStringLiteral("SELECT * FROM sorvanite_projects WHERE id=%1").arg(Garden)) && row.next()
            && project.load(row.record())
            && row.exec(QStringLiteral("SELECT * FROM viewmaterials WHERE id=%1").arg(Material)) && row.next())
            medium = project.addMaterial(row.record());
        row.finish();
        if (medium) {
            project.setComment(medium, action);
            QString error;
            stored = project.store(&error);
            if (!error.isEmpty())
                told << error;
        }
        QStringList comments;
        for (int i = 0; i < project.materials()->rowCount(); ++i) {
            Medium* listed = project.materials()->mediumFromIndex(project.materials()->index(i, 0));
            comments << QStringLiteral("%1:%2").arg(listed->id()).arg(project.comment(listed));
        }
        shows = comments.join(QLatin1Char(','));
    } else {
        Medium medium;
        QObject::connect(&medium, &VObject::error, tell);
        QObject::connect(&medium, &VObject::information, tell);
        if (medium.load(Material, Me)) {
            medium.addKeyword(action);
            stored = medium.store(false, true);
        }
        shows = medium.keywords()->stringList().join(QLatin1Char(','));
    }
    const QJsonObject report { { QStringLiteral("stored"), stored },
                               { QStringLiteral("told"), QJsonArray::fromStringList(told) },
                               { QStringLiteral("shows"), shows } };
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    return 0;
}

}

class TestSameRowAtOnce : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void sameRowFromTwoPrograms_data();
    void sameRowFromTwoPrograms();

private:
    // Holds the first insert into the table, in whichever session makes it,
    // until the gate opens; later inserts pass.
    void holdFirstInsert(const QString& table);
    QString lockName(const char* what) const { return cat.db->name() + QLatin1Char('_') + QLatin1String(what); }
    bool held() const
    {
        return cat.count(QStringLiteral("SELECT IS_USED_LOCK('%1') IS NOT NULL").arg(lockName("first"))) == 1;
    }
    // Whether a session of this catalogue waits for a row another holds.
    bool someoneWaits() const;
    void openGate() { QVERIFY(cat.db->exec(QStringLiteral("DO RELEASE_LOCK('%1')").arg(lockName("gate")))); }
    void startProgram(QProcess& program, const QString& kind, unsigned user, const QString& action);
    QJsonObject reportOf(QProcess& program);
    QStringList rowsOf(const QString& kind) const;

    Catalogue cat;
    QMap<unsigned, QString> m_logins;
};

void TestSameRowAtOnce::initTestCase()
{
    cat.setUp(QStringLiteral("samerowatonce"));
}

void TestSameRowAtOnce::cleanupTestCase()
{
    cat.tearDown();
}

void TestSameRowAtOnce::init()
{
    cat.reset();
    cat.resetEditorTables();
    if (QTest::currentTestFailed())
        return;
    m_logins.clear();
    addUsers(cat, &m_logins);
    m_logins.insert(Me, VSqlDatabase::database().userName());
}

void TestSameRowAtOnce::cleanup()
{
    cat.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS test_hold"));
    cat.db->exec(QStringLiteral("DO RELEASE_ALL_LOCKS()"));
}

// Named locks of the server, not rows: the trigger's waits take no row,
// and the test's own connection holds the gate. The names are the
// database's, which no other test shares.
void TestSameRowAtOnce::holdFirstInsert(const QString& table)
{
    QCOMPARE(cat.db->scalar(QStringLiteral("SELECT GET_LOCK('%1', 0)").arg(lockName("gate"))).toInt(), 1);
    QString error;
    QVERIFY2(cat.db->exec(QStringLiteral("CREATE TRIGGER test_hold BEFORE INSERT ON %1 FOR EACH ROW BEGIN"
                                         " IF GET_LOCK('%2', 0) = 1 THEN"
                                         "  DO GET_LOCK('%3', %4);"
                                         "  DO RELEASE_LOCK('%3');"
                                         " END IF;"
                                         " END")
                              .arg(table, lockName("first"), lockName("gate"))
                              .arg(SorvTest::hangBound(30000) / 1000),
                          &error),
             qPrintable(error));
}

// The engine's own account of its lock waits: its table of transactions
// leaves out some that wait within a statement's first look-up.
bool TestSameRowAtOnce::someoneWaits() const
{
    QSqlQuery query(cat.db->admin());
    if (!query.exec(QStringLiteral("SHOW ENGINE INNODB STATUS")) || !query.next())
        return false;
    const QString table = QStringLiteral("`%1`.").arg(cat.db->name());
    const QString status = query.value(QStringLiteral("Status")).toString();
    for (const QStringRef& line : status.splitRef(QLatin1Char('\n'))) {
        if (line.contains(table) && line.trimmed().endsWith(QLatin1String("waiting")))
            return true;
    }
    return false;
}

void TestSameRowAtOnce::startProgram(QProcess& program, const QString& kind, unsigned user, const QString& action)
{
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(),
                  { QStringLiteral("--save"), kind, cat.db->name(), m_logins.value(user), action });
    QVERIFY(program.waitForStarted());
}

QJsonObject TestSameRowAtOnce::reportOf(QProcess& program)
{
    if (!QTest::qWaitFor([&program]() { return program.state() == QProcess::NotRunning; },
                         SorvTest::hangBound(60000))) {
        program.kill();
        program.waitForFinished();
        return QJsonObject();
    }
    return QJsonDocument::fromJson(program.readAllStandardOutput()).object();
}

QStringList TestSameRowAtOnce::rowsOf(const QString& kind) const
{
    if (kind == QLatin1String("owners"))
        return cat.db->column(QStringLiteral("SELECT usersId FROM sorvanite_userownmaterials WHERE materialsId=%1 "
                                             "ORDER BY id")
                                  .arg(Material));
    if (kind == QLatin1String("gifts"))
        return giftsOf(cat, Material);
    if (kind == QLatin1String("loan"))
        return cat.db->column(QStringLiteral("SELECT CONCAT(status, ' ', IF(loanedUntil < '1000-01-01', 'none', "
                                             "DATEDIFF(loanedUntil, CURRENT_DATE))) FROM sorvanite_loanedmaterials "
                                             "WHERE materialsId=%1 AND status NOT IN (2, 5, 6) ORDER BY id")
                                  .arg(Material));
    if (kind == QLatin1String("project"))
        return cat.db->column(QStringLiteral("SELECT CONCAT(materialsId, ':', comment) FROM sorvanite_projectscollection "
                                             "WHERE projectsId=%1 ORDER BY id")
                                  .arg(Garden));
    return cat.db->column(QStringLiteral("SELECT keyword FROM viewmaterialskeywords WHERE materialsId=%1 ORDER BY id")
                              .arg(Material));
}

void TestSameRowAtOnce::sameRowFromTwoPrograms_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<unsigned>("owner"); // of the medium; 0: nobody's
    QTest::addColumn<unsigned>("first"); // whose program is held within its insert
    QTest::addColumn<QString>("firstAction");
    QTest::addColumn<unsigned>("second");
    QTest::addColumn<QString>("secondAction");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("secondTold"); // empty: stored
    // What each page shows afterwards; "row": the stored loan's row.
    QTest::addColumn<QString>("firstShows");
    QTest::addColumn<QString>("secondShows");

    // Anna and Bert both make Cleo the first owner of a medium nobody owns.
    QTest::newRow("owners") << "owners" << 0u << Anna << "+22" << Bert << "+22" << QStringList { "22" } << QString()
                            << "22" << "22";
    // Anna and Bert both enter Cleo as presentee of my gift.
    QTest::newRow("gifts") << "gifts" << Me << Anna << "+22" << Bert << "+22" << QStringList { "7>22" } << QString()
                           << "22" << "22";
    // Anna lends her book to Cleo in two programs: the same loan is one.
    QTest::newRow("the same loan") << "loan" << Anna << Anna << "0" << Anna << "0" << QStringList { "3 none" }
                                   << QString() << "row" << "row";
    // The second program's loan is due on a day the first's is not: one loan
    // stays open, and the second is refused.
    QTest::newRow("a loan due another day")
        << "loan" << Anna << Anna << "0" << Anna << "14" << QStringList { "3 none" }
        << QStringLiteral("Could not store the loan of \"Present\": another user has changed the field \"Due Date\" "
                          "since it was loaded here. Nothing of this save was stored; reload and enter your changes "
                          "again.")
        << "row" << "row 0";
    // A list the medium's own store writes, after its locking reading of
    // the medium's row.
    QTest::newRow("keywords") << "keywords" << Me << Anna << "JAZZ" << Bert << "JAZZ" << QStringList { "JAZZ" }
                              << QString() << "JAZZ" << "JAZZ";
    // My project's media, in two programs of mine: the project's own row is
    // read with a lock first.
    QTest::newRow("project") << "project" << Me << Me << "wanted" << Me << "wanted" << QStringList { "1:wanted" }
                             << QString() << "1:wanted" << "1:wanted";
}

// Neither program's reading of the list can see the other's row before it
// is committed: the row is added once only where each save first takes its
// turn on the medium's own row, which makes the second wait for the first.
void TestSameRowAtOnce::sameRowFromTwoPrograms()
{
    QFETCH(QString, kind);
    QFETCH(unsigned, owner);
    QFETCH(unsigned, first);
    QFETCH(QString, firstAction);
    QFETCH(unsigned, second);
    QFETCH(QString, secondAction);
    QFETCH(QStringList, rows);
    QFETCH(QString, secondTold);
    QFETCH(QString, firstShows);
    QFETCH(QString, secondShows);
    QVERIFY(cat.addMaterial(Material, Book, Title, owner));
    QVERIFY(cat.completeMaterial(Material));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_projects (id, name, usersId, description) "
                                        "VALUES (%1, 'Garden', %2, 'beds')")
                             .arg(Garden)
                             .arg(Me)));
    holdFirstInsert(tableOf(kind));
    QVERIFY(!QTest::currentTestFailed());

    QProcess firstProgram;
    startProgram(firstProgram, kind, first, firstAction);
    QTRY_VERIFY_WITH_TIMEOUT(held() || firstProgram.state() == QProcess::NotRunning, SorvTest::hangBound(30000));
    if (!held()) {
        const QByteArray report = QJsonDocument(reportOf(firstProgram)).toJson(QJsonDocument::Compact);
        QFAIL(("the first program's save made no insert: " + report).constData());
    }
    QProcess secondProgram;
    startProgram(secondProgram, kind, second, secondAction);
    // The second stores, or waits for a row the first holds; then the first
    // goes on.
    QTRY_VERIFY_WITH_TIMEOUT(secondProgram.state() == QProcess::NotRunning || someoneWaits(),
                             SorvTest::hangBound(30000));
    openGate();
    const QJsonObject firstReport = reportOf(firstProgram);
    const QJsonObject secondReport = reportOf(secondProgram);
    const QByteArray reports = "first: " + QJsonDocument(firstReport).toJson(QJsonDocument::Compact) + "\nsecond: "
        + QJsonDocument(secondReport).toJson(QJsonDocument::Compact);

    QVERIFY2(rowsOf(kind) == rows, qPrintable(rowsOf(kind).join(QLatin1Char(',')) + QLatin1Char('\n') + reports));
    QVERIFY2(firstReport.value(QStringLiteral("stored")).toBool(), reports.constData());
    QVERIFY2(textsOf(firstReport).isEmpty(), reports.constData());
    QVERIFY2(textsOf(secondReport) == (secondTold.isEmpty() ? QStringList() : QStringList { secondTold }),
             reports.constData());
    QCOMPARE(secondReport.value(QStringLiteral("stored")).toBool(), secondTold.isEmpty());
    const unsigned loan = cat.db->scalar(QStringLiteral("SELECT MIN(id) FROM sorvanite_loanedmaterials")).toUInt();
    const QString loanRow = QStringLiteral("row %1").arg(loan);
    auto shown = [&](const QString& expected) { return expected == QLatin1String("row") ? loanRow : expected; };
    QCOMPARE(firstReport.value(QStringLiteral("shows")).toString(), shown(firstShows));
    QCOMPARE(secondReport.value(QStringLiteral("shows")).toString(), shown(secondShows));
}

int main(int argc, char** argv)
{
    if (argc == 6 && qstrcmp(argv[1], "--save") == 0) {
        QApplication app(argc, argv);
        SorvTest::SettingsSandbox settings(QStringLiteral("tst_samerowatonce_program"));
        return runSave(app.arguments());
    }
    QApplication app(argc, argv);
    TestSameRowAtOnce test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_samerowatonce.moc"
