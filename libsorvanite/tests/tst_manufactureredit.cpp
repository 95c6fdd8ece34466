/*
 * Drives the manufacturer dialog the way a user would, against a test database and a local HTTP
 * server that plays the lookup service. init() restores the same three rows, a stored consent and
 * a default reply, and a test then sets answer or beforeAnswer before it triggers a lookup.
 * Lookups run asynchronously, so a test emits editingFinished or clicks the button, waits with
 * lookupDone(), and then compares the pane, the prefix table or the posted request. The database
 * object is shared by the whole run, while settings and server are rebuilt around each test.
 */
#include "dialoganswerer.h"
#include "httpserver.h"
#include "settingssandbox.h"
#include "testdatabase.h"
#include "tst_editorhelpers.h"

#include "widgets/editmanufacturers.h"
#include "widgets/editmanufacturersdetailswidget.h"
#include "min/manufacturermodel.h"

#include <catalogue.h>

#include <QCheckBox>
#include <QDomDocument>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>
#include <hangbound.h>

using EditorTest::part;

namespace {

const QStringList textFields = { "nameEdit", "streetEdit", "numberEdit", "cityEdit", "countryEdit",
                                 "websiteEdit", "emailEdit", "phoneEdit", "faxEdit" };

QString text(QWidget* dialog, const QString& name)
{
    return part<QLineEdit>(dialog, name)->text();
}

// name|street|number|postal code|city|box|country|website|email|phone|fax
QString paneFields(QWidget* dialog)
{
    // The box comes from a spin box and so always yields a number: a pane with nothing but a name
    // reads "Typed|||||0|||||".
    return QStringList{ text(dialog, "nameEdit"), text(dialog, "streetEdit"), text(dialog, "numberEdit"),
                        text(dialog, "postalCodeEdit"), text(dialog, "cityEdit"),
                        QString::number(part<QSpinBox>(dialog, "postOfficeBoxEdit")->value()),
                        text(dialog, "countryEdit"), text(dialog, "websiteEdit"), text(dialog, "emailEdit"),
                        text(dialog, "phoneEdit"), text(dialog, "faxEdit") }
        .join(QLatin1Char('|'));
}

// Reads the names through the list's own model and column, in the order the user sees them, so
// comparisons also check the sorting.
QStringList listed(QWidget* dialog)
{
    QListView* list = dialog->findChild<QListView*>();
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names << list->model()->index(row, list->modelColumn()).data().toString();
    return names;
}

// "prefix/type" for each row the prefix table shows.
QStringList prefixRows(QWidget* dialog)
{
    QTableView* view = part<QTableView>(dialog, "prefixView");
    QAbstractItemModel* model = view->model();
    QStringList rows;
    // The table may have no model or one of another kind when there is nothing to show. Both cases
    // count as no prefixes.
    if (!qobject_cast<ManufacturerModel*>(model))
        return rows;
    // Prefixes are children of a manufacturer within the model, so rows are counted and read below
    // the view's root index and not from the top.
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        rows << model->index(row, 0, view->rootIndex()).data().toString() + QLatin1Char('/')
                    + model->index(row, 1, view->rootIndex()).data().toString();
    return rows;
}

// The extra part is inserted as markup, after the relevance. The name is not escaped and is filled
// in first, so it must be free of XML special characters and of place markers such as %2.
QByteArray manufacturerXml(const QString& name, int relevance, const QString& extra = QString())
{
    return QStringLiteral("<manufacturer><name>%1</name><relevance>%2</relevance>%3</manufacturer>")
        .arg(name)
        .arg(relevance)
        .arg(extra)
        .toUtf8();
}

// Wraps manufacturers in the envelope the model expects, with the response as first child of
// manuserver. Passing "false" as result builds a refusal that can still carry data.
QByteArray reply(const QByteArray& inner, const char* result = "true")
{
    return QByteArrayLiteral("<manuserver><response><result>") + result
        + QByteArrayLiteral("</result><message>m</message>") + inner + QByteArrayLiteral("</response></manuserver>");
}

// Fills the remaining fields of the pane and adds one prefix. The values differ from what the
// tests type, so the pane shows for each field whether the user's or the server's value won.
const QString fullData = QStringLiteral(
    "<street><name>Server Street</name><number>7</number></street><zip>4711</zip><city>Server City</city>"
    "<postofficebox>99</postofficebox><country>Server Land</country><website>https://server.example</website>"
    "<email>s@example</email><phone>123</phone><fax>456</fax><prefix type=\"EAN\">4000001</prefix>");

}

