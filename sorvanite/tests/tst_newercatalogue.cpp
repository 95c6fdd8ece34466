// A catalogue whose schema another version of the program made, met at
// start through the real start-up path. One of a newer program, or one whose
// fixed rows stand where nobody can tell what refers to them: after the
// refusal nothing is written to it. One of an older program, met by a login
// that may work with rows but not change tables: the user is told once, in
// words, that a login allowed to change tables must update it first, the
// program starts, and each store says the same instead of failing on a
// missing table. The same login on a catalogue that is up to date passes
// the wizard to its user page; on one that is not there yet it is refused
// before any page. The test runs a server of its own, so that the server's
// counters count only what the program does.

#include "app/sorvanite.h"
#include "testpaths.h"
#include "widgets/editgenres.h"

#include <argv.h>
#include <catalogue.h>
#include <dialoganswerer.h>
#include <privateserver.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include <vcmdlineargs.h>
#include <vcmdlineoption.h>
#include <vpartmainwindow.h>
#include <vsetupwizard.h>
#include <vsqldatabase.h>
#include <vstoreattempt.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <QWizard>

#include <functional>
#include <memory>
#include <hangbound.h>

namespace {

QString pluginFile(const QString& target)
{
    return SorvTest::testPluginPath("/partplugins/lib%1.so").arg(target);
}

// The program started as the launcher starts it, without options; the code
// the launcher would return.
int startProgram(VPartMainWindow& window, Sorvanite* part)
{
    VCmdLineArgs args;
    SorvTest::Argv argv(QStringList{ QStringLiteral("sorvanite") });
    args.init(argv.argc(), argv.argv());
    for (VCmdLineOption* option : part->cmdLineArgs())
        args.add(option);
    return window.init(part, &args);
}

// A user who goes through the set-up wizard page by page, filling each page
// with `fill` first, until it ends or a page does not go on: true when one
// did not, which is then the current page.
bool walkThroughWizard(QWizard* wizard, const std::function<void(QWizardPage*)>& fill = {})
{
    for (int page = 0; wizard && wizard->isVisible() && page < 20; ++page) {
        const int shown = wizard->currentId();
        if (fill)
            fill(wizard->currentPage());
        QAbstractButton* finish = wizard->button(QWizard::FinishButton);
        QAbstractButton* next = finish->isVisible() ? finish : wizard->button(QWizard::NextButton);
        if (!QTest::qWaitFor([&] { return next->isEnabled(); }, SorvTest::hangBound(10000)))
            return false;
        next->click();
        if (wizard->isVisible() && wizard->currentId() == shown)
            return true;
    }
    return false;
}

// What the set-up wizard told on its page, each with `prefix`; then the
// wizard (or any other dialog) is closed as the user would close it.
void closeTelling(QWidget* dialog, QStringList& told, const QString& prefix = QString())
{
    auto* wizard = qobject_cast<VSetupWizard*>(dialog);
    for (const auto& message : wizard ? wizard->messages() : QList<QPair<int, QString>>())
        told << prefix + message.second;
    if (dialog->isVisible())
        static_cast<QDialog*>(dialog)->reject();
}

}

class TestNewerCatalogue : public QObject
{
    Q_OBJECT

    SorvTest::PrivateServer server;
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::TestDatabase> db;

