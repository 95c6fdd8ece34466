// A search over every kind of medium with the disc, movie and book plug-ins
// loaded side by side: each row is its plug-in's medium, shown with the
// generic columns, and opens its plug-in's editor. A list of every kind
// exports to a BibTeX file that a reader takes in whole. A new disc or movie
// without a device, and a book without a title or a publisher, is not stored
// until it is completed in its one editor.

#include <bibtexreader.h>
#include <dialoganswerer.h>
#include <paintedcells.h>
#include <pluginfixture.h>
#include <querythreads.h>
#include <signaltexts.h>

#include "editor/editmedium.h"
#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "editor/mediumeditwidget.h"
#include "model/medium.h"
#include "model/mediumexport.h"
#include "min/minmodel.h"
#include <vquerythread.h>
#include <vsqldatabase.h>
#include <vobject.h>
#include <vwidget.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <hangbound.h>

namespace {

QStringList tabLabels(QWidget* editor, const char* name)
{
    QStringList labels;
    auto* tabs = editor->findChild<QTabWidget*>(QLatin1String(name));
    for (int i = 0; tabs && i < tabs->count(); ++i)
        labels << tabs->tabText(i);
    return labels;
}

// Every statement queued on the thread so far has delivered its results once
// a later one has finished; two rounds cover look-ups queued by the results.
bool flush(VQueryThread* thread)
{
    return SorvTest::flushThread(thread, 2);
}

MediumEditWidget* field(EditMedium* editor, const char* className)
{
    for (MediumEditWidget* widget : editor->editWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), className) == 0)
            return widget;
    }
    return nullptr;
}

// What each of these fields of an editor shows.
QVariantMap shownFields(EditMedium* editor, const QStringList& classNames)
{
    QVariantMap shown;
    for (const QString& name : classNames) {
        MediumEditWidget* widget = field(editor, qPrintable(name));
        if (auto* number = widget ? widget->findChild<QSpinBox*>() : nullptr)
            shown.insert(name, number->value());
        else if (auto* date = widget ? widget->findChild<QDateEdit*>() : nullptr)
            shown.insert(name, date->date());
        else if (auto* choice = widget ? widget->findChild<QComboBox*>() : nullptr)
            shown.insert(name, choice->currentText());
        else if (auto* flag = widget ? widget->findChild<QCheckBox*>() : nullptr)
            shown.insert(name, flag->isChecked());
        else if (auto* text = widget ? widget->findChild<QLineEdit*>() : nullptr)
            shown.insert(name, text->text());
    }
    return shown;
}

// Types value into the field as a user would; false when it has no such input.
bool typeInto(MediumEditWidget* widget, const QVariant& value)
{
    if (auto* number = widget ? widget->findChild<QSpinBox*>() : nullptr)
        number->setValue(value.toInt());
    else if (auto* date = widget ? widget->findChild<QDateEdit*>() : nullptr)
        date->setDate(value.toDate());
    else if (auto* choice = widget ? widget->findChild<QComboBox*>() : nullptr)
        choice->setCurrentIndex(choice->findText(value.toString()));
    else if (auto* flag = widget ? widget->findChild<QCheckBox*>() : nullptr)
        flag->setChecked(value.toBool());
    else if (auto* text = widget ? widget->findChild<QLineEdit*>() : nullptr)
        text->setText(value.toString());
    else
        return false;
    return true;
}

// Everything of a medium an editor can change, child media included.
QStringList fingerprint(Medium* medium)
{
    QStringList values;
    for (const QString& key : medium->supportedAttributes())
        values << key + QLatin1Char('=') + medium->value(key, Qt::DisplayRole).toString();
    // A listed medium gives the core's attributes only; its plug-in's own
    // fields are its properties.
    const QMetaObject* kind = medium->metaObject();
    for (int i = Medium::staticMetaObject.propertyCount(); i < kind->propertyCount(); ++i) {
        const QMetaProperty own = kind->property(i);
        values << QString::fromLatin1(own.name()) + QLatin1Char('=') + own.read(medium).toString();
    }
    values << QStringLiteral("persons=") + medium->materialPersonsCombined()
           << QStringLiteral("mins=") + medium->minsCombined()
           << QStringLiteral("keywords=") + medium->keywordList().join(QLatin1Char(','))
           << QStringLiteral("files=%1").arg(medium->files().size())
           << QStringLiteral("image=%1").arg(medium->image().isNull() ? 0 : medium->image().width())
           << QStringLiteral("owner=%1 %2 %3 %4")
                  .arg(medium->user()).arg(medium->evaluation()).arg(medium->wish()).arg(medium->boughtPrice());
    if (MediaModel* children = medium->childs()) {
        for (int row = 0; row < children->rowCount(); ++row) {
            Medium* child = children->mediumFromIndex(children->index(row, 0));
            values << QStringLiteral("child %1%2: ").arg(row).arg(child->markForRemovel() ? " removed" : "")
                          + fingerprint(child).join(QLatin1Char('|'));
        }
    }
    return values;
}

}

class TestMixedMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void searchGivesPluginMedia();
    void compatibleValues_data();
    void compatibleValues();
    void editorsOfThePlugins();
    void editorsFitSmallScreens_data();
    void editorsFitSmallScreens();
    void bibtexOfEveryKind();
    void discardRestoresEveryKind_data();
    void discardRestoresEveryKind();
    void newMediumWithoutDevice_data();
    void newMediumWithoutDevice();
    void incompleteMediumStaysInItsEditor_data();
    void incompleteMediumStaysInItsEditor();

private:
    MediaPlugin* plugin(const QString& type) const { return fixture.plugin(type); }
    Medium* newMedium(const QString& type, const QString& title) const;
    Medium* found(const QString& title) const;
    // What a medium found answers for key outside a mixed list.
    QString ownValue(const QString& title, const QString& key) const;

    SorvTest::PluginsFixture fixture;
    SorvTest::TestDatabase* db = nullptr;
    VQueryThread* thread = nullptr;
    std::unique_ptr<MediaModel> model;
};

Medium* TestMixedMedia::newMedium(const QString& type, const QString& title) const
{
    MediaPlugin* owner = plugin(type);
    Medium* medium = owner ? owner->newMedium(type, nullptr) : nullptr;
    if (!medium)
        return nullptr;
    medium->setTitle(title);
    medium->setManufacturer(1, true);
    medium->setGenre(1, true);
    return medium;
}

Medium* TestMixedMedia::found(const QString& title) const
{
    for (int row = 0; model && row < model->rowCount(); ++row) {
        Medium* medium = model->mediumFromIndex(model->index(row, 0));
        if (medium && medium->title() == title)
            return medium;
    }
    return nullptr;
}

QString TestMixedMedia::ownValue(const QString& title, const QString& key) const
{
    Medium* medium = found(title);
    std::unique_ptr<Medium> copy(medium ? medium->copyMedium() : nullptr);
    if (!copy)
        return QString();
    copy->setCompatibilityMode(false);
    return copy->value(key, 0).toString();
}

void TestMixedMedia::initTestCase()
{
    QString error;
    QVERIFY2(fixture.setUp({ "libdiscs.so", "libfilms.so", "libvolumes.so" }, QStringLiteral("mixedmedia"), error),
             qPrintable(error));
    db = fixture.db.get();
    QVERIFY(plugin(QStringLiteral("musicdevice")) && plugin(QStringLiteral("movie")) && plugin(QStringLiteral("book")));

    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                    " VALUES (7, 'Me', 'I', '%1', '')")
                         .arg(VSqlDatabase::database().userName())));
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Drama')")));
    QVERIFY(SorvTest::seedManufacturers(*db));

    std::unique_ptr<Medium> disc(newMedium(QStringLiteral("musicdevice"), QStringLiteral("Kind of Blue")));
    QVERIFY(disc);
    disc->setProperty("discs", 2u);
    disc->setValue(QStringLiteral("device"), QStringLiteral("CD"));
    disc->setValue(QStringLiteral("track"), QStringList{ "1", "1", "So What", "00:09:22" });
    QVERIFY(disc->store(true, true));
    std::unique_ptr<Medium> movie(newMedium(QStringLiteral("movie"), QStringLiteral("Metropolis")));
    QVERIFY(movie);
    movie->setProperty("publicationDate", QDate(1927, 1, 10));
    movie->setValue(QStringLiteral("device"), QStringLiteral("DVD"));
    QVERIFY(movie->store(true, true));
    std::unique_ptr<Medium> book(newMedium(QStringLiteral("book"), QStringLiteral("Ulysses")));
    QVERIFY(book);
    book->setProperty("pages", 732u);
    QVERIFY(book->store(true, true));

    thread = new VQueryThread;
    thread->start();
    QVERIFY(thread->waitForStart());
    const VSqlDatabase def = VSqlDatabase::database();
    thread->dbSetup(def.databaseName(), def.userName(), def.password(), def.hostName(), def.driverName());
    model = std::make_unique<MediaModel>(thread, nullptr);
    QVERIFY(model->load({}, {}, 0, nullptr));
    QVERIFY(QTest::qWaitFor([&] { return !model->isLoading(); }, SorvTest::hangBound(10000)));
    // After the rows, the thread reads their own columns, and the device
    // names after those: how many rounds of the thread that takes depends on
    // how the rows' signals fall into the event loop's turns, so the test
    // waits for the names themselves.
    QTRY_VERIFY_WITH_TIMEOUT(ownValue(QStringLiteral("Metropolis"), QStringLiteral("device")) == QLatin1String("DVD")
                                 && ownValue(QStringLiteral("Kind of Blue"), QStringLiteral("device")) == QLatin1String("CD"), SorvTest::hangBound(15000));
    QVERIFY(flush(thread));
}