// The private slots run in the order they are declared, with init() before and cleanup() after
// every test and every data row.
class TestManufacturerEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void consentAskedOnce_data();
    void consentAskedOnce();
    void presetPicker_data();
    void presetPicker();
    void showsStoredRowAndNewEmpties();
    void store_data();
    void store();
    void websiteGetsScheme();
    void lookupFillsFields_data();
    void lookupFillsFields();
    void choiceAmongSeveral_data();
    void choiceAmongSeveral();
    void failedLookupChangesNothing_data();
    void failedLookupChangesNothing();
    void lookupStartsOnlyForNew();
    void lateAnswerLeavesAnotherRowAlone();

private:
    EditManufacturers* open(const QString& preset = QString());
    EditManufacturersDetailsWidget* pane(QWidget* dialog);
    // The busy display of a lookup has ended.
    bool lookupDone(QWidget* dialog);
    // The name asked for in the request with this number, counted from 0.
    QString postedName(int index) const;

    // Created once in initTestCase() and kept for the whole run. init() empties the manufacturer
    // tables instead of building a new database.
    std::unique_ptr<SorvTest::TestDatabase> db;
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::HttpServer> server;
    // The body the server will send. It is read when a request arrives, so a test may set it at
    // any time before its lookup.
    QByteArray answer;
    // Runs when the server is asked, before it answers.
    std::function<void()> beforeAnswer;
};

void TestManufacturerEdit::initTestCase()
{
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("manufactureredit"));
    SORV_REQUIRE_CATALOGUE(*db);
    // Inserted once, because init() truncates the two manufacturer tables and leaves the types
    // alone.
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_mintypes (id, name) VALUES (1, 'EAN'), (2, 'ISSN')")));
}

void TestManufacturerEdit::cleanupTestCase()
{
    db.reset();
}

void TestManufacturerEdit::init()
{
    QVERIFY(db);
    db->configureDefault();
    // MySQL refuses to truncate a table that a foreign key refers to, so the checks are off for
    // the two statements below. They go back on before the inserts.
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE sorvanite_manufacturersmins")));
    QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE sorvanite_manufacturers")));
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    // Two names contain "Sony" and one is "EMI", which gives the filter tests a case with several
    // matches and one with a single match. The ids are fixed since the prefix rows and
    // presetPicker() rely on them. Sony Music has every field filled.
    QVERIFY(db->exec(QStringLiteral(
        "INSERT INTO sorvanite_manufacturers (id, name, street, number, city, postalCode, postOfficeBox, country,"
        " website, email, phone, fax) VALUES"
        " (1, 'Sony Music', 'Main', '1', 'Tokyo', 100, 5, 'Japan', 'http://sony.example', 'a@sony', '111', '222'),"
        " (2, 'Sony Pictures', '', '', 'Culver City', 0, 0, 'USA', '', '', '', ''),"
        " (3, 'EMI', 'Abbey Road', '3', 'London', 800, 0, 'UK', '', '', '', '')")));
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_manufacturersmins (manufacturersId, mintypesId, characteristic)"
                                    " VALUES (1, 1, '4547366'), (1, 2, '1234')")));

    settings = std::make_unique<SorvTest::SettingsSandbox>(QStringLiteral("tst_manufactureredit"));
    // With consent already stored, opening the dialog doesn't ask for it. The sandbox has to exist
    // first so that this write goes there.
    QSettings().setValue(QStringLiteral("sendMINRanges"), true);

    server = std::make_unique<SorvTest::HttpServer>();
    QVERIFY(server->start());
    // The server has been started by now, so the address can be taken from it. Models created from
    // here on send their requests there.
    ManufacturerModel::setServerBase(server->url(QStringLiteral("/manu")).toString());
    answer = reply(QByteArray());
    // Cleared so that a callback from an earlier test, which refers to that test's local
    // variables, can't run again.
    beforeAnswer = nullptr;
    // The handler refers to this object and looks at both members on every request, so it needs no
    // new route when a test changes them.
    server->route("POST", QStringLiteral("/manu/submit.php"), [this](const SorvTest::HttpRequest&) {
        if (beforeAnswer)
            beforeAnswer();
        return SorvTest::HttpResponse(200, answer, "text/xml");
    });
}

