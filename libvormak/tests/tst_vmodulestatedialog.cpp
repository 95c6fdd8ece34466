/*
 * Tests the module state dialog through the widgets a user would see: rows go in with
 * addModuleState, a row is chosen, a button is clicked, and the outcome is read from the widgets
 * and the rows. The central rule is ownership: the rows belong to the caller, so the dialog shows
 * them but has to give them back alive. Target receives the calls behind the buttons and returns a
 * result set by the test, while TrackedRow counts destructions. section() finds the widgets of one
 * group by position, so the tests need no access to the dialog's members.
 */
#include "vmodulelistwidgetitem.h"
#include "vmodulestatedialog.h"
#include "vpushbutton.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// A row that tells when it is destroyed, so a second delete or a leak shows.
class TrackedRow : public VModuleListWidgetItem
{
public:
    // The counter is not owned and is written by the destructor, so it must outlive the row.
    explicit TrackedRow(int* deletions)
        : m_deletions(deletions)
    {
    }
    ~TrackedRow() override { ++*m_deletions; }

private:
    int* m_deletions;
};

// Returns a row that is in no list; the caller must delete it or see that the target does.
VModuleListWidgetItem* makeRow(const QString& file, bool status, const QString& error = QString())
{
    auto* row = new VModuleListWidgetItem;
    row->setFile(file);
    row->setStatus(status);
    row->setErrorMessage(error);
    return row;
}

// Stands in for the application part: records the calls of the buttons and
// deletes an unloaded row as the part does.
class Target : public QObject
{
    Q_OBJECT
public:
    bool loadResult = true;
    bool unloadResult = true;
    QList<VModuleListWidgetItem*> loaded;
    QList<bool> wizardFlags;
    // After a successful unload these pointers dangle, so they may be compared as addresses but
    // not followed.
    QList<VModuleListWidgetItem*> unloaded;

private slots:
    // The target is handed over as a plain QObject and these slots are private, so the dialog
    // reaches them by name. Changing a name or a parameter type breaks the call at run time, not
    // at compile time.
    bool loadPlugin(VModuleListWidgetItem* row, bool emitSetupWizard)
    {
        loaded.append(row);
        wizardFlags.append(emitSetupWizard);
        return loadResult;
    }
    bool unloadPlugin(VModuleListWidgetItem* row)
    {
        unloaded.append(row);
        if (unloadResult)
            delete row;
        return unloadResult;
    }
};

// Borrowed pointers into the dialog, valid only while it lives. A button left null means the
// section was built without it.
struct Section
{
    QListWidget* list = nullptr;
    QLabel* details = nullptr;
    VPushButton* load = nullptr;
    VPushButton* unload = nullptr;
};

// Sections are counted in the order of the addModuleState calls: after two calls, index 1 is the
// second group. An index past the end gives a Section of null pointers. A group box nested inside
// a section would be found too and shift the numbering.
Section section(VModuleStateDialog& dialog, int index)
{
    const QList<QGroupBox*> boxes = dialog.findChildren<QGroupBox*>();
    Section s;
    if (index >= boxes.size())
        return s;
    QGroupBox* box = boxes.at(index);
    s.list = box->findChild<QListWidget*>();
    // Looked up by object name, so the names set in the dialog are part of what these tests rely
    // on.
    s.details = box->findChild<QLabel*>(QStringLiteral("moduleDetails"));
    s.load = box->findChild<VPushButton*>(QStringLiteral("loadButton"));
    s.unload = box->findChild<VPushButton*>(QStringLiteral("unloadButton"));
    return s;
}

}

class TestVModuleStateDialog : public QObject
{
    Q_OBJECT

private slots:
    void rowsOutliveTheDialog();
    void sectionsAndFlags_data();
    void sectionsAndFlags();
    void detailsAndEnabledButtons_data();
    void detailsAndEnabledButtons();
    void loadSetsStatusFromResult_data();
    void loadSetsStatusFromResult();
    void unloadLeavesTheDeletedRowAlone();
    void failedUnloadKeepsTheRow();
    void noTargetSlotChangesNothing();
};

