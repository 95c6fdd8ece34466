/*
 * Runs the set-up wizard of a VPartMainWindow with scripted steps and checks which pages appear,
 * in what order, and what happens when a page refuses to save. The steps come from the part's
 * wizardObjects callback and append "needed ..." and "save ..." lines to one shared log, so a test
 * can compare the order of calls as a plain list. The clicks are made inside a callback handed to
 * a DialogAnswerer, which has to be in place before the wizard starts. init() builds new settings,
 * database, window and part for each test, and cleanup() deletes the window and the part before
 * the database and the settings.
 */
#include "dialoganswerer.h"
#include "settingssandbox.h"
#include "testdatabase.h"
#include "windowtestpart.h"

#include "vpartmainwindow.h"
#include "vsetupwizard.h"
#include "vsetupwizardobject.h"
#include "vsetupwizardwidget.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWizard>

#include <memory>

namespace {

// A page that fails to save until told otherwise.
class TestWizardPage : public VSetupWizardWidget
{
    Q_OBJECT
public:
    TestWizardPage(VSetupWizardObject* group, const QString& name, QStringList* log)
        : VSetupWizardWidget(group), m_log(log) { setName(name); }
    // Logs before deciding, so a refused save leaves its line too. An empty failWith means
    // success; clearing it between two tries turns a failing page into a passing one.
    bool saveSettings(QString& error) override
    {
        m_log->append(QStringLiteral("save %1").arg(name()));
        error = failWith;
        return failWith.isEmpty();
    }
    QString failWith;

private:
    // Not owned: the list belongs to the test object and has to outlive the page.
    QStringList* m_log;
};

// A step with a fixed answer to needed(). Each question is logged, so a test can also prove that a
// run did not ask at all.
class TestWizardObject : public VSetupWizardObject
{
    Q_OBJECT
public:
    TestWizardObject(const QString& title, bool isNeeded, QStringList* log, QObject* parent)
        : VSetupWizardObject(parent), m_needed(isNeeded), m_log(log) { setTitle(title); }
    bool needed() override
    {
        m_log->append(QStringLiteral("needed %1").arg(title()));
        return m_needed;
    }

private:
    bool m_needed;
    QStringList* m_log;
};

// Walks through every page with Next and ends with Finish; records the
// page titles and subtitles it saw.
void walkToTheEnd(QWizard* wizard, QStringList* seen)
{
    // Ends in one of two ways: nextId() gives -1 on the last page, where accept() stands for
    // Finish, or a page that is still current after next() is noted as "stuck" and the wizard
    // rejected. Without the second way a page that refuses to save would keep the loop going for
    // ever.
    for (;;) {
        QWizardPage* page = wizard->currentPage();
        seen->append(page->title() + QLatin1Char('/') + page->subTitle());
        if (wizard->nextId() == -1) {
            wizard->accept();
            return;
        }
        wizard->next();
        if (wizard->currentPage() == page) {
            seen->append(QStringLiteral("stuck"));
            wizard->reject();
            return;
        }
    }
}

}

class TestVSetupWizard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void runsNeededSteps_data();
    void runsNeededSteps();
    void nothingNeeded();
    void pageThatDoesNotFinishStays();

private:
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
    QPointer<VPartMainWindow> m_window;
    QPointer<WindowTestPart> m_part;
    QStringList m_log;
    // Weak pointers to the steps and pages of a run. They turn null when the objects are deleted,
    // which is how a test sees that nothing was left behind.
    QList<QPointer<QObject>> m_made;
};

void TestVSetupWizard::init()
{
    m_settings.reset(new SorvTest::SettingsSandbox(QStringLiteral("tst_vsetupwizard")));
    m_db.reset(new SorvTest::TestDatabase);
    SORV_REQUIRE_DATABASE(*m_db);
    m_log.clear();
    m_made.clear();
    m_window = new VPartMainWindow;
    m_part = new WindowTestPart;
    QCOMPARE(m_window->init(m_part, nullptr), 2);
    // Calls made while the window was initialised must not count towards the single call that
    // runsNeededSteps() expects.
    m_part->wizardObjectCalls = 0;
}

void TestVSetupWizard::cleanup()
{
    // Both pointers are QPointers, so an object that is already gone reads as null and deleting it
    // does nothing.
    delete m_window.data();
    delete m_part.data();
    m_db.reset();
    m_settings.reset();
}

void TestVSetupWizard::runsNeededSteps_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("asked");

    // Entries have the form "step title/page name", as walkToTheEnd() records them. User is the
    // step that is not needed: its page is missing from the automatic lists and present in the
    // menu list.
    const QStringList all = { "Database/Connection", "Database/Update", "User/Create your user", "Shop/Account" };
    const QStringList needed = { "Database/Connection", "Database/Update", "Shop/Account" };
    const QStringList askedAll = { "needed Database", "needed User", "needed Shop" };

    QTest::newRow("automatic run") << "automatic" << needed << askedAll;
    QTest::newRow("part asks for it") << "signal" << needed << askedAll;
    // The menu run shows the pages without asking the steps, hence the empty list of questions.
    QTest::newRow("run from the menu") << "menu" << all << QStringList();
}