void TestMixedMedia::cleanupTestCase()
{
    model.reset();
    if (thread) {
        thread->cancelQuery();
        thread->quit();
        thread->wait();
        delete thread;
    }
    fixture.tearDown();
}

void TestMixedMedia::searchGivesPluginMedia()
{
    std::map<QString, QString> classes;
    for (int row = 0; row < model->rowCount(); ++row) {
        Medium* medium = model->mediumFromIndex(model->index(row, 0));
        QVERIFY(medium);
        QVERIFY(medium->compatibilityMode());
        classes[medium->title()] = QString::fromLatin1(medium->metaObject()->className());
    }
    QCOMPARE(classes, (std::map<QString, QString>{ { "Kind of Blue", "CD" },
                                                   { "Metropolis", "Movie" },
                                                   { "So What", "Track" },
                                                   { "Ulysses", "Book" } }));
    // The columns are the generic ones.
    QCOMPARE(model->columnCount(), Medium().supportedAttributes().size());
}

void TestMixedMedia::compatibleValues_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("own");
    QTest::addColumn<bool>("plain");

    // The movie and the book keep answering their own keys in a mixed list.
    QTest::newRow("movie date") << "Metropolis" << "pubDate" << "1927-01-10" << false;
    QTest::newRow("movie device") << "Metropolis" << "device" << "DVD" << false;
    QTest::newRow("book pages") << "Ulysses" << "pages" << "732" << false;
    // The disc and its track answer as plain media there.
    QTest::newRow("disc count") << "Kind of Blue" << "discs" << "2" << true;
    QTest::newRow("disc device") << "Kind of Blue" << "device" << "CD" << true;
    QTest::newRow("track length") << "So What" << "length" << "00:09:22" << true;
}

void TestMixedMedia::compatibleValues()
{
    QFETCH(QString, title);
    QFETCH(QString, key);
    QFETCH(QString, own);
    QFETCH(bool, plain);
    Medium* medium = found(title);
    QVERIFY(medium);
    QVERIFY(medium->compatibilityMode());
    const QVariant value = medium->value(key, 0);
    if (plain)
        QCOMPARE(value, Medium().value(key, 0));
    else
        QCOMPARE(value.toString(), own);
    // The medium read its own value all the same; outside a mixed list it
    // answers with it.
    std::unique_ptr<Medium> copy(medium->copyMedium());
    QVERIFY(copy);
    copy->setCompatibilityMode(false);
    QCOMPARE(copy->value(key, 0).toString(), own);
}

