// The disc page of the search dock: its conditions, its device list, and a
// search through the disc view with them.

#include "discsfixture.h"

#include <mediamodel.h>
#include <medium.h>
#include <searchdetailswidget.h>

#include <vquerythread.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDateEdit>
#include <QSpinBox>

using DiscsTest::Fixture;

class TestDiscSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void untouchedFormGivesNothing();
    void conditions_data();
    void conditions();
    void deviceList();
    void emptyDeviceTableLeavesListDisabled();
    void searchReadsDiscView_data();
    void searchReadsDiscView();

private:
    SearchDetailsWidget* newForm() const;
    void storeDisc(const QString& title, unsigned discs);

    Fixture fixture;
};

void TestDiscSearch::initTestCase()
{
    fixture.setUp(QStringLiteral("discsearch"));
}

void TestDiscSearch::cleanupTestCase()
{
    fixture.tearDown();
}

void TestDiscSearch::init()
{
    fixture.clearMedia();
}

SearchDetailsWidget* TestDiscSearch::newForm() const
{
    return fixture.plugin->searchWidget(QStringLiteral("musicdevice"));
}

void TestDiscSearch::storeDisc(const QString& title, unsigned discs)
{
    std::unique_ptr<Medium> disc(fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr));
    disc->setTitle(title);
    disc->setProperty("manufacturer", QStringLiteral("Acme"));
    disc->setProperty("genre", QStringLiteral("Rock"));
    disc->setProperty("discs", discs);
    disc->setValue(QStringLiteral("device"), QStringLiteral("CD"));
    QVERIFY(disc->store(true, true));
}

