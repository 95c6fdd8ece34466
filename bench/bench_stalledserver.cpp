// What the user waits for when the database server stops answering (its
// process stopped, as a lost network leaves it): the time from the action to
// the first message and the event loop's longest pause, for a save in the
// medium editor and for a search, with the program's own timeouts. Runs a
// server of its own; takes about two minutes.

#include "benchsupport.h"

#include <editor/editmedium.h>
#include <model/mediamodel.h>
#include <model/medium.h>

#include <dialoganswerer.h>
#include <privateserver.h>
#include <querythreads.h>
#include <settingssandbox.h>

#include <vpartmainwindow.h>
#include <vquerythread.h>
#include <vsqldatabase.h>

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitLimitMs = 180000;

struct Figures
{
    qint64 messageMs = -1;
    qint64 endedMs = -1;
    qint64 longestPauseMs = 0;
    QString message;
};

// Runs action from the event loop while the server is stopped, and notes
// when the window shows the first message (or the operation ended without
// one) and how long the loop stood still.
Figures measure(VPartMainWindow& window, qint64 serverPid, const std::function<void()>& action,
                const std::function<bool()>& ended = [] { return false; })
{
    Figures figures;
    QElapsedTimer clock;
    const QMetaObject::Connection shown =
        QObject::connect(&window, &VPartMainWindow::messageShown, [&](int, const QString& text) {
            if (figures.messageMs < 0) {
                figures.messageMs = clock.elapsed();
                figures.message = text;
            }
        });
    // A question nobody expected ends the run instead of holding it.
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    SorvTest::StoppedServer stopped(serverPid, waitLimitMs);
    if (!stopped.halted())
        return figures;
    {
        BenchSupport::PauseWatch watch;
        QTimer::singleShot(0, [&] {
            clock.start();
            action();
        });
        if (!QTest::qWaitFor([&] {
                if (figures.endedMs < 0 && clock.isValid() && ended())
                    figures.endedMs = clock.elapsed();
                return figures.messageMs >= 0 || figures.endedMs >= 0;
            }, waitLimitMs))
            qWarning("no message within %d ms", waitLimitMs);
        // The pause that brought the message ends at the next turn.
        QTest::qWait(50);
        figures.longestPauseMs = watch.longestMs();
    }
    QObject::disconnect(shown);
    return figures;
}

void print(const char* what, const Figures& figures)
{
    if (figures.messageMs < 0) {
        qInfo("%s: ended without a message after %lld ms, longest pause of the event loop %lld ms", what,
              figures.endedMs, figures.longestPauseMs);
        return;
    }
    qInfo("%s: first message after %lld ms, longest pause of the event loop %lld ms\n  %s", what,
          figures.messageMs, figures.longestPauseMs, qPrintable(figures.message.simplified()));
}

}

class BenchStalledServer : public QObject
{
    Q_OBJECT

    SorvTest::PrivateServer server;
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::TestDatabase> db;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        qputenv("SORVANITE_TEST_SOCKET", server.socket().toLocal8Bit());
        settings = std::make_unique<SorvTest::SettingsSandbox>(QStringLiteral("benchstalledserver"));
        BENCH_CORE_DATABASE(db, "stalledserver");
        QVERIFY(BenchSupport::exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName)"
                                                  " VALUES (1, 'Me', 'I', '%1')")
                                       .arg(VSqlDatabase::database().userName())));
        QVERIFY(SorvTest::seedManufacturers(*db));
        // Complete, so that storing it asks for nothing.
        for (const char* sql :
             { "INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Rock')",
               "INSERT INTO sorvanite_materialtypes (id, name) VALUES (1, 'book')",
               "INSERT INTO sorvanite_materials (id, materialtypesId, title, manufacturersId, genresId,"
               " listPriceCurrenciesId) VALUES (1, 1, 'Abbey Road', 1, 1, 1)",
               "INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPriceCurrenciesId)"
               " VALUES (1, 1, 1)" })
            QVERIFY(BenchSupport::exec(QString::fromUtf8(sql)));
        // Opened as the program opens it, with its timeouts.
        QSqlDatabase::database().close();
        QVERIFY(VSqlDatabase::database().open());
    }

    void cleanupTestCase()
    {
        db.reset();
        server.stop();
    }

    void saveInEditor()
    {
        QVERIFY(VSqlDatabase::database().isOpen());
        Medium medium(nullptr, nullptr);
        QVERIFY(medium.load(1, 1));
        VPartMainWindow window;
        VObject::connectByPass(&window, &medium);
        EditMedium editor;
        VObject::connectByPass(&window, &editor);
        editor.setEditMode(&medium, true);
        editor.show();
        editor.findChild<QLineEdit*>(QStringLiteral("titleEdit"))->setText(QStringLiteral("Let It Be"));

        const Figures figures = measure(window, server.pid(), [&] {
            editor.findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        print("save in the editor", figures);
        QVERIFY(figures.messageMs >= 0);
    }

    void search_data()
    {
        QTest::addColumn<int>("user");
        // The search dock's search: the current user is looked up on the
        // GUI thread before the statements go to the query thread.
        QTest::newRow("search for all users") << 0;
        // A search whose statements all run on the query thread.
        QTest::newRow("search on the query thread alone") << -1;
    }

    void search()
    {
        QFETCH(int, user);
        QCoreApplication::processEvents();
        QVERIFY(VSqlDatabase::database().isOpen() || VSqlDatabase::database().open());
        std::unique_ptr<VQueryThread, void (*)(VQueryThread*)> thread(SorvTest::startedThread(), SorvTest::stopThread);
        VPartMainWindow window;
        MediaModel model(thread.get());
        VAbstractItemModel::connectByPass(&window, &model);
        SqlConstraint title;
        title.setConstraint(QStringLiteral("title LIKE ?"));
        title.addBindValue(QStringLiteral("%Road%"));

        const Figures figures = measure(window, server.pid(), [&] { model.load({ title }, {}, user, nullptr); },
                                        [&] { return !model.isLoading(); });
        print(QTest::currentDataTag(), figures);
        QVERIFY(figures.messageMs >= 0 || figures.endedMs >= 0);
    }
};

QTEST_MAIN(BenchStalledServer)
#include "bench_stalledserver.moc"