void TestMixedMedia::editorsOfThePlugins()
{
    Medium* disc = found(QStringLiteral("Kind of Blue"));
    Medium* track = found(QStringLiteral("So What"));
    Medium* movie = found(QStringLiteral("Metropolis"));
    Medium* book = found(QStringLiteral("Ulysses"));
    QVERIFY(disc && track && movie && book);

    std::unique_ptr<EditMedium> discEditor(disc->editWidget(nullptr));
    QVERIFY(discEditor);
    QCOMPARE(discEditor->metaObject()->className(), "CDEdit");
    QVERIFY(tabLabels(discEditor.get(), "lowerTabWidget").contains(QStringLiteral("Tracks:")));
    auto* upper = discEditor->findChild<QTabWidget*>(QStringLiteral("upperTabWidget"));
    QWidget* loan = discEditor->findChild<QWidget*>(QStringLiteral("loanTab"));
    QVERIFY(upper && loan);
    const QString loanLabel = upper->tabText(upper->indexOf(loan));
    QVERIFY(!loanLabel.isEmpty());

    std::unique_ptr<EditMedium> trackEditor(track->editWidget(nullptr));
    QVERIFY(trackEditor);
    QCOMPARE(trackEditor->metaObject()->className(), "TrackEdit");
    const QStringList lower = tabLabels(trackEditor.get(), "lowerTabWidget");
    QVERIFY2(lower.contains(QStringLiteral("Tracks")) && lower.contains(QStringLiteral("Related Media")),
             qPrintable(lower.join(QLatin1Char('|'))));
    QVERIFY(!lower.contains(QStringLiteral("Tracks:")));
    QVERIFY(!tabLabels(trackEditor.get(), "upperTabWidget").contains(loanLabel));
    QVERIFY(field(trackEditor.get(), "TrackLengthEditWidget"));

    // The plug-in fields show the medium found in the mixed list.
    std::unique_ptr<EditMedium> movieEditor(movie->editWidget(nullptr));
    QVERIFY(movieEditor);
    QCOMPARE(movieEditor->metaObject()->className(), "MovieEdit");
    QVERIFY(field(movieEditor.get(), "MediumPubDateEditWidget"));
    MediumEditWidget* device = field(movieEditor.get(), "MovieDeviceEditWidget");
    QVERIFY(device);
    movieEditor->setEditMode(movie, true);
    QCOMPARE(device->findChild<QComboBox*>(QStringLiteral("deviceEdit"))->currentText(), QStringLiteral("DVD"));

    std::unique_ptr<EditMedium> bookEditor(book->editWidget(nullptr));
    QVERIFY(bookEditor);
    QCOMPARE(bookEditor->metaObject()->className(), "BookEdit");
    for (const char* name : { "BookEditionEditWidget", "BookPubPlaceEditWidget", "MediumPubDateEditWidget" })
        QVERIFY2(field(bookEditor.get(), name), name);
    MediumEditWidget* pages = field(bookEditor.get(), "BookPageEditWidget");
    QVERIFY(pages);
    bookEditor->setEditMode(book, true);
    QCOMPARE(pages->findChild<QSpinBox*>()->value(), 732);
}

void TestMixedMedia::editorsFitSmallScreens_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("generic") << "";
    QTest::newRow("disc") << "Kind of Blue";
    QTest::newRow("track") << "So What";
    QTest::newRow("movie") << "Metropolis";
    QTest::newRow("book") << "Ulysses";
}

// Every plug-in's editor fits a 1280 x 800 screen with a title bar, and
// shown on a smaller screen it keeps Ok and Cancel on it.
void TestMixedMedia::editorsFitSmallScreens()
{
    QFETCH(QString, title);
    Medium plain;
    Medium* medium = title.isEmpty() ? &plain : found(title);
    QVERIFY(medium);
    std::unique_ptr<EditMedium> editor(medium->editWidget(nullptr));
    QVERIFY(editor);
    editor->setEditMode(medium, true);
    const QSize smallest = editor->minimumSizeHint();
    QVERIFY2(smallest.width() <= 1280 && smallest.height() <= 800 - 48,
             qPrintable(QStringLiteral("%1 x %2").arg(smallest.width()).arg(smallest.height())));

    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    const QRect screen = editor->screen()->availableGeometry();
    QVERIFY2(screen.height() < 874, "the test screen is no smaller than the form");
    for (const char* name : { "okButton", "cancelButton" }) {
        auto* button = editor->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(button && button->isVisible());
        const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(screen.contains(shown),
                 qPrintable(QStringLiteral("%1 at %2,%3 outside %4 x %5")
                                .arg(QLatin1String(name)).arg(shown.x()).arg(shown.y())
                                .arg(screen.width()).arg(screen.height())));
    }
}