void TestVModuleStateDialog::rowsOutliveTheDialog()
{
    int deletions = 0;
    QList<VModuleListWidgetItem*> protocol;
    for (int i = 0; i < 3; ++i) {
        auto* row = new TrackedRow(&deletions);
        row->setFile(QStringLiteral("/plugins/lib%1.so").arg(i));
        protocol.append(row);
    }
    QList<VModuleListWidgetItem*> validators{ new TrackedRow(&deletions) };

    {
        VModuleStateDialog dialog;
        dialog.addModuleState(protocol, QStringLiteral("Plugins"), 3);
        dialog.addModuleState(validators, QStringLiteral("Validators"), 0);
        QCOMPARE(section(dialog, 0).list->count(), 3);
        QCOMPARE(section(dialog, 1).list->count(), 1);
        // A chosen row makes the dialog close with a current item, not just with an idle list.
        section(dialog, 0).list->setCurrentRow(1);
    }

    // A QListWidget deletes the items it still holds when it is destroyed, so a count of 0 shows
    // that the rows were taken out before that.
    QCOMPARE(deletions, 0);
    // The protocol still owns usable rows, no longer shown anywhere.
    for (VModuleListWidgetItem* row : qAsConst(protocol)) {
        QVERIFY(!row->listWidget());
        QVERIFY(row->file().startsWith(QLatin1String("/plugins/")));
    }
    QVERIFY(!validators.first()->listWidget());
    qDeleteAll(protocol);
    qDeleteAll(validators);
    // Three protocol rows and one validator, each destroyed exactly once.
    QCOMPARE(deletions, 4);
}

void TestVModuleStateDialog::sectionsAndFlags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("hasLoad");
    QTest::addColumn<bool>("hasUnload");

    QTest::newRow("none") << 0 << false << false;
    QTest::newRow("load") << int(VModuleStateDialog::LoadButton) << true << false;
    QTest::newRow("unload") << int(VModuleStateDialog::UnloadButton) << false << true;
    // 3 is both button flags combined.
    QTest::newRow("both") << 3 << true << true;
}

void TestVModuleStateDialog::sectionsAndFlags()
{
    QFETCH(int, flags);
    QFETCH(bool, hasLoad);
    QFETCH(bool, hasUnload);

    // Declared before the dialog and so destroyed after it; a dialog that deleted the row would
    // cause a double delete here.
    std::unique_ptr<VModuleListWidgetItem> row(makeRow(QStringLiteral("/p/liba.so"), false));
    VModuleStateDialog dialog;
    dialog.addModuleState({ row.get() }, QStringLiteral("Media- and Searchplugins"), flags);

    const QList<QGroupBox*> boxes = dialog.findChildren<QGroupBox*>();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->title(), QStringLiteral("Media- and Searchplugins"));
    const Section s = section(dialog, 0);
    QCOMPARE(s.load != nullptr, hasLoad);
    QCOMPARE(s.unload != nullptr, hasUnload);
    QCOMPARE(s.list->item(0), row.get());
}

void TestVModuleStateDialog::detailsAndEnabledButtons_data()
{
    QTest::addColumn<bool>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("details");

    QTest::newRow("loaded") << true << QString() << QStringLiteral("/p/liba.so - loaded");
    // The error follows the state after another dash, with its line break kept; without an error
    // that part is absent, as in the row above.
    QTest::newRow("failed") << false << QStringLiteral("Cannot initiate module\n /p/liba.so")
                            << QStringLiteral("/p/liba.so - not loaded - Cannot initiate module\n /p/liba.so");
}

void TestVModuleStateDialog::detailsAndEnabledButtons()
{
    QFETCH(bool, status);
    QFETCH(QString, error);
    QFETCH(QString, details);

    // Has the opposite status, so that moving between the two rows must flip both buttons. With
    // status true, row 0 offers only loading and row 1 only unloading.
    std::unique_ptr<VModuleListWidgetItem> other(makeRow(QStringLiteral("/p/libb.so"), !status));
    std::unique_ptr<VModuleListWidgetItem> row(makeRow(QStringLiteral("/p/liba.so"), status, error));
    VModuleStateDialog dialog;
    dialog.addModuleState({ other.get(), row.get() }, QStringLiteral("Plugins"), 3);
    const Section s = section(dialog, 0);

    // Nothing chosen: nothing to act on.
    QVERIFY(s.details->text().isEmpty());
    QVERIFY(!s.load->isEnabled());
    QVERIFY(!s.unload->isEnabled());

    s.list->setCurrentRow(1);
    QCOMPARE(s.details->text(), details);
    QCOMPARE(s.load->isEnabled(), !status);
    QCOMPARE(s.unload->isEnabled(), status);

    s.list->setCurrentRow(0);
    QCOMPARE(s.load->isEnabled(), status);
    QCOMPARE(s.unload->isEnabled(), !status);
}

void TestVModuleStateDialog::loadSetsStatusFromResult_data()
{
    QTest::addColumn<bool>("result");
    QTest::newRow("initiated") << true;
    QTest::newRow("failed") << false;
}