void TestManufacturerEdit::cleanup()
{
    // The server goes first, then the base address that pointed to it, so nothing keeps an address
    // that no longer answers.
    server.reset();
    ManufacturerModel::setServerBase(QString());
    settings.reset();
}

// The answer to a lookup belongs to the entry it was started for. If the user has moved on to
// another manufacturer by the time it arrives, the pane must keep what it shows.
void TestManufacturerEdit::lateAnswerLeavesAnotherRowAlone()
{
    answer = reply(manufacturerXml(QStringLiteral("Found"), 80, fullData));
    std::unique_ptr<EditManufacturers> dialog(open());
    QSqlQueryModel* list = dialog->findChild<QSqlQueryModel*>();
    QVERIFY(list);
    // The row is searched by name because the list is sorted by name and its rows don't follow the
    // ids.
    int emi = -1;
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->record(row).value(QStringLiteral("name")).toString() == QLatin1String("EMI"))
            emi = row;
    }
    QVERIFY(emi >= 0);
    QString shown;
    // The user goes on to a stored manufacturer while the server thinks.
    beforeAnswer = [&] {
        // Switches the pane from inside the request handler, so the lookup is certainly still
        // waiting for its answer. The snapshot taken next is what must survive it.
        pane(dialog.get())->setItem(list->index(emi, 0));
        shown = paneFields(dialog.get());
    };

    QTest::mouseClick(part<QPushButton>(dialog.get(), "newButton"), Qt::LeftButton);
    part<QLineEdit>(dialog.get(), "nameEdit")->setText(QStringLiteral("Typed"));
    // Setting the text from code doesn't emit this signal, so the test emits it to act as the user
    // leaving the field. That starts the lookup.
    emit part<QLineEdit>(dialog.get(), "nameEdit")->editingFinished();
    QTRY_COMPARE(server->requestCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(lookupDone(dialog.get()), SorvTest::hangBound(20000));
    // Makes sure the callback ran and the pane really changed to EMI. Without this, two equal but
    // empty texts could pass the next check.
    QVERIFY(shown.startsWith(QLatin1String("EMI|")));
    QCOMPARE(paneFields(dialog.get()), shown);
}

// The dialog has no parent, so the caller owns it; the tests keep it in a unique_ptr.
EditManufacturers* TestManufacturerEdit::open(const QString& preset)
{
    return new EditManufacturers(preset, nullptr, Qt::WindowFlags());
}

EditManufacturersDetailsWidget* TestManufacturerEdit::pane(QWidget* dialog)
{
    return dialog->findChild<EditManufacturersDetailsWidget*>();
}

// isHidden() looks at the widget's own hide flag. isVisible() would be false throughout, because
// most tests don't show the dialog. The result is also true before a lookup begins, so start one
// first. Without consent the button stays hidden and this remains false.
bool TestManufacturerEdit::lookupDone(QWidget* dialog)
{
    return !part<QPushButton>(dialog, "loadDataButton")->isHidden()
        && part<QLabel>(dialog, "loadDataLabel")->isHidden();
}

QString TestManufacturerEdit::postedName(int index) const
{
    QDomDocument document;
    // A request that hasn't come in or isn't XML gives a marker instead of an empty text, which
    // would look like a request for an empty name.
    if (index >= server->requestCount() || !document.setContent(server->requests().at(index).body))
        return QStringLiteral("<none>");
    return document.documentElement()
        .firstChildElement(QStringLiteral("getmanufacturersbyname"))
        .firstChildElement(QStringLiteral("name"))
        .text();
}