void TestMixedMedia::bibtexOfEveryKind()
{
    struct Made
    {
        QString type;
        QString title;
        QStringList persons; // name, given name, ...
        QDate date;
        QString entryType;
        QString key;
    };
    const QList<Made> list = {
        { "book", "Good Omens", { "Pratchett", "Terry", "Gaiman", "Neil" }, QDate(1990, 5, 1), "book", "TER1990" },
        { "book", "Small Gods", { "Pratchett", "Terry" }, QDate(1992, 1, 1), "book", "TER1992" },
        // One author, one year: the same key as the first book.
        { "book", "Mort", { "Pratchett", "Terry" }, QDate(1990, 11, 1), "book", "TER1990a" },
        { "book", "Anonymous", {}, QDate(), "book", "medium" },
        { "musicdevice", "Rock & Roll 100% {live} \\ \"Best\" }", { "Davis", "Miles" }, QDate(), "misc", "MIL" },
        { "musicdevice", "Sampler", {}, QDate(), "misc", "mediuma" },
        { "movie", "Metropolis", {}, QDate(1927, 1, 10), "misc", "mediumb" },
        { "movie", "M", { "Lang", "Fritz" }, QDate(), "misc", "FRI" },
    };
    MediaModel exported(static_cast<VQueryThread*>(nullptr));
    for (const Made& made : list) {
        Medium* medium = newMedium(made.type, made.title);
        QVERIFY(medium);
        for (int i = 0; i + 1 < made.persons.size(); i += 2)
            medium->setMaterialPerson(made.persons.at(i), made.persons.at(i + 1), QStringLiteral("Author"));
        if (made.date.isValid())
            QVERIFY(medium->setProperty("publicationDate", made.date));
        exported.addMedium(medium);
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("every kind.bib"));
    MediumExport exporter;
    QSignalSpy errors(&exporter, &VObject::error);
    QVERIFY(exporter.exportMedium(&exported, QList<QModelIndex>(), Medium::Table, file, QString()));
    QVERIFY(errors.isEmpty());

    QString readerError;
    const QList<SorvTest::BibtexEntry> entries = SorvTest::readBibtex(file, &readerError);
    QVERIFY2(readerError.isEmpty(), qPrintable(readerError));
    QCOMPARE(entries.size(), list.size());
    for (int i = 0; i < list.size(); ++i) {
        const SorvTest::BibtexEntry& entry = entries.at(i);
        QCOMPARE(entry.type, list.at(i).entryType);
        QCOMPARE(entry.key, list.at(i).key);
        QVERIFY2(entry.problems.isEmpty(), qPrintable(entry.problems.values().join(QLatin1Char('|'))));
        QCOMPARE(entry.text.value(QStringLiteral("title")), list.at(i).title);
    }
    QCOMPARE(entries.at(0).text.value(QStringLiteral("author")), QStringLiteral("Terry Pratchett and Neil Gaiman"));
    QCOMPARE(entries.at(0).text.value(QStringLiteral("publisher")), QStringLiteral("Acme"));
    QCOMPARE(entries.at(0).text.value(QStringLiteral("year")), QStringLiteral("1990"));
}

void TestMixedMedia::newMediumWithoutDevice_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("group"); // of the plug-in's tables
    QTest::addColumn<QString>("own");   // the plug-in's own table of the medium
    QTest::addColumn<QString>("device"); // chosen after the message

    QTest::newRow("disc") << "musicdevice" << "cds" << "cds_cds" << "LP";
    QTest::newRow("movie") << "movie" << "movies" << "movies_movies" << "File";
}

