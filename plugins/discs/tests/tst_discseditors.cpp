// The device catalogue behind the File menu entry, and the disc and track
// editors with their own fields.

#include "discsfixture.h"

#include <catalogueform.h>

#include <dialoganswerer.h>

#include "editor/editmedium.h"
#include "model/mediamodel.h"
#include "model/medium.h"

#include <QAction>
#include <QListView>
#include <QSqlQuery>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>

using DiscsTest::Fixture;

namespace {

// Reads the labels of the tab widget with the given object name. If the editor has no such widget,
// the loop condition stops at the null pointer and the result is an empty list, so a contains()
// check fails instead of crashing.
QStringList tabLabels(QWidget* editor, const QString& name)
{
    QStringList labels;
    QTabWidget* tabs = editor->findChild<QTabWidget*>(name);
    for (int i = 0; tabs && i < tabs->count(); ++i)
        labels << tabs->tabText(i);
    return labels;
}

// Searches the whole tree below parent and compares the exact class name, so a subclass does not
// match. This finds widgets by name without their headers. It returns the first hit or null, which
// callers must rule out before relying on the result.
QWidget* childOfClass(QWidget* parent, const char* className)
{
    for (QWidget* child : parent->findChildren<QWidget*>()) {
        if (qstrcmp(child->metaObject()->className(), className) == 0)
            return child;
    }
    return nullptr;
}

using SorvTest::click;
using SorvTest::listed;
using SorvTest::setDetails;

}

// Qt Test calls init() and cleanup() around every test function and every data row, so each row
// starts with a new answerer and the device rows that init() restores. The plug-in, the database
// and the menu action are set up once and shared.
class TestDiscsEditors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void deviceCatalogue_data();
    void deviceCatalogue();
    void pickerAddsDeviceToDiscField();
    void editorPages();
    void lpFlagSwitchesTrackListUntilCancelled();
    void unknownDeviceIsLeftAlone();

private:
    QAction* menuAction();
    Medium* newDisc();

    Fixture fixture;
    std::unique_ptr<SorvTest::DialogAnswerer> answerer;
    // Filled in initTestCase() from the recorded signal and triggered by deviceCatalogue().
    QAction* action = nullptr;
};

void TestDiscsEditors::initTestCase()
{
    fixture.setUp(QStringLiteral("discseditors"));
    // The spy stores signal arguments as QVariant, which needs the pointer type registered before
    // it can record a QAction*.
    qRegisterMetaType<QAction*>();
    // The spy has to exist before initiate(), because the action is picked up from the signal
    // emitted during that call.
    QSignalSpy added(fixture.plugin, SIGNAL(addAction(QAction*, QString, QString)));
    QVERIFY(fixture.plugin->initiate());
    QCOMPARE(added.size(), 1);
    action = added.at(0).at(0).value<QAction*>();
    QVERIFY(action);
}

void TestDiscsEditors::cleanupTestCase()
{
    fixture.tearDown();
}

void TestDiscsEditors::init()
{
    fixture.clearMedia();
    // Media are cleared first because cds_cds.devicesId refers to this table, and a disc pointing
    // at an added device could block the delete. Ids 1 to 3 are the default devices; anything
    // above them was added by a test.
    QVERIFY(fixture.db->exec(QStringLiteral("DELETE FROM cds_devices WHERE id > 3")));
    // The "rename selected" row turns device 2 into "CD|Cassette", so its name and description are
    // put back here.
    QVERIFY(fixture.db->exec(QStringLiteral("UPDATE cds_devices SET name='LP', description='Long-Playing record' WHERE id=2")));
    answerer = std::make_unique<SorvTest::DialogAnswerer>();
    answerer->setRejectUnexpected(true);
}

void TestDiscsEditors::cleanup()
{
    answerer.reset();
}

