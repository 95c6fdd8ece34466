// The movie editor: its extra fields on the metadata page, the device field
// against the device catalogue, and a save through the whole editor.

#include "moviefixture.h"

#include <editmedium.h>
#include <mediumeditwidget.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>

namespace {

MediumEditWidget* deviceField(EditMedium* editor)
{
    for (MediumEditWidget* widget : editor->editWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "MovieDeviceEditWidget") == 0)
            return widget;
    }
    return nullptr;
}

QComboBox* deviceCombo(QWidget* field)
{
    return field ? field->findChild<QComboBox*>(QStringLiteral("deviceEdit")) : nullptr;
}

}

class TestMovieEdit : public QObject
{
    Q_OBJECT

private:
    MovieTest::Fixture fixture;

private slots:
    void initTestCase() { fixture.setUp(QStringLiteral("movieedit")); }
    void init() { fixture.reset(); }
    void cleanupTestCase() { fixture.tearDown(); }

    void fieldsAtEndOfMetadataPage();
    void showsMovieDevice_data();
    void showsMovieDevice();
    void untouchedFieldKeepsDevice();
    void notAMovie();
    void saveStoresDateAndDevice();
};

void TestMovieEdit::fieldsAtEndOfMetadataPage()
{
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Form"), 1));
    std::unique_ptr<EditMedium> editor(movie->editWidget(nullptr));
    QVERIFY(editor);
    QCOMPARE(editor->metaObject()->className(), "MovieEdit");

    const QList<MediumEditWidget*> widgets = editor->editWidgets();
    QVERIFY(widgets.size() >= 2);
    MediumEditWidget* date = widgets.at(widgets.size() - 2);
    MediumEditWidget* device = widgets.last();
    QCOMPARE(date->metaObject()->className(), "MediumPubDateEditWidget");
    QCOMPARE(device->metaObject()->className(), "MovieDeviceEditWidget");
    auto* layout = editor->findChild<QLayout*>(QStringLiteral("metaDataLayout"));
    QVERIFY(layout);
    const int datePosition = layout->indexOf(date);
    QVERIFY(datePosition >= 0);
    QCOMPARE(layout->indexOf(device), datePosition + 1);
    for (int i = datePosition + 2; i < layout->count(); ++i)
        QVERIFY(layout->itemAt(i)->spacerItem());

    QWidget* manufacturer = editor->findChild<QWidget*>(QStringLiteral("manufacturerWidget"));
    QVERIFY(manufacturer);
    QStringList labels;
    for (QLabel* label : manufacturer->findChildren<QLabel*>())
        labels << label->text();
    QVERIFY2(labels.join(QLatin1Char('|')).contains(QLatin1String("Studio")), qPrintable(labels.join('|')));
    QCOMPARE(device->findChild<QLabel*>(QStringLiteral("deviceLabel"))->text(), QStringLiteral("Device:"));
    QVERIFY(device->findChild<QPushButton*>(QStringLiteral("deviceSearchButton")));
}

void TestMovieEdit::showsMovieDevice_data()
{
    QTest::addColumn<QVariant>("device");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("shown");
    // The catalogue is listed by name: "DVD", "File".
    QTest::newRow("first") << QVariant(1) << 0 << "DVD";
    QTest::newRow("second") << QVariant(2) << 1 << "File";
    // Exact, case-sensitive: "file" is not in the list.
    QTest::newRow("other case") << QVariant("file") << -1 << "";
    QTest::newRow("not listed") << QVariant("Tape") << -1 << "";
}

void TestMovieEdit::showsMovieDevice()
{
    QFETCH(QVariant, device);
    QFETCH(int, index);
    QFETCH(QString, shown);
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Shown"), device));
    // The list must outlive the connection that read it.
    VSqlDatabase::database().close();
    std::unique_ptr<EditMedium> editor(movie->editWidget(nullptr));
    MediumEditWidget* field = deviceField(editor.get());
    QVERIFY(field);
    QComboBox* combo = deviceCombo(field);
    QCOMPARE(combo->count(), 2);
    field->setMedium(movie.get());
    QVERIFY(field->isEnabled());
    QVERIFY(!field->modified());
    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(combo->currentText(), shown);
}

void TestMovieEdit::untouchedFieldKeepsDevice()
{
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Kept"), QStringLiteral("Tape")));
    std::unique_ptr<EditMedium> editor(movie->editWidget(nullptr));
    MediumEditWidget* field = deviceField(editor.get());
    field->setMedium(movie.get());
    QVERIFY(field->store(true));
    QCOMPARE(movie->value(QStringLiteral("device"), 0).toString(), QStringLiteral("Tape"));

    // A choice marks the field, and storing it sets the device by its name.
    deviceCombo(field)->setCurrentIndex(1);
    QVERIFY(field->modified());
    QVERIFY(field->store(true));
    QVERIFY(!field->modified());
    QCOMPARE(movie->value(QStringLiteral("device"), 0).toString(), QStringLiteral("File"));
}

void TestMovieEdit::notAMovie()
{
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Owner of the editor"), 1));
    std::unique_ptr<EditMedium> editor(movie->editWidget(nullptr));
    MediumEditWidget* field = deviceField(editor.get());
    Medium plain;
    field->setMedium(&plain);
    QVERIFY(!field->isEnabled());
    QSignalSpy errors(field, SIGNAL(error(QString)));
    QVERIFY(!field->store(true));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Could not store the device changes. (No medium)"));
}

void TestMovieEdit::saveStoresDateAndDevice()
{
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Saved"), 1));
    QVERIFY(movie->store(true, true));
    std::unique_ptr<EditMedium> editor(movie->editWidget(nullptr));
    editor->setEditMode(movie.get(), true);
    editor->findChild<QDateEdit*>()->setDate(QDate(2004, 5, 1));
    deviceCombo(deviceField(editor.get()))->setCurrentIndex(1);
    editor->save();
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT CONCAT(publicationDate, '|', devicesId) FROM movies_movies "
                                               "WHERE materialsId=%1").arg(movie->id())).toString(),
             QStringLiteral("2004-05-01|2"));
    QCOMPARE(fixture.count(QStringLiteral("SELECT COUNT(*) FROM movies_movies")), 1);
}

QTEST_MAIN(TestMovieEdit)
#include "tst_movieedit.moc"