    // Statements of every session of the server that change data or schema.
    qlonglong writes() const
    {
        QSqlQuery status(db->admin());
        if (!status.exec(QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name REGEXP "
                                        "'^Com_(insert|update|delete|replace|create|alter|drop|rename|truncate|load)'")))
            return -1;
        qlonglong sum = 0;
        while (status.next())
            sum += status.value(1).toLongLong();
        return sum;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        qputenv("SORVANITE_TEST_SOCKET", server.socket().toLocal8Bit());
        settings = std::make_unique<SorvTest::SettingsSandbox>(QStringLiteral("newercatalogue"));
        db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("newercatalogue"));
        SORV_REQUIRE_CATALOGUE(*db);
        // Without a given name the user's set-up step is needed: a start that
        // went past the refusal would let the user write the row.
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                        " VALUES (1, 'Me', '', '%1', '')")
                             .arg(VSqlDatabase::database().userName())));
        VSqlDatabase::database().close();

        // The counters see a prepared write of a session of its own.
        const qlonglong before = writes();
        {
            QSqlQuery write(db->admin());
            QVERIFY(write.prepare(QStringLiteral("UPDATE sorvanite_users SET email=? WHERE id=1")));
            write.addBindValue(QStringLiteral("me@example.org"));
            QVERIFY(write.exec());
        }
        QVERIFY(writes() > before);
    }

    void cleanupTestCase()
    {
        db.reset();
        settings.reset();
        server.stop();
    }

    void refusedAndNotWritten_data()
    {
        QTest::addColumn<QStringList>("newer");
        QTest::addColumn<QStringList>("undo");
        QTest::addColumn<QString>("refusal");

        // What a newer program leaves behind.
        QTest::newRow("core schema") << QStringList{ "UPDATE dbmoduleversions SET version=version+1 WHERE module='sorvanite'" }
                                     << QStringList() << "The database holds version";
        // The books' step comes after the user's, which would write.
        QTest::newRow("books' schema, after a step that writes")
            << QStringList{ "INSERT INTO dbmoduleversions (module, version) VALUES ('books', 999)" } << QStringList()
            << "The database holds version 999 of the module Books";
        // An older program set it up on a cluster node numbering in steps,
        // and a loan was stored with the id 2, which holds "Loan Requested"
        // there: which state it means nobody can tell.
        QTest::newRow("loan states set up on a cluster, a loan on id 2")
            << QStringList{ "UPDATE sorvanite_loanstati SET id = id * 3 - 1 ORDER BY id DESC",
                            "INSERT INTO sorvanite_materials (id, title) VALUES (1, 'Lent')",
                            "INSERT INTO sorvanite_loanedmaterials (materialsId, ownerId, recipientId, status)"
                            " VALUES (1, 1, 1, 2)" }
            << QStringList{ "DELETE FROM sorvanite_loanedmaterials", "DELETE FROM sorvanite_materials",
                            "UPDATE sorvanite_loanstati SET id = (id + 1) / 3 ORDER BY id" }
            << "The table sorvanite_loanstati holds the row \"Loan Requested\" under the id 2, where this program keeps "
               "\"Loan Denied\", and rows of sorvanite_loanedmaterials refer to it.";
    }

    void refusedAndNotWritten()
    {
        QFETCH(QStringList, newer);
        QFETCH(QStringList, undo);
        QFETCH(QString, refusal);
        const QStringList versions = db->column(QStringLiteral("SELECT CONCAT(module, '=', version) FROM dbmoduleversions"));
        const auto restore = qScopeGuard([&] {
            for (const QString& sql : qAsConst(undo))
                db->exec(sql);
            db->exec(QStringLiteral("DELETE FROM dbmoduleversions WHERE module<>'sorvanite'"));
            for (const QString& version : versions)
                db->exec(QStringLiteral("REPLACE INTO dbmoduleversions (module, version) VALUES ('%1', %2)")
                             .arg(version.section(QLatin1Char('='), 0, 0), version.section(QLatin1Char('='), 1)));
        });
        for (const QString& sql : qAsConst(newer))
            QVERIFY(db->exec(sql));

        SorvTest::RuntimeTree tree;
        QVERIFY(tree.isValid());
        // A media plug-in that brings a set-up step of its own, and the books
        // with their schema.
        QVERIFY(!tree.addPlugin(pluginFile(QStringLiteral("parttest_media_alpha"))).isEmpty());
        QVERIFY(!tree.addPlugin(SorvTest::runtimePath("/plugins/libvolumes.so")).isEmpty());
        SorvTest::RuntimeTree::ChdirScope chdir(tree);
        QVERIFY(chdir.isValid());
        db->configureDefault();
        const QStringList before = db->column(QStringLiteral("SELECT CONCAT(module, '=', version) FROM dbmoduleversions"));
        const qlonglong written = writes();

        SorvTest::DialogAnswerer answerer;
        answerer.setRejectUnexpected(true);
        // A user who confirms whatever comes first: the refusal, or the
        // set-up wizard, which they then fill in and finish.
        answerer.answerWith([](QWidget* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                box->button(QMessageBox::Ok)->click();
                return;
            }
            walkThroughWizard(qobject_cast<QWizard*>(dialog), [](QWizardPage* page) {
                if (auto* givenName = page->findChild<QLineEdit*>(QStringLiteral("givenNameEdit")))
                    givenName->setText(QStringLiteral("Ida"));
            });
            if (dialog->isVisible())
                static_cast<QDialog*>(dialog)->reject();
        });
        {
            auto window = std::make_unique<VPartMainWindow>();
            QPointer<Sorvanite> part = new Sorvanite;
            const int code = startProgram(*window, part);
            // Nothing written, whatever the start went on to do.
            QCOMPARE(writes(), written);
            // The program ends: the launcher returns this code at once.
            QCOMPARE(code, 1);
            QVERIFY(!window->centralWidget());
            QCOMPARE(answerer.answered().size(), 1);
            const QString shown = answerer.answered().first().text;
            QVERIFY2(shown.contains(refusal), qPrintable(shown));
            QVERIFY2(shown.contains(QLatin1String("The program ends now")), qPrintable(shown));
            QCOMPARE(window->messages().size(), 1);
            QCOMPARE(window->messages().first().second, shown);
            window.reset();
            delete part.data();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(writes(), written);
        QCOMPARE(db->column(QStringLiteral("SELECT CONCAT(module, '=', version) FROM dbmoduleversions")), before);
    }

    // A catalogue as the program of the core's version 15 left it, and a
    // login that may select, insert, update and delete rows, nothing more.
    void olderCatalogueForLoginWithoutTableRights()
    {
        SorvTest::TestDatabase older(QStringLiteral("oldercatalogue"));
        SORV_REQUIRE_CATALOGUE(older);
        for (const char* statement :
             { "DROP TABLE dbstoremarks", "ALTER TABLE sorvanite_manufacturers MODIFY COLUMN postalCode INT UNSIGNED NULL",
               "ALTER TABLE sorvanite_mintypes DROP INDEX uq_name",
               "UPDATE dbmoduleversions SET version=15 WHERE module='sorvanite'" })
            QVERIFY(older.exec(QLatin1String(statement)));
        const QString login = QStringLiteral("rowsonly_%1").arg(QCoreApplication::applicationPid());
        const auto dropLogin = qScopeGuard([&] { older.exec(QStringLiteral("DROP USER IF EXISTS '%1'@'localhost'").arg(login)); });
        QVERIFY(older.exec(QStringLiteral("CREATE OR REPLACE USER '%1'@'localhost'").arg(login)));
        QVERIFY(older.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON `%1`.* TO '%2'@'localhost'")
                               .arg(older.name(), login)));
        QVERIFY(older.exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                          " VALUES (1, 'Me', 'Ida', '%1', '')")
                               .arg(login)));
        const QStringList tables{ QStringLiteral("sorvanite_genres"), QStringLiteral("sorvanite_mintypes"),
                                  QStringLiteral("sorvanite_manufacturers"), QStringLiteral("dbmoduleversions") };
        const QStringList schema = older.column(QStringLiteral("SHOW TABLES")) + older.checksums(tables);

        SorvTest::RuntimeTree tree;
        QVERIFY(tree.isValid());
        SorvTest::RuntimeTree::ChdirScope chdir(tree);
        QVERIFY(chdir.isValid());
        older.configureDefault(login);

        SorvTest::DialogAnswerer answerer;
        answerer.setRejectUnexpected(true);
        // A user who goes through the set-up wizard and, when it does not
        // go on, leaves it.
        int refused = 0;
        QStringList told;
        answerer.answerWith([&refused, &told](QWidget* dialog) {
            auto* wizard = qobject_cast<VSetupWizard*>(dialog);
            if (walkThroughWizard(wizard))
                ++refused;
            // The wizard tells on its page what it could not do.
            closeTelling(dialog, told);
        });
        auto window = std::make_unique<VPartMainWindow>();
        QPointer<Sorvanite> part = new Sorvanite;
        const int code = startProgram(*window, part);

        // The program starts, after the one refused step of the wizard.
        QVERIFY(code != 0 && code != 1);
        QVERIFY(window->centralWidget());
        QCOMPARE(refused, 1);
        for (const auto& message : window->messages())
            told << message.second;
        const QString needed = QStringLiteral("The database %1 must first be updated to this version of the program "
                                              "by a login that is allowed to change its tables; the login %2 is not, "
                                              "so nothing was changed.")
                                   .arg(older.name(), login);
        QVERIFY2(told.filter(QStringLiteral("must first be updated")) == QStringList{ needed },
                 qPrintable(told.join(QLatin1String("\n--\n"))));
        QVERIFY2(told.filter(QStringLiteral("denied")).isEmpty(), qPrintable(told.join(QLatin1Char('\n'))));

        // A store says the same in its own words, and writes nothing.
        {
            EditGenres genres;
            QSignalSpy errors(&genres, &VDialog::error);
            genres.findChild<QPushButton*>(QStringLiteral("newButton"))->click();
            genres.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Blues"));
            genres.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first().first().toString(), VStoreAttempt::notUpdatedText());
        }
        window.reset();
        delete part.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(older.column(QStringLiteral("SHOW TABLES")) + older.checksums(tables), schema);
    }

    // The README's second person, with the rights on rows it grants, starts
    // the program for the first time without the password: the set-up
    // wizard's database page takes it, the report finds the catalogue up to
    // date, and the person goes on to give their name. Nothing but their
    // users row is written.
    void rowRightsLoginOnAnUpToDateCatalogue()
    {
        SorvTest::TestDatabase current(QStringLiteral("uptodatecatalogue"));
        SORV_REQUIRE_CATALOGUE(current);
        const QString login = QStringLiteral("bob_%1").arg(QCoreApplication::applicationPid());
        const auto dropLogin = qScopeGuard([&] { current.exec(QStringLiteral("DROP USER IF EXISTS '%1'@'localhost'").arg(login)); });
        QVERIFY(current.exec(QStringLiteral("CREATE OR REPLACE USER '%1'@'localhost' IDENTIFIED BY 'secret'").arg(login)));
        QVERIFY(current.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON `%1`.* TO '%2'@'localhost'")
                                 .arg(current.name(), login)));
        // The user's row is written, and the mark of its store.
        const QStringList tables = current.column(QStringLiteral("SHOW TABLES"));
        const QStringList schema = current.column(QStringLiteral("SHOW TABLES"))
            + current.checksums(QStringList(tables).filter(QRegularExpression(QStringLiteral("^(?!sorvanite_users$|dbstoremarks$)"))));

        SorvTest::RuntimeTree tree;
        QVERIFY(tree.isValid());
        SorvTest::RuntimeTree::ChdirScope chdir(tree);
        QVERIFY(chdir.isValid());
        current.configureDefault(login);

        SorvTest::DialogAnswerer answerer;
        answerer.setRejectUnexpected(true);
        QStringList pages;
        QStringList told;
        answerer.answerWith([&](QWidget* dialog) {
            auto* wizard = qobject_cast<VSetupWizard*>(dialog);
            walkThroughWizard(wizard, [&](QWizardPage* page) {
                pages << page->subTitle();
                if (auto* password = page->findChild<QLineEdit*>(QStringLiteral("dbPassword")))
                    password->setText(QStringLiteral("secret"));
                if (auto* log = page->findChild<QPlainTextEdit*>(QStringLiteral("dbUpdateLog")))
                    told << log->toPlainText();
                if (auto* givenName = page->findChild<QLineEdit*>(QStringLiteral("givenNameEdit"))) {
                    page->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Bauer"));
                    givenName->setText(QStringLiteral("Bob"));
                }
            });
            closeTelling(dialog, told);
        });
        auto window = std::make_unique<VPartMainWindow>();
        QPointer<Sorvanite> part = new Sorvanite;
        const int code = startProgram(*window, part);

        QVERIFY(code != 0 && code != 1);
        QVERIFY(window->centralWidget());
        QCOMPARE(pages, QStringList({ "Database", "Database update", "Create your user" }));
        // Started without the password, the page first says the server refused the login, once.
        QCOMPARE(told.filter(QStringLiteral("The database is up to date.")),
                 QStringList{ "The database is up to date. Nothing will be changed." });
        QCOMPARE(told.filter(QStringLiteral("refused the user name")).size(), 1);
        QCOMPARE(told.size(), 2);
        QVERIFY2(window->messages().isEmpty(), qPrintable(window->messages().value(0).second));
        window.reset();
        delete part.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(current.column(QStringLiteral("SELECT CONCAT_WS('|', userName, name, givenName) FROM sorvanite_users")),
                 QStringList{ login + QStringLiteral("|Bauer|Bob") });
        QCOMPARE(current.column(QStringLiteral("SHOW TABLES"))
                     + current.checksums(QStringList(tables).filter(QRegularExpression(QStringLiteral("^(?!sorvanite_users$|dbstoremarks$)")))),
                 schema);
    }

    // The same login on a catalogue nobody has set up yet: told once, in
    // words, before any page, that a login allowed to create it must set it
    // up first; the program then ends, and nothing is made.
    void rowRightsLoginOnAMissingCatalogue()
    {
        SorvTest::TestDatabase server(QStringLiteral("missingcatalogue"));
        QVERIFY(server.create(false));
        const QString missing = server.name() + QStringLiteral("_new");
        const QString login = QStringLiteral("bob_%1").arg(QCoreApplication::applicationPid());
        const auto dropLogin = qScopeGuard([&] { server.exec(QStringLiteral("DROP USER IF EXISTS '%1'@'localhost'").arg(login)); });
        QVERIFY(server.exec(QStringLiteral("CREATE OR REPLACE USER '%1'@'localhost'").arg(login)));
        QVERIFY(server.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON `%1`.* TO '%2'@'localhost'").arg(missing, login)));

        SorvTest::RuntimeTree tree;
        QVERIFY(tree.isValid());
        SorvTest::RuntimeTree::ChdirScope chdir(tree);
        QVERIFY(chdir.isValid());
        server.configureDefault(login);
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).setDatabaseName(missing);

        SorvTest::DialogAnswerer answerer;
        answerer.setRejectUnexpected(true);
        QStringList told;
        answerer.answerWith([&](QWidget* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                told << QStringLiteral("box: ") + box->text();
                box->button(QMessageBox::Ok)->click();
                return;
            }
            auto* wizard = qobject_cast<VSetupWizard*>(dialog);
            if (walkThroughWizard(wizard)) {
                if (auto* log = wizard->currentPage()->findChild<QPlainTextEdit*>(QStringLiteral("dbUpdateLog")))
                    told << QStringLiteral("log: ") + log->toPlainText();
            }
            closeTelling(dialog, told, QStringLiteral("page: "));
        });
        auto window = std::make_unique<VPartMainWindow>();
        QPointer<Sorvanite> part = new Sorvanite;
        const int code = startProgram(*window, part);
        const QString refusal = QStringLiteral("The database %1 must first be set up for this program by a login that "
                                               "is allowed to create it and its tables; the login %2 is not, so nothing "
                                               "was changed.\n\nThe program ends now and leaves the database unchanged.")
                                    .arg(missing, login);
        QCOMPARE(code, 1);
        QCOMPARE(told, QStringList{ QStringLiteral("box: ") + refusal });
        QCOMPARE(window->messages().size(), 1);
        QCOMPARE(window->messages().first().second, refusal);
        window.reset();
        delete part.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(server.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'")
                                   .arg(missing)).toInt(),
                 0);
    }
};

QTEST_MAIN(TestNewerCatalogue)
#include "tst_newercatalogue.moc"
