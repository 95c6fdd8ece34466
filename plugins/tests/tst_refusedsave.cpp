// The editor of a new medium of each kind, open while its database server
// goes away and comes back (stopped and started, as an administrator or a
// proxy restarting leaves it): a server that refuses the connection is told
// as a server failure, never as a field without a catalogue entry, and the
// next Ok, once the server answers, looks up again whatever the failure left
// unknown and stores the medium with the keys the user gave. Runs at the
// timeouts the program ships with: a refused connection waits for none. The
// test runs a server of its own, so that it can stop and start it.

#include "allkinds.h"

#include <dialoganswerer.h>
#include <querythreads.h>

#include "editor/editmedium.h"
#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "model/medium.h"
#include "model/vpluginloader.h"
#include "testpaths.h"
#include <vmodulelistwidgetitem.h>
#include <vpartmainwindow.h>
#include <vquerythread.h>
#include <vconnectionscope.h>
#include <vsqldatabase.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

const unsigned Me = 7;

}

class TestRefusedSave : public QObject, private SorvTest::AllKinds
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void refusedFirstSaveThenStored_data();
    void refusedFirstSaveThenStored();
    void namedKeysLookedUpAgain_data();
    void namedKeysLookedUpAgain();

private:
    QString stored(unsigned id, const QString& column) const;
    bool startAgain();

    VQueryThread* thread = nullptr;
};

QString TestRefusedSave::stored(unsigned id, const QString& column) const
{
    return db->scalar(QStringLiteral("SELECT %1 FROM sorvanite_materials WHERE id=%2").arg(column).arg(id)).toString();
}

bool TestRefusedSave::startAgain()
{
    QString error;
    if (!server.restart(&error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    // The test's own connection for its checks is made anew.
    db->admin().close();
    return true;
}

void TestRefusedSave::initTestCase()
{
    QString error;
    VSqlDatabase::setTimeoutCapForTesting(0);
    QVERIFY2(startAllKinds(QStringLiteral("refusedsave"), Me, { QStringLiteral("Beta") }, error), qPrintable(error));
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_currencies (id, name, shortName, toReferenceCurrency, "
                                    "isReference) VALUES (2, 'US Dollar', 'USD', 0.9, 0)")));
    thread = SorvTest::startedThread();
    QVERIFY(thread);
}

void TestRefusedSave::cleanupTestCase()
{
    if (thread)
        SorvTest::stopThread(thread);
    stopAllKinds();
}

void TestRefusedSave::init()
{
    QCoreApplication::processEvents();
    // A row that failed may have left its server stopped.
    if (server.pid() == 0)
        QVERIFY(startAgain());
    // As in the program, the session keeps its connection open.
    VSqlDatabase::database().close();
    QVERIFY(VSqlDatabase::database().open());
}

// Each row leaves a different key to a look-up that the refused connection
// fails: the type the new medium names (looked up at its first save, or on
// the list's thread when it was made), a genre, a manufacturer or a device
// the user typed or chose, the currencies of an editor opened while the
// server was away.
void TestRefusedSave::refusedFirstSaveThenStored_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("setup");

    for (const char* type : { "book", "movie", "musicdevice" })
        QTest::addRow("new %s", type) << QString::fromLatin1(type) << "type";
    QTest::newRow("new book, session still open at Ok") << "book" << "session open";
    QTest::newRow("new book made on a thread while refused") << "book" << "queued type";
    QTest::newRow("new book, genre typed") << "book" << "genre";
    QTest::newRow("new book, manufacturer typed") << "book" << "manufacturer";
    QTest::newRow("new movie, device chosen") << "movie" << "device";
    QTest::newRow("new disc, device chosen") << "musicdevice" << "device";
    QTest::newRow("new book, editor opened while refused") << "book" << "editor opened";
}

