/*
 * Tests small widget helpers: a button that can hide its text, an action with a companion, a table
 * view that manages delegates, settings read at construction, a scaled image and a replaceable
 * file dialog. Each test builds its own widgets and checks their state directly, by grabbing
 * pixels or by counting calls. The settings sandbox, the temporary folder and the icon file are
 * shared by the whole run, and initTestCase() must create the icon before the tests that load it.
 * Handlers installed for a test are process-wide, so they are removed before the results are
 * compared.
 */
#include "settingssandbox.h"
#include "vaction.h"
#include "vfiledialog.h"
#include "vpushbutton.h"
#include "vscaledimage.h"
#include "vtableview.h"
#include "vtoolbar.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// A delegate that counts how often the view asked it to reload.
class CountingDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int reloads = 0;
public slots:
    // Being a slot in a Q_OBJECT class makes this reachable by name through the meta-object, so a
    // caller need not know the delegate's type.
    void reloadForeignKeys() { ++reloads; }
};

// Rejects the next modal dialog as soon as it shows and remembers its title.
class ModalRejecter : public QObject
{
public:
    // Create it before the call that blocks: a modal dialog runs its own event loop, and this
    // timer fires inside that loop.
    ModalRejecter()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Until a modal dialog is up the cast gives null and the timer simply tries again 10
            // ms later.
            if (QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                title = dialog->windowTitle();
                // Stopped before reject(), so one object ends one dialog and keeps the title of
                // that one.
                m_timer.stop();
                dialog->reject();
            }
        });
        m_timer.start(10);
    }
    QString title;
private:
    QTimer m_timer;
};

}

class TestVWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void pushButtonShowText_data();
    void pushButtonShowText();

    void actionCompanionFollowsState();
    void actionCompanionTriggers_data();
    void actionCompanionTriggers();

    void tableViewDeleteDelegates();
    void tableViewReloadDelegates();
    void settingsAtConstruction_data();
    void settingsAtConstruction();

    void scaledImageKeepsFullSize();
    void scaledImageNullPaintsNothing();

    void fileDialogHandler_data();
    void fileDialogHandler();
    void fileDialogWithoutHandler();

private:
    // For the whole run: the file dialog stores its state when it closes,
    // and a sandbox gone by then would have it written into a new folder.
    SorvTest::SettingsSandbox m_settings;
    QTemporaryDir m_dir;
    // Empty until initTestCase() has saved the icon.
    QString m_iconFile;
};

void TestVWidgets::initTestCase()
{
    // A failed check in initTestCase() makes Qt Test skip the test functions, so none of them runs
    // without the icon file.
    QVERIFY(m_dir.isValid());
    m_iconFile = m_dir.filePath(QStringLiteral("icon.png"));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    QVERIFY(icon.save(m_iconFile));
}

void TestVWidgets::pushButtonShowText_data()
{
    QTest::addColumn<bool>("withIcon");
    QTest::addColumn<bool>("iconAfterSwitch");
    QTest::addColumn<bool>("showText");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("toolTip");

    // An icon with hidden text moves the text to the tool tip. Without an icon the text stays on
    // the button, which would otherwise be blank, and no tool tip is needed.
    QTest::newRow("icon, text hidden") << true << false << false << QString() << "Load";
    QTest::newRow("icon, text shown") << true << false << true << "Load" << QString();
    QTest::newRow("no icon keeps its text") << false << false << false << "Load" << QString();
    QTest::newRow("icon given after the switch") << true << true << false << QString() << "Load";
}

void TestVWidgets::pushButtonShowText()
{
    QFETCH(bool, withIcon);
    QFETCH(bool, iconAfterSwitch);
    QFETCH(bool, showText);
    QFETCH(QString, shownText);
    QFETCH(QString, toolTip);

    VPushButton button(QStringLiteral("Load"));
    // The theme name does not exist, so the icon has to come from the file given as the fallback.
    if (withIcon && !iconAfterSwitch)
        button.setIcon(QStringLiteral("no-such-theme-icon"), m_iconFile);
    button.setShowText(showText);
    // Here the text was switched off while there was no icon yet, so setIcon() itself has to hide
    // the text.
    if (withIcon && iconAfterSwitch)
        button.setIcon(QIcon(m_iconFile));

    QCOMPARE(button.icon().isNull(), !withIcon);
    // The getter returns the requested setting, even in the row without an icon where the text is
    // shown regardless.
    QCOMPARE(button.showText(), showText);
    QCOMPARE(button.text(), shownText);
    QCOMPARE(button.toolTip(), toolTip);

    // The text survives the switch, and a new text reaches the tool tip.
    button.setText(QStringLiteral("Reload"));
    // While the text is hidden, text() stays empty although the new text is remembered;
    // setShowText(true) below brings it back.
    QCOMPARE(button.text(), shownText.isEmpty() ? QString() : QStringLiteral("Reload"));
    if (!toolTip.isEmpty())
        QCOMPARE(button.toolTip(), QStringLiteral("Reload"));
    button.setShowText(true);
    QCOMPARE(button.text(), QStringLiteral("Reload"));
}

