/*
 * Checks that the update notice only points at an address and sends no request itself, and that
 * the settings page and the notice agree on the same two keys. Tests write those keys through
 * default-constructed QSettings, then build a dialog and call check(), which either shows it or
 * leads to its deletion through the event loop. init() installs an opener that records into
 * m_opened and starts the local server whose counters reveal traffic; cleanup() takes the opener
 * away again. Dialogs delete themselves, so tests hold them in a QPointer and wait for it to turn
 * null.
 */
#include "httpserver.h"
#include "settingssandbox.h"
#include "vopenfileexternal.h"
#include "vpushbutton.h"
#include "vupdatenoticedialog.h"
#include "vupdatenoticesettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QtTest>

namespace {

// Spelled out as literals, so a key renamed in the dialog or the page makes these tests fail
// instead of changing along with it.
const QString kEnabled = QStringLiteral("updateNotice/enabled");
const QString kAddress = QStringLiteral("updateNotice/address");

}

class TestVUpdateNotice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test fills the rows from the _data slot, then runs the slot of the same name once per
    // row, with init() and cleanup() around each run.
    void quietWithoutAddress_data();
    void quietWithoutAddress();
    void noticeNeverAsksTheServer();
    void openReachesTheOpener();
    void closeDeletes();

    void settingsLoad_data();
    void settingsLoad();
    void settingsSave_data();
    void settingsSave();

private:
    // Opens a notice for the given address; null when it did not show.
    QPointer<VUpdateNoticeDialog> showNotice(const QString& address);

    SorvTest::SettingsSandbox m_settings{ QStringLiteral("tst_vupdatenotice") };
    SorvTest::HttpServer m_server;
    QStringList m_opened;
};

void TestVUpdateNotice::init()
{
    m_settings.clear();
    m_server.clearRequests();
    m_opened.clear();
    // The lambda stands in for the desktop: a click on the open button records the address here,
    // and returning true tells the caller that opening worked.
    VOpenFileExternal::setHandler([this](const QString& file, const QString&) {
        m_opened.append(file);
        return true;
    });
    // init() runs before each test row, so the server is started once and then kept for the later
    // ones.
    if (!m_server.isListening())
        QVERIFY(m_server.start());
}

void TestVUpdateNotice::cleanup()
{
    // An empty handler drops the lambda, which had captured this test object.
    VOpenFileExternal::setHandler(VOpenFileExternal::Handler());
    // A test that stopped at a failed check can leave its dialog open; removing it here keeps it
    // away from the next test.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        delete window;
}

QPointer<VUpdateNoticeDialog> TestVUpdateNotice::showNotice(const QString& address)
{
    QSettings settings;
    settings.setValue(kEnabled, true);
    settings.setValue(kAddress, address);
    // The local QSettings object is still alive when check() runs, so its values are written out
    // explicitly instead of by its destructor.
    settings.sync();
    QPointer<VUpdateNoticeDialog> dialog = new VUpdateNoticeDialog(QIcon(), QUrl(QStringLiteral("https://example.org/")));
    dialog->check(QString());
    return dialog;
}

void TestVUpdateNotice::quietWithoutAddress_data()
{
    QTest::addColumn<QVariant>("enabled");
    QTest::addColumn<QVariant>("address");

    // An invalid QVariant means that the key is not written at all, which is a different case from
    // a stored false or an empty string.
    const QVariant absent;
    const QVariant address = QStringLiteral("http://127.0.0.1:1/");
    QTest::newRow("nothing set") << absent << absent;
    QTest::newRow("address, not enabled") << absent << address;
    QTest::newRow("disabled with address") << QVariant(false) << address;
    QTest::newRow("enabled, no address") << QVariant(true) << absent;
    QTest::newRow("enabled, empty address") << QVariant(true) << QVariant(QString());
    QTest::newRow("enabled, blank address") << QVariant(true) << QVariant(QStringLiteral("  "));
}

void TestVUpdateNotice::quietWithoutAddress()
{
    QFETCH(QVariant, enabled);
    QFETCH(QVariant, address);

    {
        QSettings settings;
        if (enabled.isValid())
            settings.setValue(kEnabled, enabled);
        if (address.isValid())
            settings.setValue(kAddress, address);
    }
    QPointer<VUpdateNoticeDialog> dialog = new VUpdateNoticeDialog(QIcon(), QUrl(QStringLiteral("https://example.org/")));
    dialog->check(QStringLiteral("1.0"));

    QVERIFY(!dialog->isVisible());
    // The deletion comes through the event loop, so the macro keeps processing events until the
    // pointer clears. A notice that was never shown must still go away by itself.
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(m_opened.isEmpty());
}