// Builds a disc that is not yet stored, with the device given by name and two tracks that differ
// only in their number: {"1", "1", "Take", "00:01:00"} and {"1", "2", "Take", "00:01:00"}. The
// caller owns the result.
Medium* TestDiscsEditors::newDisc()
{
    Medium* disc = fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr);
    disc->setTitle(QStringLiteral("Kind of Blue"));
    disc->setProperty("manufacturer", QStringLiteral("Acme"));
    disc->setProperty("genre", QStringLiteral("Rock"));
    disc->setValue(QStringLiteral("device"), QStringLiteral("CD"));
    for (int nr = 1; nr <= 2; ++nr)
        disc->setValue(QStringLiteral("track"), QStringList{ "1", QString::number(nr), "Take", "00:01:00" });
    return disc;
}

void TestDiscsEditors::deviceCatalogue_data()
{
    // An empty select means that a new device is entered, otherwise it names the entry to edit. An
    // empty error means that the store must succeed. The rows are the full expected table as
    // "name|description" in id order.
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("rows");

    const QStringList declared{ "CD|Compact Disc", "LP|Long-Playing record", "DVD|Digital Versatile Disc" };
    QTest::newRow("empty name") << QString() << QString() << "An empty name is not allowed!" << declared;
    QTest::newRow("new device") << QString() << "Tape" << QString() << (declared + QStringList{ "Tape|Cassette" });
    // No uniqueness check: the selected row takes the name of another.
    QTest::newRow("rename selected") << "LP" << "CD" << QString()
                                     << QStringList{ "CD|Compact Disc", "CD|Cassette", "DVD|Digital Versatile Disc" };
}

void TestDiscsEditors::deviceCatalogue()
{
    QFETCH(QString, select);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(QStringList, rows);

    QSignalSpy errors(fixture.plugin, SIGNAL(error(QString)));
    QStringList shown;
    QString windowTitle;
    // The answer must be registered before trigger(), since it runs while the dialog is open. It
    // only copies what it sees into the locals, which are compared once trigger() has returned.
    answerer->answerWith([&](QWidget* dialog) {
        windowTitle = dialog->windowTitle();
        QListView* list = dialog->findChild<QListView*>();
        if (select.isEmpty()) {
            click(dialog, "newButton");
        } else {
            // The search runs over the column the list displays and asks for an exact match, so
            // "LP" has to hit one whole name.
            const QModelIndexList hits = list->model()->match(list->model()->index(0, list->modelColumn()),
                                                              Qt::DisplayRole, select, 1, Qt::MatchExactly);
            QCOMPARE(hits.size(), 1);
            list->setCurrentIndex(hits.first());
            // Invoking the slot by name through the meta-object works whatever its access level,
            // and hands the form the same index that was made current.
            QMetaObject::invokeMethod(dialog, "selectionChanged", Q_ARG(QModelIndex, hits.first()));
            click(dialog, "editButton");
        }
        // The description is the same in each data row, which is why renaming LP to CD is expected
        // to give "CD|Cassette".
        setDetails(dialog, name, QStringLiteral("Cassette"));
        click(dialog, "saveButton");
        // The list is read before reject(), while the dialog is still open.
        shown = listed(dialog);
        qobject_cast<QDialog*>(dialog)->reject();
    });
    action->trigger();
    QCOMPARE(answerer->answered().size(), 1);
    QCOMPARE(windowTitle, QStringLiteral("Add / Edit DEvices"));

    QCOMPARE(errors.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(errors.at(0).at(0).toString(), error);
    // The table is read directly, independent of what the form displays. Ordering by id also shows
    // that a rename updates in place: "CD|Cassette" is expected second, where LP was, and the
    // count stays at three.
    QSqlQuery query(fixture.db->admin());
    QVERIFY(query.exec(QStringLiteral("SELECT name, description FROM cds_devices ORDER BY id")));
    QStringList stored;
    while (query.next())
        stored << query.value(0).toString() + QLatin1Char('|') + query.value(1).toString();
    QCOMPARE(stored, rows);
    // After a store the list is read again and filtered on the stored name.
    if (error.isEmpty())
        QVERIFY(shown.contains(name));
}

void TestDiscsEditors::pickerAddsDeviceToDiscField()
{
    std::unique_ptr<Medium> disc(newDisc());
    std::unique_ptr<EditMedium> editor(disc->editWidget(nullptr));
    QVERIFY(editor);
    editor->setEditMode(disc.get(), true);
    QWidget* field = childOfClass(editor.get(), "CDDeviceEditWidget");
    QVERIFY(field);
    QComboBox* devices = field->findChild<QComboBox*>(QStringLiteral("deviceEdit"));
    QCOMPARE(devices->currentText(), QStringLiteral("CD"));
    // LP is chosen so that the combo box differs from the disc's own device, CD. The preset list
    // below must then be {"LP"}, which shows that the picker starts from the current choice in the
    // field.
    devices->setCurrentIndex(devices->findText(QStringLiteral("LP")));

    QStringList presetList;
    // The new device is saved inside the picker first, and only then does okButton close it and
    // hand the choice back to the field.
    answerer->answerWith([&](QWidget* dialog) {
        presetList = listed(dialog);
        click(dialog, "newButton");
        setDetails(dialog, QStringLiteral("Minidisc"), QString());
        click(dialog, "saveButton");
        click(dialog, "okButton");
    });
    click(field, "deviceSearchButton");
    QCOMPARE(answerer->answered().size(), 1);
    QCOMPARE(presetList, QStringList{ "LP" });
    QCOMPARE(devices->findText(QStringLiteral("Minidisc")) >= 0, true);
    QCOMPARE(devices->currentText(), QStringLiteral("Minidisc"));

    QMetaObject::invokeMethod(editor.get(), "save");
    QCOMPARE(disc->value(QStringLiteral("device"), 0).toString(), QStringLiteral("Minidisc"));
    // newDisc() does not store the disc, so save has to write it as well. The join proves that the
    // row holds the id of the new device.
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT d.name FROM cds_cds c JOIN cds_devices d ON d.id=c.devicesId"))
                 .toString(),
             QStringLiteral("Minidisc"));
}