void TestVWidgets::actionCompanionFollowsState()
{
    VAction action(QString(), m_iconFile, QStringLiteral("Export"), nullptr, false);
    QVERIFY(!action.isIconVisibleInMenu());
    // The state is changed before the companion is first asked for, so it has to be copied on
    // creation; the changes further down test that it is also kept up to date.
    action.setEnabled(false);
    action.setCheckable(true);

    QAction* companion = action.actionWithText();
    QVERIFY(companion);
    // A second call returns the same object. It is a child of the action and is deleted with it.
    QCOMPARE(action.actionWithText(), companion);
    QCOMPARE(companion->parent(), &action);
    QCOMPARE(companion->text(), QStringLiteral("Export"));
    QVERIFY(!companion->icon().isNull());
    QVERIFY(!companion->isEnabled());

    action.setEnabled(true);
    QVERIFY(companion->isEnabled());
    action.setVisible(false);
    QVERIFY(!companion->isVisible());
    action.setVisible(true);
    QVERIFY(companion->isVisible());
    // An action holds a checked state only when it is checkable, so this also shows that
    // setCheckable() reached the companion.
    action.setChecked(true);
    QVERIFY(companion->isChecked());
    action.setChecked(false);
    QVERIFY(!companion->isChecked());
}

void TestVWidgets::actionCompanionTriggers_data()
{
    QTest::addColumn<bool>("checkable");
    QTest::newRow("plain") << false;
    QTest::newRow("checkable") << true;
}

void TestVWidgets::actionCompanionTriggers()
{
    QFETCH(bool, checkable);

    VAction action(QStringLiteral("Loaning"));
    action.setCheckable(checkable);
    QAction* companion = action.actionWithText();
    // The spy watches the main action while the companion is triggered, because receivers are
    // connected to the main one.
    QSignalSpy triggered(&action, &QAction::triggered);

    companion->trigger();
    QCOMPARE(triggered.count(), 1);
    // A checkable pair toggles once, not back and forth.
    QCOMPARE(action.isChecked(), checkable);
    QCOMPARE(companion->isChecked(), checkable);

    companion->trigger();
    QCOMPARE(triggered.count(), 2);
    QVERIFY(!action.isChecked());
    QVERIFY(!companion->isChecked());
}

void TestVWidgets::tableViewDeleteDelegates()
{
    QStandardItemModel model(3, 3);
    // Declared before the view, so it is destroyed after it and the foreign delegate outlives the
    // view that uses it.
    QObject elsewhere;
    VTableView view;
    view.setModel(&model);

    QStyledItemDelegate* itemDelegate = new QStyledItemDelegate(&view);
    view.setItemDelegate(itemDelegate);
    QPointer<QStyledItemDelegate> column = new QStyledItemDelegate(&view);
    QPointer<QStyledItemDelegate> row = new QStyledItemDelegate(&view);
    // A child of the view that is assigned to no row or column; being owned by the view is enough
    // for it to be deleted.
    QPointer<QStyledItemDelegate> idle = new QStyledItemDelegate(&view);
    QPointer<QStyledItemDelegate> foreign = new QStyledItemDelegate(&elsewhere);
    view.setItemDelegateForColumn(1, column);
    view.setItemDelegateForRow(0, row);
    view.setItemDelegateForColumn(2, foreign);

    view.deleteDelegates();

    // No event loop runs in between, so the delegates must be deleted at once and not by
    // deleteLater().
    QVERIFY(column.isNull());
    QVERIFY(row.isNull());
    QVERIFY(idle.isNull());
    // Not the view's to delete, but no longer used by it.
    QVERIFY(!foreign.isNull());
    QCOMPARE(view.itemDelegateForColumn(2), nullptr);
    QCOMPARE(view.itemDelegate(), itemDelegate);
    // Cell (0, 1) was covered by both the row 0 and the column 1 delegate; with both gone it falls
    // back to the view's general delegate.
    QCOMPARE(view.itemDelegate(model.index(0, 1)), itemDelegate);
}

void TestVWidgets::tableViewReloadDelegates()
{
    QObject elsewhere;
    VTableView view;
    CountingDelegate* first = new CountingDelegate(&view);
    CountingDelegate* second = new CountingDelegate(&view);
    new QStyledItemDelegate(&view); // has no such slot
    CountingDelegate* foreign = new CountingDelegate(&elsewhere);

    // A Qt message handler is a plain function pointer, so the lambda cannot capture; a static
    // list is what it can reach. It outlives the call and is therefore cleared first.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings.append(text);
    });
    view.reloadDelegates();
    // Restored before any comparison, since a failing QCOMPARE returns from the function and would
    // leave the handler installed.
    qInstallMessageHandler(previous);

    // Calling a missing slot by name makes Qt print a warning, so an empty list shows that the
    // plain delegate was passed over quietly.
    QCOMPARE(warnings, QStringList());

    QCOMPARE(first->reloads, 1);
    QCOMPARE(second->reloads, 1);
    QCOMPARE(foreign->reloads, 0);
}