void TestVSetupWizard::runsNeededSteps()
{
    QFETCH(QString, how);
    QFETCH(QStringList, pages);
    QFETCH(QStringList, asked);

    m_part->wizardObjects = [this](QObject* parent) {
        auto* database = new TestWizardObject(QStringLiteral("Database"), true, &m_log, parent);
        database->addWidget(new TestWizardPage(database, QStringLiteral("Connection"), &m_log));
        database->addWidget(new TestWizardPage(database, QStringLiteral("Update"), &m_log));
        auto* user = new TestWizardObject(QStringLiteral("User"), false, &m_log, parent);
        user->addWidget(new TestWizardPage(user, QStringLiteral("Create your user"), &m_log));
        auto* shop = new TestWizardObject(QStringLiteral("Shop"), true, &m_log, parent);
        shop->addWidget(new TestWizardPage(shop, QStringLiteral("Account"), &m_log));
        for (VSetupWizardObject* o : { static_cast<VSetupWizardObject*>(database), static_cast<VSetupWizardObject*>(user),
                                       static_cast<VSetupWizardObject*>(shop) }) {
            // Steps and pages are both remembered, since the deletion of each is checked at the
            // end.
            m_made.append(o);
            for (VSetupWizardWidget* w : o->widgets())
                m_made.append(w);
        }
        return QList<VSetupWizardObject*>{ database, user, shop };
    };

    SorvTest::DialogAnswerer answerer;
    QStringList seen;
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        walkToTheEnd(wizard, &seen);
    });

    if (how == QLatin1String("automatic")) {
        QVERIFY(m_window->runSetupWizard(true));
    } else if (how == QLatin1String("signal")) {
        emit m_part->showSetupWizard();
        // The signal hands no result back, so the test waits until one dialog was answered before
        // it looks at the log.
        QVERIFY(answerer.waitForAnswered(1));
    } else {
        m_window->findChild<QAction*>(QStringLiteral("editSetupWizardAction"))->trigger();
    }

    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(seen, pages);
    // The questions come first, then one save for each page: "Database/Connection" gives the line
    // "save Connection". The comparison thus also proves that the asking was over before the first
    // page was saved.
    QStringList expectedLog = asked;
    for (const QString& page : pages)
        expectedLog.append(QStringLiteral("save ") + page.section(QLatin1Char('/'), 1));
    QCOMPARE(m_log, expectedLog);
    QVERIFY(m_window->messages().isEmpty());

    // New objects every run, all of them the window's to delete.
    QCOMPARE(m_part->wizardObjectCalls, 1);
    // Polls rather than checks once, as the deletion may need a turn of the event loop.
    for (const QPointer<QObject>& o : m_made)
        QTRY_VERIFY(o.isNull());
}

// With no needed step the automatic run succeeds without opening a dialog: the step is asked once,
// its page is not saved, and the step is deleted all the same.
void TestVSetupWizard::nothingNeeded()
{
    QPointer<VSetupWizardObject> object;
    m_part->wizardObjects = [&](QObject* parent) {
        object = new TestWizardObject(QStringLiteral("User"), false, &m_log, parent);
        object->addWidget(new TestWizardPage(object, QStringLiteral("Create your user"), &m_log));
        return QList<VSetupWizardObject*>{ object.data() };
    };
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);

    QVERIFY(m_window->runSetupWizard(true));
    QCOMPARE(answerer.answered().size(), 0);
    QCOMPARE(m_log, QStringList({ "needed User" }));
    QTRY_VERIFY(object.isNull());
}

void TestVSetupWizard::pageThatDoesNotFinishStays()
{
    QPointer<TestWizardPage> first;
    m_part->wizardObjects = [&](QObject* parent) {
        auto* object = new TestWizardObject(QStringLiteral("Database"), true, &m_log, parent);
        first = new TestWizardPage(object, QStringLiteral("Connection"), &m_log);
        // The text holds a line break and is later compared with the label's text as a whole, so
        // the page has to show it unchanged.
        first->failWith = QStringLiteral("Could not connect to the database:\nno such host");
        object->addWidget(first);
        object->addWidget(new TestWizardPage(object, QStringLiteral("Update"), &m_log));
        return QList<VSetupWizardObject*>{ object };
    };

    SorvTest::DialogAnswerer answerer;
    QStringList steps;
    answerer.answerWith([&](QWidget* w) {
        auto* wizard = qobject_cast<QWizard*>(w);
        QVERIFY(wizard);
        QWizardPage* page = wizard->currentPage();
        wizard->next();
        steps.append(wizard->currentPage() == page ? QStringLiteral("stayed") : QStringLiteral("moved"));
        // The reason is shown on the page that stays.
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisibleTo(page) && label->text() == first->failWith)
                steps.append(QStringLiteral("reason shown"));
        // The second Next meets a page that now saves, so the same wizard moves on without being
        // restarted.
        first->failWith.clear();
        wizard->next();
        steps.append(wizard->currentPage() == page ? QStringLiteral("stayed") : QStringLiteral("moved"));
        wizard->reject();
    });

    QVERIFY(!m_window->runSetupWizard(true));
    QCOMPARE(steps, QStringList({ "stayed", "reason shown", "moved" }));
    // Two saves of Connection, the refused one and the good one. The Update page was reached but
    // not left, so it has no line.
    QCOMPARE(m_log, QStringList({ "needed Database", "save Connection", "save Connection" }));
    const QList<QPair<int, QString>> expected{ { int(Vormak::Warning), QStringLiteral("The set-up was not finished.") } };
    QCOMPARE(m_window->messages(), expected);

    // Still offered afterwards.
    QVERIFY(m_window->findChild<QAction*>(QStringLiteral("editSetupWizardAction"))->isEnabled());
}

QTEST_MAIN(TestVSetupWizard)
#include "tst_vsetupwizard.moc"