void TestVUpdateNotice::noticeNeverAsksTheServer()
{
    const QString address = m_server.url(QStringLiteral("/download")).toString();
    QPointer<VUpdateNoticeDialog> dialog = showNotice(address);

    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    auto* text = dialog->findChild<QLabel*>(QStringLiteral("noticeText"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("A newer version may be available at %1.").arg(address));
    // This finds only managers that are children of the dialog; the request counts below also
    // cover one kept elsewhere.
    QVERIFY(dialog->findChildren<QNetworkAccessManager*>().isEmpty());

    // A probe of our own goes through the same loop: once it has arrived, a
    // request the notice had started would have been seen before it.
    QNetworkAccessManager probe;
    std::unique_ptr<QNetworkReply> reply(probe.get(QNetworkRequest(m_server.url(QStringLiteral("/probe")))));
    QVERIFY(m_server.waitForRequests(1));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(m_server.requestCount(), 1);
    QCOMPARE(m_server.requests().first().path, QStringLiteral("/probe"));
    QCOMPARE(m_server.connectionCount(), 1);
    QVERIFY(m_opened.isEmpty());
}

void TestVUpdateNotice::openReachesTheOpener()
{
    const QString address = m_server.url(QStringLiteral("/download")).toString();
    QPointer<VUpdateNoticeDialog> dialog = showNotice(address);
    QVERIFY(dialog);
    auto* open = dialog->findChild<VPushButton*>(QStringLiteral("openButton"));
    QVERIFY(open);

    QTest::mouseClick(open, Qt::LeftButton);
    // mouseClick() delivers the press and release directly, so the opener has already run here.
    // The address must arrive exactly as it was stored.
    QCOMPARE(m_opened, QStringList{ address });
    QTRY_VERIFY(dialog.isNull());
    // Opening is the desktop's business; the notice itself sent nothing.
    QCOMPARE(m_server.requestCount(), 0);
}

void TestVUpdateNotice::closeDeletes()
{
    QPointer<VUpdateNoticeDialog> dialog = showNotice(QStringLiteral("https://127.0.0.1:1/"));
    QVERIFY(dialog);
    auto* close = dialog->findChild<VPushButton*>(QStringLiteral("closeButton"));
    QVERIFY(close);

    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(m_opened.isEmpty());
}

void TestVUpdateNotice::settingsLoad_data()
{
    QTest::addColumn<QVariant>("enabled");
    QTest::addColumn<QVariant>("address");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("text");

    QTest::newRow("defaults") << QVariant() << QVariant() << false << QString();
    QTest::newRow("enabled") << QVariant(true) << QVariant(QStringLiteral("https://example.org/new"))
                             << true << QStringLiteral("https://example.org/new");
    QTest::newRow("disabled, address kept") << QVariant(false) << QVariant(QStringLiteral("https://example.org/"))
                                            << false << QStringLiteral("https://example.org/");
}

void TestVUpdateNotice::settingsLoad()
{
    QFETCH(QVariant, enabled);
    QFETCH(QVariant, address);
    QFETCH(bool, checked);
    QFETCH(QString, text);

    {
        QSettings settings;
        if (enabled.isValid())
            settings.setValue(kEnabled, enabled);
        if (address.isValid())
            settings.setValue(kAddress, address);
    }
    // The page reads the settings while it is constructed, so they have to be written before this
    // line.
    VUpdateNoticeSettings page;
    auto* box = page.findChild<QCheckBox*>(QStringLiteral("enabledCheckBox"));
    auto* edit = page.findChild<QLineEdit*>(QStringLiteral("addressLineEdit"));
    QVERIFY(box);
    QVERIFY(edit);
    QCOMPARE(box->isChecked(), checked);
    QCOMPARE(edit->text(), text);
    // The address can be edited only while the box is checked, yet a stored address is still shown
    // when the box is off.
    QCOMPARE(edit->isEnabled(), checked);
    QVERIFY(!page.name().isEmpty());
}

void TestVUpdateNotice::settingsSave_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("address");

    QTest::newRow("switched on") << true << QStringLiteral("https://example.org/releases");
    QTest::newRow("switched off, cleared") << false << QString();
}

void TestVUpdateNotice::settingsSave()
{
    QFETCH(bool, checked);
    QFETCH(QString, address);

    {
        QSettings settings;
        // The opposite state and another address are stored first, so the comparisons below can
        // pass only if saveSettings() really wrote both keys. For the cleared row, true and the
        // old address must become false and an empty string.
        settings.setValue(kEnabled, !checked);
        settings.setValue(kAddress, QStringLiteral("https://old.example.org/"));
    }
    VUpdateNoticeSettings page;
    page.findChild<QCheckBox*>(QStringLiteral("enabledCheckBox"))->setChecked(checked);
    page.findChild<QLineEdit*>(QStringLiteral("addressLineEdit"))->setText(address);

    QString error;
    QVERIFY(page.saveSettings(error));
    QVERIFY(error.isEmpty());
    const QSettings settings;
    QCOMPARE(settings.value(kEnabled).toBool(), checked);
    QCOMPARE(settings.value(kAddress).toString(), address);

    // What the page saved is what the notice acts on.
    QPointer<VUpdateNoticeDialog> dialog = new VUpdateNoticeDialog(QIcon(), QUrl());
    // With the box checked the saved address makes the notice show; otherwise it deletes itself as
    // in quietWithoutAddress().
    dialog->check(QString());
    if (checked) {
        QVERIFY(dialog->isVisible());
    } else {
        QTRY_VERIFY(dialog.isNull());
    }
}

// The moc output is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestVUpdateNotice)
#include "tst_vupdatenotice.moc"
