// What the user waits for when the database server stops answering (its
// process stopped, as a lost network leaves it): the time from the action to
// the first message and the event loop's longest pause, for a save in the
// medium editor and for a search, with the program's own timeouts. Runs a
// server of its own; takes about two minutes.

#include "benchsupport.h"

#include <editor/editmedium.h>
#include <model/mediamodel.h>
#include <model/medium.h>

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
    qint64 longestPauseMs = 0;
    QString message;
};

// Runs action from the event loop while the server is stopped, and notes
// when the window shows the first message and how long the loop stood still.
Figures measure(VPartMainWindow& window, qint64 serverPid, const std::function<void()>& action)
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
    SorvTest::StoppedServer stopped(serverPid, waitLimitMs);
    if (!stopped.halted())
        return figures;
    {
        BenchSupport::PauseWatch watch;
        QTimer::singleShot(0, [&] {
            clock.start();
            action();
        });
        if (!QTest::qWaitFor([&] { return figures.messageMs >= 0; }, waitLimitMs))
            qWarning("no message within %d ms", waitLimitMs);
        figures.longestPauseMs = watch.longestMs();
    }
    QObject::disconnect(shown);
    return figures;
}

void print(const char* what, const Figures& figures)
{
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
        QVERIFY(BenchSupport::exec(QStringLiteral("INSERT INTO sorvanite_materials (id, title) VALUES (1, 'Abbey Road')")));
        QVERIFY(BenchSupport::exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId)"
                                                  " VALUES (1, 1)")));
    }

    void cleanupTestCase()
    {
        db.reset();
        server.stop();
    }

    void saveInEditor()
    {
        QVERIFY(VSqlDatabase::database().isOpen() || VSqlDatabase::database().open());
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

    void search()
    {
        QCoreApplication::processEvents();
        QVERIFY(VSqlDatabase::database().isOpen() || VSqlDatabase::database().open());
        std::unique_ptr<VQueryThread, void (*)(VQueryThread*)> thread(SorvTest::startedThread(), SorvTest::stopThread);
        VPartMainWindow window;
        MediaModel model(thread.get());
        VAbstractItemModel::connectByPass(&window, &model);
        SqlConstraint title;
        title.setConstraint(QStringLiteral("title LIKE ?"));
        title.addBindValue(QStringLiteral("%Road%"));

        const Figures figures = measure(window, server.pid(), [&] { model.load({ title }, {}, 0, nullptr); });
        print("search", figures);
        QVERIFY(figures.messageMs >= 0);
    }
};

QTEST_MAIN(BenchStalledServer)
#include "bench_stalledserver.moc"