void TestManufacturerEdit::consentAskedOnce_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("consent");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void TestManufacturerEdit::consentAskedOnce()
{
    QFETCH(int, button);
    QFETCH(bool, consent);
    // init() stored a consent; removing it brings back the state of a first start, in which the
    // dialog has to ask.
    QSettings().remove(QStringLiteral("sendMINRanges"));

    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // The question comes up while the dialog is being constructed, so the answer has to be
    // prepared before open().
    answerer.answer(QMessageBox::StandardButton(button));
    std::unique_ptr<EditManufacturers> first(open());
    QCOMPARE(answerer.answered().size(), 1);
    const SorvTest::DialogAnswerer::Record asked = answerer.answered().at(0);
    QCOMPARE(asked.title, QStringLiteral("Send and load MIN ranges"));
    QVERIFY(asked.text.startsWith(QStringLiteral("To recieve data of manufacturers stored at our central database at ")
                                  + ManufacturerModel::serverBase() + QStringLiteral(", you must enable")));
    // A refusal is stored as false and not left unset. That stored value keeps the second dialog
    // from asking again.
    QCOMPARE(QSettings().value(QStringLiteral("sendMINRanges")), QVariant(consent));
    QCOMPARE(!part<QPushButton>(first.get(), "loadDataButton")->isHidden(), consent);

    // The count of answered questions is still 1 after this, so the second dialog took its state
    // from the settings.
    std::unique_ptr<EditManufacturers> second(open());
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(!part<QPushButton>(second.get(), "loadDataButton")->isHidden(), consent);

    // Without consent leaving the name of a new manufacturer asks nothing of the server.
    QTest::mouseClick(part<QPushButton>(second.get(), "newButton"), Qt::LeftButton);
    part<QLineEdit>(second.get(), "nameEdit")->setText(QStringLiteral("Warner"));
    emit part<QLineEdit>(second.get(), "nameEdit")->editingFinished();
    if (consent)
        QTRY_COMPARE(server->requestCount(), 1);
    else
        QCOMPARE(server->requestCount(), 0);
}

void TestManufacturerEdit::presetPicker_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<QString>("name");
    // The filter ignores case: "emi" finds "EMI", and "SONY" finds both Sony entries. A single
    // match is picked at once, while several leave the pane empty and the id at 0.
    QTest::newRow("one match is picked") << "emi" << QStringList{ "EMI" } << 3u << "EMI";
    QTest::newRow("several, none picked") << "SONY" << QStringList{ "Sony Music", "Sony Pictures" } << 0u << "";
    QTest::newRow("no preset") << "" << QStringList{ "EMI", "Sony Music", "Sony Pictures" } << 0u << "";
}