void TestRefusedSave::refusedFirstSaveThenStored()
{
    QFETCH(QString, type);
    QFETCH(QString, setup);

    MediaPlugin* owner = plugin(type);
    QVERIFY(owner);
    const unsigned typeId = Medium::typeIdOf(type);
    QVERIFY(typeId != 0);
    const QString rowsOfMine = QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title='Mine'");
    const int mine = db->scalar(rowsOfMine).toInt();
    const bool onThread = setup == QLatin1String("queued type");
    std::unique_ptr<MediaModel> list(owner->newModel(type, onThread ? thread : nullptr));
    QVERIFY(list);
    list->setParent(nullptr);
    if (onThread || setup == QLatin1String("editor opened"))
        server.stop();
    std::unique_ptr<Medium> made(list->newMedium());
    QVERIFY(made);
    if (onThread) {
        QVERIFY(SorvTest::flushThread(thread, 2));
        QVERIFY(startAgain());
    }
    Medium* medium = made.get();
    medium->setManufacturer(1u, false);
    medium->setManufacturer(QStringLiteral("Acme"), false);
    medium->setGenre(1u, false);
    medium->setGenre(QStringLiteral("Drama"), false);

    VPartMainWindow window;
    VObject::connectByPass(&window, medium);
    std::unique_ptr<EditMedium> editor(medium->editWidget(nullptr));
    QVERIFY(editor);
    VObject::connectByPass(&window, editor.get());
    editor->setNewMode(list.get(), made.release(), true);
    editor->show();
    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    auto* ok = editor->findChild<QPushButton*>(QStringLiteral("okButton"));
    QVERIFY(title && ok);
    title->setText(QStringLiteral("Mine"));
    unsigned genre = 1;
    unsigned manufacturer = 1;
    if (setup == QLatin1String("genre")) {
        editor->findChild<QLineEdit*>(QStringLiteral("genreEdit"))->setText(QStringLiteral("Jazz"));
        genre = 2;
    } else if (setup == QLatin1String("manufacturer")) {
        editor->findChild<QLineEdit*>(QStringLiteral("manufacturerEdit"))->setText(QStringLiteral("Beta"));
        manufacturer = 2;
    }
    QString device;
    if (type != QLatin1String("book")) {
        auto* devices = editor->findChild<QComboBox*>(QStringLiteral("deviceEdit"));
        QVERIFY(devices);
        QVERIFY(devices->count() > 1);
        // Another device than the one the list shows first.
        devices->setCurrentIndex(setup == QLatin1String("device") ? 1 : 0);
        device = devices->currentText();
        QVERIFY(!device.isEmpty());
    }
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    if (server.pid() != 0)
        server.stop();
    // The program's next operation found its session gone and the new
    // connection refused, as a proxy that restarts leaves it; or the Ok
    // itself finds the session gone.
    if (setup != QLatin1String("session open")) {
        // The session is looked at once per turn of the event loop.
        QCoreApplication::processEvents();
        VConnectionScope noticed;
        QVERIFY(!noticed.isOpen());
    }
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(window.messages().size(), 1);
    const QString told = window.messages().first().second;
    QCOMPARE(window.messages().first().first, int(Vormak::Error));
    QVERIFY2(told.contains(VSqlDatabase::serverUnreachableText()), qPrintable(told));
    QVERIFY(editor->isVisible());
    QVERIFY(answerer.answered().isEmpty());

    QVERIFY(startAgain());
    QCOMPARE(db->scalar(rowsOfMine).toInt(), mine);
    QCoreApplication::processEvents();
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY2(window.messages().size() == 1, qPrintable(window.messages().last().second));
    QVERIFY(!editor->isVisible());
    QCOMPARE(editor->result(), int(QDialog::Accepted));
    const unsigned id = medium->id();
    QVERIFY(id != 0);
    QCOMPARE(stored(id, QStringLiteral("title")), QStringLiteral("Mine"));
    QCOMPARE(stored(id, QStringLiteral("materialtypesId")).toUInt(), typeId);
    QCOMPARE(stored(id, QStringLiteral("genresId")).toUInt(), genre);
    QCOMPARE(stored(id, QStringLiteral("manufacturersId")).toUInt(), manufacturer);
    QCOMPARE(stored(id, QStringLiteral("listPriceCurrenciesId")).toUInt(), 1u);
    QCOMPARE(db->scalar(QStringLiteral("SELECT CONCAT(usersId, ':', boughtPriceCurrenciesId) FROM "
                                       "sorvanite_userownmaterials WHERE materialsId=%1")
                            .arg(id))
                 .toString(),
             QStringLiteral("%1:1").arg(Me));
    if (!device.isEmpty()) {
        const QString table = type == QLatin1String("movie") ? QStringLiteral("movies_movies JOIN movies_devices")
                                                             : QStringLiteral("cds_cds JOIN cds_devices");
        QCOMPARE(db->scalar(QStringLiteral("SELECT name FROM %1 ON devicesId=%2.id WHERE materialsId=%3")
                                .arg(table, table.section(QLatin1Char(' '), -1))
                                .arg(id))
                     .toString(),
                 device);
    }
    QVERIFY(answerer.answered().isEmpty());
}