void TestVWidgets::settingsAtConstruction_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("on");

    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
}

void TestVWidgets::settingsAtConstruction()
{
    QFETCH(QVariant, value);
    QFETCH(bool, on);

    // Clearing comes first so that the "absent" row does not see values left by an earlier test.
    m_settings.clear();
    if (value.isValid()) {
        QSettings settings;
        settings.setValue(QStringLiteral("iconsAndText"), value);
        settings.setValue(QStringLiteral("alternatingRowColors"), value);
    }

    // Both widgets take their setting in the constructor, so they are built only after the values
    // are stored.
    VTableView view;
    QCOMPARE(view.alternatingRowColors(), on);
    VToolBar toolBar;
    QCOMPARE(toolBar.toolButtonStyle(), on ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonFollowStyle);
}

void TestVWidgets::scaledImageKeepsFullSize()
{
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);

    VScaledImage widget;
    widget.resize(100, 100);
    widget.setImage(image);
    QCOMPARE(widget.image(), image);

    // Scaled to 100 x 50 and centred: bands above and below stay empty.
    const QImage shown = widget.grab().toImage();
    // A quarter of 400 x 200 is 100 x 50, which leaves 25 rows above, so the image covers rows 25
    // to 74. The point (5, 30) checks that it reaches towards the left edge; rows 10 and 90 lie in
    // the bands.
    QCOMPARE(shown.pixelColor(50, 50), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(5, 30), QColor(Qt::red));
    QVERIFY(shown.pixelColor(50, 10) != QColor(Qt::red));
    QVERIFY(shown.pixelColor(50, 90) != QColor(Qt::red));
}

void TestVWidgets::scaledImageNullPaintsNothing()
{
    VScaledImage widget;
    widget.resize(60, 60);
    // The bare widget is the reference. The grab with a red image must differ from it, or the
    // equality at the end would prove nothing.
    const QImage empty = widget.grab().toImage();

    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    widget.setImage(image);
    QVERIFY(widget.grab().toImage() != empty);

    widget.setImage(QImage());
    QVERIFY(widget.image().isNull());
    QCOMPARE(widget.grab().toImage(), empty);
}

void TestVWidgets::fileDialogHandler_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("answer");

    QTest::newRow("open") << false << "/tmp/in.xml";
    QTest::newRow("save") << true << "/tmp/out.csv";
    QTest::newRow("cancelled") << false << QString();
}

void TestVWidgets::fileDialogHandler()
{
    QFETCH(bool, save);
    QFETCH(QString, answer);

    QList<QStringList> calls;
    VFileDialog::setHandler([&](bool isSave, const QString& caption, const QString& dir, const QString& filter) {
        calls.append({ isSave ? QStringLiteral("save") : QStringLiteral("open"), caption, dir, filter });
        return answer;
    });
    // The handler is not given this pointer, so the preset value must still be there afterwards.
    QString selected = QStringLiteral("kept");
    const QString result = save
        ? VFileDialog::getSaveFileName(nullptr, QStringLiteral("Save File"), QStringLiteral("/tmp"),
                                       QStringLiteral("CSV (*.csv)"), &selected)
        : VFileDialog::getOpenFileName(nullptr, QStringLiteral("Save File"), QStringLiteral("/tmp"),
                                       QStringLiteral("CSV (*.csv)"), &selected);
    // The lambda refers to locals of this function, so it must be gone before a failing comparison
    // can return.
    VFileDialog::setHandler(nullptr);

    // An empty answer, as after a cancelled dialog, is passed through like a file name.
    QCOMPARE(result, answer);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first(), (QStringList{ save ? QStringLiteral("save") : QStringLiteral("open"),
                                          QStringLiteral("Save File"), QStringLiteral("/tmp"),
                                          QStringLiteral("CSV (*.csv)") }));
    QCOMPARE(selected, QStringLiteral("kept"));
}

void TestVWidgets::fileDialogWithoutHandler()
{
    // Installed only to be removed: the result below must come from the real dialog and not from
    // this answer.
    VFileDialog::setHandler([](bool, const QString&, const QString&, const QString&) {
        return QStringLiteral("/tmp/handled");
    });
    VFileDialog::setHandler(nullptr);

    ModalRejecter rejecter;
    // Blocks until the rejecter closes the dialog, and a rejected dialog gives an empty name.
    const QString result = VFileDialog::getOpenFileName(nullptr, QStringLiteral("Pick a cover"), m_dir.path());
    QVERIFY(result.isEmpty());
    QCOMPARE(rejecter.title, QStringLiteral("Pick a cover"));
}

// The moc output below also covers CountingDelegate, whose Q_OBJECT sits in this .cpp file.
QTEST_MAIN(TestVWidgets)
#include "tst_vwidgets.moc"