// A new disc or movie made with New and no device chosen: Ok says that the
// device is missing, as a picker says it, and the one editor stays open with
// nothing stored; once a device is chosen there, Ok stores the medium once.
void TestMixedMedia::newMediumWithoutDevice()
{
    QFETCH(QString, type);
    QFETCH(QString, group);
    QFETCH(QString, own);
    QFETCH(QString, device);

    const QString title = QStringLiteral("Without a device (%1)").arg(type);
    auto stored = [&] {
        return db->column(QStringLiteral("SELECT CONCAT(m.title, '|', IFNULL(d.name, '-')) FROM sorvanite_materials m "
                                         "LEFT JOIN %1 o ON o.materialsId=m.id LEFT JOIN %2_devices d ON "
                                         "d.id=o.devicesId WHERE m.title='%3'")
                              .arg(own, group, title));
    };
    auto editorsOpen = [] {
        int open = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            open += qobject_cast<EditMedium*>(window) && window->isVisible() ? 1 : 0;
        return open;
    };

    std::unique_ptr<MediaModel> list(plugin(type)->newModel(type, nullptr));
    QVERIFY(list);
    list->setParent(nullptr);
    Medium* medium = newMedium(type, title);
    QVERIFY(medium);
    // The list owns the medium once Ok has put it there.
    auto dropUnlisted = qScopeGuard([&] {
        if (!list->indexFromMedium(medium).isValid())
            delete medium;
    });
    VWidget opener;
    QSignalSpy told(&opener, &VWidget::error);
    std::unique_ptr<EditMedium> editor(medium->editWidget(&opener));
    QVERIFY(editor);
    VObject::connectByPass(&opener, editor.get());
    VObject::connectByPass(&opener, medium);
    editor->setNewMode(list.get(), medium, true);
    editor->show();
    QCOMPARE(editorsOpen(), 1);

    // Any dialog is a second editor asking for the device: counted, then
    // turned away.
    SorvTest::DialogAnswerer answerer;
    int mostEditors = 1;
    answerer.answerWith([&](QWidget* dialog) {
        mostEditors = qMax(mostEditors, editorsOpen());
        if (auto* asked = qobject_cast<QDialog*>(dialog))
            asked->reject();
    });
    answerer.setRejectUnexpected(true);
    auto dialogsMet = [&] {
        QStringList met;
        for (const SorvTest::DialogAnswerer::Record& record : answerer.answered())
            met << record.className + QStringLiteral(": ") + record.title;
        return met;
    };
    auto* ok = editor->findChild<QPushButton*>(QStringLiteral("okButton"));
    QVERIFY(ok);
    QTest::mouseClick(ok, Qt::LeftButton);

    QCOMPARE(dialogsMet(), QStringList());
    QCOMPARE(mostEditors, 1);
    QCOMPARE(SorvTest::signalTexts(told), QStringList { "Please select a device or press Cancel to abort" });
    QVERIFY(editor->isVisible());
    QCOMPARE(editorsOpen(), 1);
    QCOMPARE(stored(), QStringList());

    auto* devices = editor->findChild<QComboBox*>(QStringLiteral("deviceEdit"));
    QVERIFY(devices);
    devices->setCurrentIndex(devices->findText(device));
    QCOMPARE(devices->currentText(), device);
    QTest::mouseClick(ok, Qt::LeftButton);

    QCOMPARE(dialogsMet(), QStringList());
    QCOMPARE(SorvTest::signalTexts(told).size(), 1);
    QVERIFY(!editor->isVisible());
    QCOMPARE(editor->result(), int(QDialog::Accepted));
    QCOMPARE(stored(), QStringList { title + QLatin1Char('|') + device });
}

void TestMixedMedia::incompleteMediumStaysInItsEditor_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("title"); // of the book as completed
    // The kinds of dialog met on Ok, each cancelled. The store asks again
    // after the re-reading of the medium, so a picker may come twice.
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("told");

    QTest::newRow("title emptied") << "title" << "Untitled" << QStringList()
                                   << "Could not store medium! It has no title.";
    // The store asks for the publisher with its picker; cancelled, the
    // editor says what is missing.
    QTest::newRow("publisher picker cancelled")
        << "publisher" << "Unpublished" << QStringList { "EditManufacturers" }
        << "Could not store \"Unpublished\": the field \"Publisher\" holds no entry of the catalogue. Nothing of this "
           "save was stored; choose one and save again, or press Cancel.";
    // A currency the catalogue does not hold: the editor shows none.
    QTest::newRow("currency not in the catalogue")
        << "currency" << "Priceless" << QStringList()
        << "Could not store \"Priceless\": the field \"Currency\" holds no entry of the catalogue. Nothing of this "
           "save was stored; choose one and save again, or press Cancel.";
}