void TestRefusedSave::namedKeysLookedUpAgain_data()
{
    QTest::addColumn<bool>("onThread");
    QTest::newRow("looked up at once") << false;
    QTest::newRow("looked up on the thread") << true;
}

// A medium stored without an editor (as the shop's results are), whose type
// and currencies were named while the server refused: its store is refused
// as a server failure, and once the server answers it is stored with the
// keys named, never with the currency it had before the look-up failed.
void TestRefusedSave::namedKeysLookedUpAgain()
{
    QFETCH(bool, onThread);
    const unsigned typeId = Medium::typeIdOf(QStringLiteral("book"));
    QVERIFY(typeId != 0);
    const QString rowsOfNamed = QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title='Named'");
    const int named = db->scalar(rowsOfNamed).toInt();
    server.stop();
    std::unique_ptr<Medium> medium(plugin(QStringLiteral("book"))->newMedium(QStringLiteral("book"),
                                                                              onThread ? thread : nullptr));
    QVERIFY(medium);
    medium->setTitle(QStringLiteral("Named"));
    medium->setManufacturer(1u, false);
    medium->setGenre(1u, false);
    medium->setListPriceCurrency(QStringLiteral("USD"));
    medium->setBoughtPriceCurrency(QStringLiteral("US Dollar"));
    if (onThread)
        QVERIFY(SorvTest::flushThread(thread, 2));
    VPartMainWindow window;
    VObject::connectByPass(&window, medium.get());
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);

    QVERIFY(!medium->store(true, true));
    QCOMPARE(window.messages().size(), 1);
    QVERIFY2(window.messages().first().second.contains(VSqlDatabase::serverUnreachableText()),
             qPrintable(window.messages().first().second));

    QVERIFY(startAgain());
    QCOMPARE(db->scalar(rowsOfNamed).toInt(), named);
    QCoreApplication::processEvents();
    QVERIFY2(medium->store(true, true), qPrintable(window.messages().last().second));
    QCOMPARE(window.messages().size(), 1);
    const unsigned id = medium->id();
    QVERIFY(id != 0);
    QCOMPARE(stored(id, QStringLiteral("CONCAT(materialtypesId, ':', listPriceCurrenciesId)")),
             QStringLiteral("%1:2").arg(typeId));
    QCOMPARE(db->scalar(QStringLiteral("SELECT boughtPriceCurrenciesId FROM sorvanite_userownmaterials WHERE "
                                       "materialsId=%1")
                            .arg(id))
                 .toUInt(),
             2u);
    QVERIFY(answerer.answered().isEmpty());
}

QTEST_MAIN(TestRefusedSave)
#include "tst_refusedsave.moc"