void TestDiscsEditors::editorPages()
{
    std::unique_ptr<Medium> disc(newDisc());
    std::unique_ptr<EditMedium> discEditor(disc->editWidget(nullptr));
    // contains() compares whole strings, so "Tracks:" on the disc editor and "Tracks" on the track
    // editor are different labels and the checks cannot be confused.
    QVERIFY(tabLabels(discEditor.get(), QStringLiteral("lowerTabWidget")).contains(QStringLiteral("Tracks:")));
    QVERIFY(discEditor->findChild<QWidget*>(QStringLiteral("loanTab")));
    QSpinBox* discs = childOfClass(discEditor.get(), "CDDiscsEditWidget")->findChild<QSpinBox*>();
    QVERIFY(discs);
    QCOMPARE(discs->minimum(), 0);
    QCOMPARE(discs->maximum(), 99);
    QStringList order;
    for (MediumEditWidget* widget : discEditor->editWidgets())
        order << QString::fromLatin1(reinterpret_cast<QObject*>(widget)->metaObject()->className());
    // Only the last four entries are compared, so the widgets ahead of them may change without
    // affecting this test.
    QCOMPARE(order.mid(order.size() - 4),
             (QStringList{ "MediumPubDateEditWidget", "CDDiscsEditWidget", "CDDeviceEditWidget", "CDIsLPEditWidget" }));

    // The track comes from the disc's child model and is not owned here. Locals are destroyed in
    // reverse order, so the track editor goes before the disc.
    Medium* track = disc->childs()->mediumFromIndex(disc->childs()->index(0, 0));
    std::unique_ptr<EditMedium> trackEditor(track->editWidget(nullptr));
    QStringList lower = tabLabels(trackEditor.get(), QStringLiteral("lowerTabWidget"));
    QVERIFY(lower.contains(QStringLiteral("Tracks")));
    QVERIFY(lower.contains(QStringLiteral("Related Media")));
    QVERIFY(!lower.contains(QStringLiteral("Tracks:")));
    QStringList upper = tabLabels(trackEditor.get(), QStringLiteral("upperTabWidget"));
    // The count is relative: the track editor must have exactly one upper tab fewer than the disc
    // editor, however many that has.
    QCOMPARE(upper.size(), tabLabels(discEditor.get(), QStringLiteral("upperTabWidget")).size() - 1);
    QVERIFY(childOfClass(trackEditor.get(), "TrackLengthEditWidget"));
}