void TestVModuleStateDialog::loadSetsStatusFromResult()
{
    QFETCH(bool, result);

    std::unique_ptr<VModuleListWidgetItem> row(makeRow(QStringLiteral("/p/liba.so"), false));
    Target target;
    target.loadResult = result;
    {
        // The inner scope ends the dialog before the last checks, which show that closing it
        // neither unloads the row nor changes its status.
        VModuleStateDialog dialog;
        dialog.setTarget(&target);
        dialog.addModuleState({ row.get() }, QStringLiteral("Plugins"), 3);
        const Section s = section(dialog, 0);
        s.list->setCurrentRow(0);
        // A click on a disabled button would do nothing, and the checks below would then fail for
        // a misleading reason.
        QVERIFY(s.load->isEnabled());
        QTest::mouseClick(s.load, Qt::LeftButton);

        QCOMPARE(target.loaded, QList<VModuleListWidgetItem*>{ row.get() });
        QCOMPARE(target.wizardFlags, QList<bool>{ true });
        // Target only records the call and never touches the status, so this value was set by the
        // dialog from the slot's return value.
        QCOMPARE(row->status(), result);
        // A loaded row cannot be loaded twice; it can now be unloaded.
        QCOMPARE(s.load->isEnabled(), !result);
        QCOMPARE(s.unload->isEnabled(), result);
    }
    QVERIFY(target.unloaded.isEmpty());
    QCOMPARE(row->status(), result);
}

void TestVModuleStateDialog::unloadLeavesTheDeletedRowAlone()
{
    int deletions = 0;
    // Raw pointers, because the target deletes the first row during the click; a smart pointer
    // would delete it again.
    auto* first = new TrackedRow(&deletions);
    first->setStatus(true);
    auto* second = new TrackedRow(&deletions);
    second->setStatus(true);
    Target target;
    {
        VModuleStateDialog dialog;
        dialog.setTarget(&target);
        dialog.addModuleState({ first, second }, QStringLiteral("Plugins"), 3);
        const Section s = section(dialog, 0);
        s.list->setCurrentRow(0);
        QTest::mouseClick(s.unload, Qt::LeftButton);

        QCOMPARE(target.unloaded, QList<VModuleListWidgetItem*>{ first });
        QCOMPARE(deletions, 1);
        // Deleting a list item also removes it from its list, so the dialog has nothing left to
        // take out for that row.
        QCOMPARE(s.list->count(), 1);
        QCOMPARE(s.list->item(0), second);
    }
    // Only the row the target deleted is gone: the dialog deleted nothing.
    QCOMPARE(deletions, 1);
    QVERIFY(!second->listWidget());
    delete second;
}

void TestVModuleStateDialog::failedUnloadKeepsTheRow()
{
    std::unique_ptr<VModuleListWidgetItem> row(makeRow(QStringLiteral("/p/liba.so"), true));
    Target target;
    // The slot now returns false and leaves the row alive, so the row must stay listed, loaded and
    // ready for another attempt.
    target.unloadResult = false;
    VModuleStateDialog dialog;
    dialog.setTarget(&target);
    dialog.addModuleState({ row.get() }, QStringLiteral("Plugins"), VModuleStateDialog::UnloadButton);
    const Section s = section(dialog, 0);
    s.list->setCurrentRow(0);
    QTest::mouseClick(s.unload, Qt::LeftButton);

    QCOMPARE(target.unloaded.size(), 1);
    QCOMPARE(s.list->item(0), row.get());
    QVERIFY(row->status());
    QVERIFY(s.unload->isEnabled());
}

void TestVModuleStateDialog::noTargetSlotChangesNothing()
{
    std::unique_ptr<VModuleListWidgetItem> row(makeRow(QStringLiteral("/p/liba.so"), false));
    // A bare QObject has neither slot, so the call by name fails.
    QObject plain;
    VModuleStateDialog dialog;
    dialog.setTarget(&plain);
    dialog.addModuleState({ row.get() }, QStringLiteral("Plugins"), 3);
    const Section s = section(dialog, 0);
    s.list->setCurrentRow(0);
    // Both expectations must be set before the click. They also act as checks: the test fails if
    // either warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no slot loadPlugin")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
    QTest::mouseClick(s.load, Qt::LeftButton);
    QVERIFY(!row->status());
    QVERIFY(s.load->isEnabled());
}

// Widgets need a full application object, which this macro creates. The moc output is included
// below because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestVModuleStateDialog)
#include "tst_vmodulestatedialog.moc"