// A new book whose Ok finds it incomplete: no second editor of the same
// book opens on top of the one the user works in (the store would open one
// to complete it); the editor says what is missing and stays open with the
// input, nothing stored; completed there, its Ok stores the book once.
void TestMixedMedia::incompleteMediumStaysInItsEditor()
{
    QFETCH(QString, missing);
    QFETCH(QString, title);
    QFETCH(QStringList, asked);
    QFETCH(QString, told);

    // The manufacturer server's exchange was declined before: the picker
    // asks nothing of its own.
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);
    const QString stored = QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title='%1'").arg(title);
    const int before = db->scalar(stored).toInt();
    auto editorsOpen = [] {
        int open = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            open += qobject_cast<EditMedium*>(window) && window->isVisible() ? 1 : 0;
        return open;
    };

    std::unique_ptr<MediaModel> list(plugin(QStringLiteral("book"))->newModel(QStringLiteral("book"), nullptr));
    QVERIFY(list);
    list->setParent(nullptr);
    Medium* book = newMedium(QStringLiteral("book"), title);
    QVERIFY(book);
    if (missing == QLatin1String("publisher"))
        book->setManufacturer(0u, true);
    if (missing == QLatin1String("currency"))
        book->setListPriceCurrency(999u);
    auto dropUnlisted = qScopeGuard([&] {
        if (!list->indexFromMedium(book).isValid())
            delete book;
    });
    VWidget opener;
    QSignalSpy messages(&opener, &VWidget::error);
    std::unique_ptr<EditMedium> editor(book->editWidget(&opener));
    QVERIFY(editor);
    VObject::connectByPass(&opener, editor.get());
    VObject::connectByPass(&opener, book);
    editor->setNewMode(list.get(), book, true);
    editor->show();
    auto* titleEdit = editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    auto* ok = editor->findChild<QPushButton*>(QStringLiteral("okButton"));
    QVERIFY(titleEdit && ok);
    if (missing == QLatin1String("title"))
        titleEdit->clear();

    // Every dialog is counted with the editors open beside it, then turned
    // away.
    SorvTest::DialogAnswerer answerer;
    int mostEditors = 1;
    answerer.answerWith([&](QWidget* dialog) {
        mostEditors = qMax(mostEditors, editorsOpen());
        if (auto* shown = qobject_cast<QDialog*>(dialog))
            shown->reject();
    });
    answerer.setRejectUnexpected(true);
    auto dialogsMet = [&] {
        QStringList met;
        for (const SorvTest::DialogAnswerer::Record& record : answerer.answered()) {
            if (!met.contains(record.className))
                met << record.className;
        }
        return met;
    };
    QTest::mouseClick(ok, Qt::LeftButton);

    QCOMPARE(dialogsMet(), asked);
    QCOMPARE(mostEditors, 1);
    QCOMPARE(editorsOpen(), 1);
    QCOMPARE(SorvTest::signalTexts(messages), QStringList { told });
    QVERIFY(editor->isVisible());
    QCOMPARE(titleEdit->text(), missing == QLatin1String("title") ? QString() : title);
    QCOMPARE(db->scalar(stored).toInt(), before);

    // Completed in the same editor.
    answerer.clear();
    if (missing == QLatin1String("title")) {
        titleEdit->setText(title);
    } else if (missing == QLatin1String("currency")) {
        auto* listPrice = editor->findChild<QWidget*>(QStringLiteral("listPriceWidget"));
        auto* currency = listPrice ? listPrice->findChild<QLineEdit*>(QStringLiteral("currencyEdit")) : nullptr;
        QVERIFY(currency);
        currency->setText(QStringLiteral("EUR"));
    } else {
        auto* publisher = editor->findChild<QLineEdit*>(QStringLiteral("manufacturerEdit"));
        QVERIFY(publisher);
        publisher->setText(QStringLiteral("Acme"));
    }
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(dialogsMet(), QStringList());
    QCOMPARE(SorvTest::signalTexts(messages).size(), 1);
    QVERIFY(!editor->isVisible());
    QCOMPARE(editor->result(), int(QDialog::Accepted));
    QCOMPARE(db->scalar(stored).toInt(), before + 1);
    QCOMPARE(db->scalar(QStringLiteral("SELECT manufacturersId FROM sorvanite_materials WHERE id=%1").arg(book->id()))
                 .toUInt(),
             1u);
}

QTEST_MAIN(TestMixedMedia)
void TestMixedMedia::discardRestoresEveryKind_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    // Each field of the plug-in's own row in its editor, and what is typed.
    QTest::addColumn<QVariantMap>("typed");

    QTest::newRow("book") << "book" << "Ulysses"
                          << QVariantMap{ { "BookPageEditWidget", 999 },
                                          { "BookEditionEditWidget", 3 },
                                          { "BookPubPlaceEditWidget", QStringLiteral("Paris") },
                                          { "MediumPubDateEditWidget", QDate(1922, 2, 2) } };
    QTest::newRow("disc with tracks") << "musicdevice" << "Kind of Blue"
                                      << QVariantMap{ { "CDDiscsEditWidget", 5 },
                                                      { "MediumPubDateEditWidget", QDate(1959, 8, 17) },
                                                      { "CDDeviceEditWidget", QStringLiteral("LP") },
                                                      { "CDIsLPEditWidget", true } };
    QTest::newRow("movie") << "movie" << "Metropolis"
                           << QVariantMap{ { "MediumPubDateEditWidget", QDate(2001, 2, 3) },
                                           { "MovieDeviceEditWidget", QStringLiteral("File") } };
}