void TestDiscsEditors::lpFlagSwitchesTrackListUntilCancelled()
{
    std::unique_ptr<Medium> disc(newDisc());
    MediaModel* tracks = disc->childs();
    QCOMPARE(tracks->columnCount(), 5);
    {
        // The editor lives in its own block so that its destruction stands for closing without
        // saving. The checks after the block need it gone.
        std::unique_ptr<EditMedium> editor(disc->editWidget(nullptr));
        editor->setEditMode(disc.get(), true);
        QCheckBox* isLP = childOfClass(editor.get(), "CDIsLPEditWidget")->findChild<QCheckBox*>();
        QVERIFY(isLP);
        QVERIFY(!isLP->isChecked());
        isLP->setChecked(true);
        // Ticking the box acts on the disc's track model at once, before any save: the columns go
        // from 5 to 6, with "Side" at index 1.
        QCOMPARE(tracks->columnCount(), 6);
        QCOMPARE(tracks->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Side"));
    }
    // Closed without saving: the disc is a CD again.
    QCOMPARE(disc->property("isLP").toBool(), false);
    QCOMPARE(tracks->columnCount(), 5);

    {
        std::unique_ptr<EditMedium> editor(disc->editWidget(nullptr));
        editor->setEditMode(disc.get(), true);
        childOfClass(editor.get(), "CDIsLPEditWidget")->findChild<QCheckBox*>()->setChecked(true);
        // Here the save comes before the editor is destroyed, so closing it must no longer take
        // the flag back.
        QMetaObject::invokeMethod(editor.get(), "save");
    }
    QCOMPARE(disc->property("isLP").toBool(), true);
    QCOMPARE(tracks->columnCount(), 6);
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT isLP FROM cds_cds")).toInt(), 1);
}

void TestDiscsEditors::unknownDeviceIsLeftAlone()
{
    std::unique_ptr<Medium> disc(newDisc());
    // The disc needs a stored row first, so that the last check can tell whether save changed its
    // devicesId.
    QVERIFY(disc->store(true, true));
    // The device was renamed behind the disc's back.
    disc->setValue(QStringLiteral("device"), 1u);
    QVERIFY(fixture.db->exec(QStringLiteral("UPDATE cds_devices SET name='Compact' WHERE id=1")));
    std::unique_ptr<EditMedium> editor(disc->editWidget(nullptr));
    editor->setEditMode(disc.get(), true);
    QWidget* field = childOfClass(editor.get(), "CDDeviceEditWidget");
    QComboBox* devices = field->findChild<QComboBox*>(QStringLiteral("deviceEdit"));
    // The disc still carries the name "CD" while row 1 is now called "Compact", so the combo box
    // has no matching entry and selects nothing.
    QCOMPARE(devices->currentIndex(), -1);
    // Saving with no selection must neither clear the name in the disc nor touch the stored id 1.
    QMetaObject::invokeMethod(editor.get(), "save");
    QCOMPARE(disc->value(QStringLiteral("device"), 0).toString(), QStringLiteral("CD"));
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT devicesId FROM cds_cds")).toInt(), 1);
    // init() restores only device 2 and removes ids above 3, so this test has to put the name of
    // device 1 back itself.
    QVERIFY(fixture.db->exec(QStringLiteral("UPDATE cds_devices SET name='CD' WHERE id=1")));
}

// The test class is declared in this source file, so its moc output has to be included below for
// Q_OBJECT to link.
QTEST_MAIN(TestDiscsEditors)
#include "tst_discseditors.moc"