void TestManufacturerEdit::presetPicker()
{
    QFETCH(QString, preset);
    QFETCH(QStringList, shown);
    QFETCH(unsigned, id);
    QFETCH(QString, name);

    // Without a preset the other constructor is used, so both ways of creating the dialog are
    // covered.
    std::unique_ptr<EditManufacturers> dialog(preset.isEmpty() ? new EditManufacturers(nullptr, Qt::WindowFlags())
                                                               : open(preset));
    QCOMPARE(dialog->objectName(), QStringLiteral("editManufacturers"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Add / Edit Manufacturers"));
    QCOMPARE(part<QLabel>(dialog.get(), "listLabel")->text(), QStringLiteral("Existing Manufacturers"));
    QCOMPARE(listed(dialog.get()), shown);
    QCOMPARE(text(dialog.get(), "nameEdit"), name);

    QSignalSpy errors(dialog.get(), &VDialog::error);
    SorvTest::DialogAnswerer answerer;
    // exec() blocks, so the clicks are prepared beforehand. If OK is refused because nothing is
    // picked, the dialog stays visible and Cancel ends it; otherwise exec() would not return.
    answerer.answerWith([&](QWidget* shownDialog) {
        QTest::mouseClick(part<QPushButton>(shownDialog, "okButton"), Qt::LeftButton);
        if (shownDialog->isVisible())
            QTest::mouseClick(part<QPushButton>(shownDialog, "cancelButton"), Qt::LeftButton);
    });
    QCOMPARE(dialog->exec(), id ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(dialog->selectedId(), id);
    QCOMPARE(dialog->selectedName(), name);
    // Pressing OK without a selection gives exactly one error and no second one from the Cancel
    // that follows.
    if (id == 0) {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Please select a manufacturer or press Cancel to abort"));
    }
}

void TestManufacturerEdit::showsStoredRowAndNewEmpties()
{
    // The full name matches one row, which is picked straight away and fills the pane without a
    // click in the list.
    std::unique_ptr<EditManufacturers> dialog(open(QStringLiteral("Sony Music")));
    QCOMPARE(paneFields(dialog.get()),
             QStringLiteral("Sony Music|Main|1|100|Tokyo|5|Japan|http://sony.example|a@sony|111|222"));
    // Both prefixes of the stored row appear with the type's name in place of its id.
    QCOMPARE(prefixRows(dialog.get()), (QStringList{ "4547366/EAN", "1234/ISSN" }));

    QTest::mouseClick(part<QPushButton>(dialog.get(), "newButton"), Qt::LeftButton);
    // New takes the filter text as the name, nothing else.
    QCOMPARE(paneFields(dialog.get()), QStringLiteral("Sony Music|||||0|||||"));
    QVERIFY(prefixRows(dialog.get()).isEmpty());
    // New also has to unlock the pane, so that the cleared fields can be filled in.
    QVERIFY(pane(dialog.get())->isEnabled());
}

void TestManufacturerEdit::store_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    // The number of manufacturers after saving: 4 means that a row was added, 3 that one was
    // changed or nothing was stored.
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("stored"); // the row as the database then holds it
    // The empty last column tells store() to stop after the row count, as there is no new row to
    // read.
    QTest::newRow("empty name") << "" << "" << "An empty name is not allowed!" << 3 << "";
    // The postal code is text: its leading zero stays.
    QTest::newRow("new manufacturer") << "" << "Warner" << "" << 4 << "Warner|Elm|9a|Town|01234|0|Nowhere";
    QTest::newRow("changed manufacturer") << "EMI" << "EMI Records" << "" << 3 << "EMI Records|Elm|9a|Town|01234|0|Nowhere";
}

void TestManufacturerEdit::store()
{
    QFETCH(QString, preset);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(int, rows);
    QFETCH(QString, stored);

    std::unique_ptr<EditManufacturers> dialog(open(preset));
    QSignalSpy errors(dialog.get(), &VDialog::error);
    // A new record starts with New, a stored one with Edit after the preset has picked it. Both
    // come before the fields are set, because New replaces the name and empties the rest.
    if (preset.isEmpty())
        QTest::mouseClick(part<QPushButton>(dialog.get(), "newButton"), Qt::LeftButton);
    else
        QTest::mouseClick(part<QPushButton>(dialog.get(), "editButton"), Qt::LeftButton);
    // setText() doesn't emit editingFinished, so no lookup starts here and no server data mixes
    // with the typed values.
    part<QLineEdit>(dialog.get(), "nameEdit")->setText(name);
    part<QLineEdit>(dialog.get(), "streetEdit")->setText(QStringLiteral("Elm"));
    part<QLineEdit>(dialog.get(), "numberEdit")->setText(QStringLiteral("9a"));
    part<QLineEdit>(dialog.get(), "cityEdit")->setText(QStringLiteral("Town"));
    part<QLineEdit>(dialog.get(), "postalCodeEdit")->setText(QStringLiteral("01234"));
    part<QLineEdit>(dialog.get(), "countryEdit")->setText(QStringLiteral("Nowhere"));
    QTest::mouseClick(part<QPushButton>(dialog.get(), "saveButton"), Qt::LeftButton);

    QCOMPARE(errors.count(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(errors.at(0).at(0).toString(), error);
    QCOMPARE(db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_manufacturers")).toInt(), rows);
    if (stored.isEmpty())
        return;
    // CONCAT_WS leaves out NULL values, so a column stored as NULL would shift the text and fail
    // the comparison. The name goes into the SQL as it stands, so names in the data rows must not
    // contain a quote.
    QCOMPARE(db->scalar(QStringLiteral("SELECT CONCAT_WS('|', name, street, number, city, postalCode, postOfficeBox,"
                                       " country) FROM sorvanite_manufacturers WHERE name='%1'").arg(name))
                 .toString(),
             stored);
    // The list is read again and the stored row is picked.
    QVERIFY(listed(dialog.get()).contains(name));
    // A new manufacturer gets its id from the database. The dialog therefore has to find the row
    // it has just written, and the id is checked against a separate query.
    QCOMPARE(dialog->selectedName(), name);
    QCOMPARE(dialog->selectedId(),
             db->scalar(QStringLiteral("SELECT id FROM sorvanite_manufacturers WHERE name='%1'").arg(name)).toUInt());
    // Opened again, the postal code shows as typed.
    std::unique_ptr<EditManufacturers> again(open(name));
    QCOMPARE(text(again.get(), "postalCodeEdit"), QStringLiteral("01234"));
}

// The scheme is added when the user leaves the field, not while the text changes. A text that
// already has one stays as it is.
void TestManufacturerEdit::websiteGetsScheme()
{
    std::unique_ptr<EditManufacturers> dialog(open());
    QLineEdit* website = part<QLineEdit>(dialog.get(), "websiteEdit");
    website->setText(QStringLiteral("www.example.org"));
    emit website->editingFinished();
    QCOMPARE(website->text(), QStringLiteral("http://www.example.org"));
    website->setText(QStringLiteral("https://example.org"));
    emit website->editingFinished();
    QCOMPARE(website->text(), QStringLiteral("https://example.org"));
}

void TestManufacturerEdit::lookupFillsFields_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("expected");
    // The empty postal code takes the server's; the post office box, a spin
    // box showing 0, counts as filled.
    QTest::newRow("only empty fields")
        << false << "Typed|Own Street|7|4711|Server City|0|Server Land|https://server.example|s@example|123|456";
    // Replacing covers the name as well, so "Typed" gives way to "Found".
    QTest::newRow("replace existing data")
        << true << "Found|Server Street|7|4711|Server City|99|Server Land|https://server.example|s@example|123|456";
}

void TestManufacturerEdit::lookupFillsFields()
{
    QFETCH(bool, replace);
    QFETCH(QString, expected);
    answer = reply(manufacturerXml(QStringLiteral("Found"), 80, fullData));

    std::unique_ptr<EditManufacturers> dialog(open());
    QTest::mouseClick(part<QPushButton>(dialog.get(), "newButton"), Qt::LeftButton);
    // Set after New and before the lookup, so that the choice is in place when the answer arrives.
    part<QCheckBox>(dialog.get(), "overloadDataEdit")->setChecked(replace);
    part<QLineEdit>(dialog.get(), "streetEdit")->setText(QStringLiteral("Own Street"));
    // The name goes in last, since leaving it is what sends the request. The street typed above is
    // then in the pane already.
    part<QLineEdit>(dialog.get(), "nameEdit")->setText(QStringLiteral("Typed"));
    emit part<QLineEdit>(dialog.get(), "nameEdit")->editingFinished();

    QTRY_VERIFY_WITH_TIMEOUT(lookupDone(dialog.get()), SorvTest::hangBound(20000));
    QCOMPARE(server->requestCount(), 1);
    // The request carries the typed name. "Found" comes from the answer alone.
    QCOMPARE(postedName(0), QStringLiteral("Typed"));
    QCOMPARE(paneFields(dialog.get()), expected);
    QCOMPARE(prefixRows(dialog.get()), QStringList{ "4000001/EAN" });
    // Nothing is stored until the user saves.
    QCOMPARE(db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_manufacturers")).toInt(), 3);
}

void TestManufacturerEdit::choiceAmongSeveral_data()
{
    // The text of the entry to pick, name and relevance as the dialog offers them. Empty means
    // that the user cancels.
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("name");
    QTest::newRow("second of equal relevance") << "Cee (40%)" << "Cee";
    QTest::newRow("highest") << "Bee (90%)" << "Bee";
    // Cancelling keeps the name that was typed and leaves the city empty.
    QTest::newRow("cancelled") << "" << "Query";
}

void TestManufacturerEdit::choiceAmongSeveral()
{
    QFETCH(QString, choice);
    QFETCH(QString, name);
    // Sent out of order and with "Ay" twice, at 10 and at 40, so the test sees sorting and
    // merging. Three different names share a relevance of 40.
    answer = reply(manufacturerXml(QStringLiteral("Cee"), 40, QStringLiteral("<city>C town</city>"))
                   + manufacturerXml(QStringLiteral("Bee"), 90, QStringLiteral("<city>B town</city>"))
                   + manufacturerXml(QStringLiteral("Ay"), 10) + manufacturerXml(QStringLiteral("Ay"), 40)
                   + manufacturerXml(QStringLiteral("Dee (old)"), 40));

    std::unique_ptr<EditManufacturers> dialog(open());
    QTest::mouseClick(part<QPushButton>(dialog.get(), "newButton"), Qt::LeftButton);
    // No editingFinished is emitted here, so the click on the button below is what starts the
    // lookup.
    part<QLineEdit>(dialog.get(), "nameEdit")->setText(QStringLiteral("Query"));

    QStringList offered;
    QString title;
    SorvTest::DialogAnswerer answerer;
    // The choice appears as a modal dialog while the test waits, so this callback has to answer
    // it. A dialog of another kind is closed, since it would otherwise block the test.
    answerer.answerWith([&](QWidget* shown) {
        auto* input = qobject_cast<QInputDialog*>(shown);
        if (!input) {
            shown->close();
            return;
        }
        offered = input->comboBoxItems();
        title = input->windowTitle();
        if (choice.isEmpty()) {
            input->reject();
            return;
        }
        // Selects the entry by its full text, which has to match one of the offered items.
        input->setTextValue(choice);
        input->accept();
    });
    QTest::mouseClick(part<QPushButton>(dialog.get(), "loadDataButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(lookupDone(dialog.get()), SorvTest::hangBound(20000));

    QCOMPARE(title, QStringLiteral("Found more than one manufacturer."));
    // The later "Ay" replaced the earlier one.
    QCOMPARE(offered, (QStringList{ "Bee (90%)", "Ay (40%)", "Cee (40%)", "Dee (old) (40%)" }));
    QCOMPARE(text(dialog.get(), "nameEdit"), name);
    // The town starts with the same letter as the name, so "Cee" must bring "C town". That ties
    // the data to the entry chosen and not to the first in the list.
    QCOMPARE(text(dialog.get(), "cityEdit"), choice.isEmpty() ? QString() : name.left(1) + QStringLiteral(" town"));
}

void TestManufacturerEdit::failedLookupChangesNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    // Carries a complete manufacturer, so the result flag alone must keep the data out of the
    // pane.
    QTest::newRow("refused") << reply(manufacturerXml(QStringLiteral("Found"), 80, fullData), "false");
    QTest::newRow("no manufacturer") << reply(QByteArray());
    // A body that can't be parsed has to end the busy display as well, or the wait in the test
    // would time out.
    QTest::newRow("not XML") << QByteArray("<<<");
}

void TestManufacturerEdit::failedLookupChangesNothing()
{
    QFETCH(QByteArray, body);
    answer = body;
    SorvTest::DialogAnswerer answerer;
    // Failures are meant to pass silently. The answerer is there to notice any dialog, and its
    // record must be empty at the end.
    answerer.setRejectUnexpected(true);

    std::unique_ptr<EditManufacturers> dialog(open());
    QSignalSpy errors(dialog.get(), &VDialog::error);
    QTest::mouseClick(part<QPushButton>(dialog.get(), "newButton"), Qt::LeftButton);
    part<QLineEdit>(dialog.get(), "nameEdit")->setText(QStringLiteral("Typed"));
    emit part<QLineEdit>(dialog.get(), "nameEdit")->editingFinished();
    QTRY_COMPARE(server->requestCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(lookupDone(dialog.get()), SorvTest::hangBound(20000));
    // Exactly the state after New and typing the name, with 0 from the spin box.
    QCOMPARE(paneFields(dialog.get()), QStringLiteral("Typed|||||0|||||"));
    QVERIFY(answerer.answered().isEmpty());
    QCOMPARE(errors.count(), 0);
}

void TestManufacturerEdit::lookupStartsOnlyForNew()
{
    std::unique_ptr<EditManufacturers> dialog(open(QStringLiteral("EMI")));
    QLineEdit* nameEdit = part<QLineEdit>(dialog.get(), "nameEdit");
    QTest::mouseClick(part<QPushButton>(dialog.get(), "editButton"), Qt::LeftButton);
    // Leaving the name of a stored manufacturer starts no lookup. The count of 1 after the click
    // below shows it, since a request from here would make it 2.
    emit nameEdit->editingFinished();
    // The button asks also for a stored manufacturer; it is the only request.
    QTest::mouseClick(part<QPushButton>(dialog.get(), "loadDataButton"), Qt::LeftButton);
    QTRY_COMPARE(server->requestCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(lookupDone(dialog.get()), SorvTest::hangBound(20000));
    QCOMPARE(postedName(0), QStringLiteral("EMI"));

    // A long name goes out cut to 120 characters.
    QTest::mouseClick(part<QPushButton>(dialog.get(), "newButton"), Qt::LeftButton);
    // 130 characters in two letters. The cut at 120 keeps the 100 x and 20 of the 30 y, so the
    // comparison shows that the end is dropped and not the start.
    const QString longName = QString(100, QLatin1Char('x')) + QString(30, QLatin1Char('y'));
    nameEdit->setText(longName);
    emit nameEdit->editingFinished();
    QTRY_COMPARE(server->requestCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(lookupDone(dialog.get()), SorvTest::hangBound(20000));
    QCOMPARE(postedName(1), longName.left(120));
}

// Creates a full application object, which the widgets need. The moc file below belongs to the
// Q_OBJECT class defined in this source file.
QTEST_MAIN(TestManufacturerEdit)
#include "tst_manufactureredit.moc"