// Edits of every kind go into the medium that a result table lists: lists at
// once, fields with a save, here one the catalogue refuses. Discard then
// leaves the medium as it was loaded, every field of the plug-in's own row
// included, before its reading again of the catalogue answers: the table
// paints it so, and the next editor shows it so.
void TestMixedMedia::discardRestoresEveryKind()
{
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(QVariantMap, typed);

    QVERIFY(db->exec(QStringLiteral("INSERT IGNORE INTO sorvanite_mintypes (name) SELECT 'EAN' FROM DUAL "
                                    "WHERE NOT EXISTS (SELECT 1 FROM sorvanite_mintypes WHERE name='EAN')")));
    const unsigned ean = db->scalar(QStringLiteral("SELECT MIN(id) FROM sorvanite_mintypes WHERE name='EAN'")).toUInt();
    const unsigned id =
        db->scalar(QStringLiteral("SELECT id FROM sorvanite_materials WHERE title='%1'").arg(title)).toUInt();
    QVERIFY(ean != 0 && id != 0);
    // Listed with a thread, as a search lists it: the medium's reload after the
    // refusal is queued there, and what Discard puts back shows before it.
    MediaModel table(thread);
    Medium* medium = plugin(type)->newMedium(type, nullptr);
    QVERIFY(medium);
    QVERIFY(medium->load(id, 7));
    table.addMedium(medium);
    const QStringList loaded = fingerprint(medium);
    if (type == QLatin1String("musicdevice"))
        QVERIFY2(loaded.join(QLatin1Char('\n')).contains(QStringLiteral("So What")), qPrintable(loaded.join('\n')));
    SorvTest::PaintedCells painted(&table);
    const int titleColumn = painted.column(QStringLiteral("Title"));
    QCOMPARE(painted.painted(0, titleColumn), title);

    std::unique_ptr<EditMedium> editor(medium->editWidget(nullptr));
    QVERIFY(editor);
    editor->setEditMode(medium, true);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    const QVariantMap shownAsLoaded = shownFields(editor.get(), typed.keys());
    QCOMPARE(shownAsLoaded.keys(), typed.keys());
    editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"))->setText(QStringLiteral("Changed"));
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        QVERIFY2(typeInto(field(editor.get(), qPrintable(it.key())), it.value()), qPrintable(it.key()));
    QCOMPARE(shownFields(editor.get(), typed.keys()), typed);
    medium->mins()->addMIN(QStringLiteral("9783161484100"), ean);
    medium->setMaterialPerson(QStringLiteral("Joyce"), QStringLiteral("James"), 1u);
    medium->addKeyword(QStringLiteral("draft"));
    if (MediaModel* tracks = medium->childs()) {
        Medium* track = tracks->mediumFromIndex(tracks->index(0, 0));
        QVERIFY(track);
        track->setTitle(QStringLiteral("Changed track"));
        QVERIFY(track->setValue(QStringLiteral("nr"), 9));
        QVERIFY(track->setValue(QStringLiteral("length"), QTime(0, 1, 2)));
        Medium* added = tracks->addEmptyMedium();
        QVERIFY(added);
        added->setTitle(QStringLiteral("Blue in Green"));
    }

    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    QVERIFY(db->exec(QStringLiteral("RENAME TABLE sorvanite_materials TO gone_materials")));
    auto tableBack = qScopeGuard([this] { db->exec(QStringLiteral("RENAME TABLE gone_materials TO sorvanite_materials")); });
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    tableBack.dismiss();
    QVERIFY(db->exec(QStringLiteral("RENAME TABLE gone_materials TO sorvanite_materials")));
    QVERIFY(editor->isVisible());
    QVERIFY(fingerprint(medium) != loaded);

    answerer.answer(QMessageBox::Discard);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    QVERIFY(!editor->isVisible());
    bool discarded = false;
    for (const SorvTest::DialogAnswerer::Record& record : answerer.answered())
        discarded = discarded || record.pressed == QLatin1String("Discard");
    QVERIFY(discarded);

    QCOMPARE(fingerprint(medium), loaded);
    // The catalogue's row, read again, says the same.
    QVERIFY(flush(thread));
    QCOMPARE(fingerprint(medium), loaded);
    QTRY_COMPARE(painted.painted(0, titleColumn), title);
    QCOMPARE(painted.staleCells(), QStringList());
    editor.reset(medium->editWidget(nullptr));
    editor->setEditMode(medium, true);
    QCOMPARE(shownFields(editor.get(), typed.keys()), shownAsLoaded);
}

#include "tst_mixedmedia.moc"