void TestDiscSearch::untouchedFormGivesNothing()
{
    std::unique_ptr<SearchDetailsWidget> form(newForm());
    QCOMPARE(form->objectName(), QStringLiteral("CDSearchWidget"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Searchdetails"));
    QVERIFY(form->constraints().isEmpty());
    QCOMPARE(form->findChild<QDateEdit*>(QStringLiteral("pubDateEdit"))->date(), QDate(1900, 1, 1));
}

void TestDiscSearch::conditions_data()
{
    QTest::addColumn<int>("discs");
    QTest::addColumn<int>("discsMode");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("dateMode");
    QTest::addColumn<QStringList>("fragments");
    QTest::addColumn<QVariantList>("values");

    QTest::newRow("discs more") << 2 << 1 << QDate() << 0 << QStringList{ "discs>=?" } << QVariantList{ 2 };
    QTest::newRow("discs less") << 3 << 0 << QDate() << 0 << QStringList{ "discs<=?" } << QVariantList{ 3 };
    QTest::newRow("discs equal") << 1 << 2 << QDate() << 0 << QStringList{ "discs=?" } << QVariantList{ 1 };
    QTest::newRow("date earlier") << 0 << 0 << QDate(1995, 3, 17) << 0 << QStringList{ "publicationDate<=?" }
                                  << QVariantList{ QDate(1995, 3, 17) };
    QTest::newRow("both, discs first") << 2 << 2 << QDate(1995, 3, 1) << 1
                                       << QStringList{ "discs=?", "publicationDate>=?" }
                                       << QVariantList{ 2, QDate(1995, 3, 1) };
}

void TestDiscSearch::conditions()
{
    QFETCH(int, discs);
    QFETCH(int, discsMode);
    QFETCH(QDate, date);
    QFETCH(int, dateMode);
    QFETCH(QStringList, fragments);
    QFETCH(QVariantList, values);

    std::unique_ptr<SearchDetailsWidget> form(newForm());
    form->findChild<QSpinBox*>(QStringLiteral("discsEdit"))->setValue(discs);
    form->findChild<QComboBox*>(QStringLiteral("discsModeEdit"))->setCurrentIndex(discsMode);
    if (date.isValid())
        form->findChild<QDateEdit*>(QStringLiteral("pubDateEdit"))->setDate(date);
    form->findChild<QComboBox*>(QStringLiteral("pubDateModeEdit"))->setCurrentIndex(dateMode);

    const QList<SqlConstraint> constraints = form->constraints();
    QStringList gotFragments;
    QVariantList gotValues;
    for (const SqlConstraint& c : constraints) {
        QVERIFY(c.isValid());
        gotFragments << c.constraint();
        gotValues << c.bindValues();
    }
    QCOMPARE(gotFragments, fragments);
    QCOMPARE(gotValues, values);
}

void TestDiscSearch::deviceList()
{
    std::unique_ptr<SearchDetailsWidget> form(newForm());
    QComboBox* devices = form->findChild<QComboBox*>(QStringLiteral("deviceEdit"));
    QVERIFY(devices->isEnabled());
    QStringList names;
    for (int i = 0; i < devices->count(); ++i)
        names << devices->itemText(i);
    QCOMPARE(names, (QStringList{ "CD", "DVD", "LP" }));
    QCOMPARE(devices->currentText(), QStringLiteral("CD"));
    // The device does not narrow the search: the list has no "any" entry.
    QVERIFY(form->constraints().isEmpty());
}

void TestDiscSearch::emptyDeviceTableLeavesListDisabled()
{
    QVERIFY(fixture.db->exec(QStringLiteral("CREATE TABLE kept_devices AS SELECT * FROM cds_devices")));
    QVERIFY(fixture.db->exec(QStringLiteral("DELETE FROM cds_devices")));
    std::unique_ptr<SearchDetailsWidget> form(newForm());
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO cds_devices SELECT * FROM kept_devices")));
    QVERIFY(fixture.db->exec(QStringLiteral("DROP TABLE kept_devices")));
    QComboBox* devices = form->findChild<QComboBox*>(QStringLiteral("deviceEdit"));
    QVERIFY(!devices->isEnabled());
    QCOMPARE(devices->count(), 0);
}

void TestDiscSearch::searchReadsDiscView_data()
{
    QTest::addColumn<int>("discs");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("more or equal") << 2 << 1 << QStringList{ "Box Set", "Triple" };
    QTest::newRow("equal") << 3 << 2 << QStringList{ "Triple" };
    QTest::newRow("less or equal") << 1 << 0 << QStringList{ "Single" };
}

void TestDiscSearch::searchReadsDiscView()
{
    QFETCH(int, discs);
    QFETCH(int, mode);
    QFETCH(QStringList, titles);

    storeDisc(QStringLiteral("Single"), 1);
    storeDisc(QStringLiteral("Box Set"), 2);
    storeDisc(QStringLiteral("Triple"), 3);

    VQueryThread* thread = new VQueryThread;
    thread->start();
    QVERIFY(thread->waitForStart());
    const VSqlDatabase def = VSqlDatabase::database();
    thread->dbSetup(def.databaseName(), def.userName(), def.password(), def.hostName(), def.driverName());
    {
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("musicdevice"), thread));
        model->setParent(nullptr);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::unique_ptr<SearchDetailsWidget> form(newForm());
        form->findChild<QSpinBox*>(QStringLiteral("discsEdit"))->setValue(discs);
        form->findChild<QComboBox*>(QStringLiteral("discsModeEdit"))->setCurrentIndex(mode);
        model->load({}, {}, -1, form.get());
        QVERIFY(QTest::qWaitFor([&] { return !model->isLoading(); }, 10000));
        QStringList found;
        for (int row = 0; row < model->rowCount(); ++row) {
            Medium* disc = model->mediumFromIndex(model->index(row, 0));
            QCOMPARE(QString::fromLatin1(disc->metaObject()->className()), QStringLiteral("CD"));
            found << disc->title();
        }
        found.sort();
        QCOMPARE(found, titles);
    }
    thread->cancelQuery();
    thread->quit();
    thread->wait();
    delete thread;
}

QTEST_MAIN(TestDiscSearch)
#include "tst_discsearch.moc"
