/*
 * Checks the delegate that shows a foreign key as the name it stands for and edits it through a
 * combo box. The tests fill a small roles table first and then build the delegate, because it
 * reads the table when it is constructed and again in reloadForeignKeys(). They cover the text
 * shown for ids of several types, the order and ids of the editor's entries, the way from the
 * model to the editor and back, and the open or closed state of the database connection.
 */
#include "testdatabase.h"
#include "vdelegateforeignkey.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QTest>

namespace {

// Answers the edit role with nothing, as models do that keep the id in the
// display role only.
class DisplayOnlyModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    // QStandardItemModel keeps one value for the display and edit roles and would answer both with
    // it. The override hides it from the edit role, so the delegate has to turn to the display
    // role.
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::EditRole ? QVariant() : QStandardItemModel::data(index, role);
    }
};

}

class TestVDelegateForeignKey : public QObject
{
    Q_OBJECT
private slots:
    void displayText_data();
    void displayText();
    void editorOffersNamesWithIds();
    void editorRoundTrip_data();
    void editorRoundTrip();
    void reloadPicksUpNewRows();
    void leavesConnectionAsFound_data();
    void leavesConnectionAsFound();

private:
    bool fillRoles(SorvTest::TestDatabase& db);
};

// The ids become Author 1, Actor 2 and Composer 3, while by name the order is Actor, Author,
// Composer. The second statement is not run if the first one fails.
bool TestVDelegateForeignKey::fillRoles(SorvTest::TestDatabase& db)
{
    // Inserted out of name order, so that ids and names sort differently.
    return db.exec(QStringLiteral("CREATE TABLE `roles` (`id` INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                                  " `name` VARCHAR(50) NOT NULL)"))
        && db.exec(QStringLiteral("INSERT INTO `roles` (`name`) VALUES ('Author'), ('Actor'), ('Composer')"));
}

void TestVDelegateForeignKey::displayText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("uint id") << QVariant(1u) << "Author";
    QTest::newRow("int id") << QVariant(2) << "Actor";
    // Text that holds a number counts as an id, while the "Director" row below shows that other
    // text is displayed as it is.
    QTest::newRow("id as text") << QVariant(QStringLiteral("3")) << "Composer";
    // Zero and unknown ids show nothing, so a bare number does not appear in place of a name.
    QTest::newRow("zero") << QVariant(0u) << QString();
    QTest::newRow("unknown id") << QVariant(99u) << QString();
    QTest::newRow("name not yet stored") << QVariant(QStringLiteral("Director")) << "Director";
    QTest::newRow("empty text") << QVariant(QString()) << QString();
    QTest::newRow("invalid") << QVariant() << QString();
}

void TestVDelegateForeignKey::displayText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, shown);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(fillRoles(db));

    VDelegateForeignKey delegate(QStringLiteral("roles"), QStringLiteral("id"), QStringLiteral("name"));
    QCOMPARE(delegate.displayText(value, QLocale::c()), shown);
}

void TestVDelegateForeignKey::editorOffersNamesWithIds()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(fillRoles(db));

    VDelegateForeignKey delegate(QStringLiteral("roles"), QStringLiteral("id"), QStringLiteral("name"));
    const QMap<uint, QString> expected{ { 1u, QStringLiteral("Author") }, { 2u, QStringLiteral("Actor") },
                                        { 3u, QStringLiteral("Composer") } };
    // The map is ordered by id, unlike the combo box, which is checked for name order further
    // down.
    QCOMPARE(delegate.keys(), expected);

    // Declared before the editor, so the editor is destroyed first and takes itself off its
    // parent, which would otherwise delete it a second time.
    QWidget parent;
    QStandardItemModel model(1, 1);
    QScopedPointer<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
    QComboBox* combo = qobject_cast<QComboBox*>(editor.data());
    QVERIFY(combo);
    QCOMPARE(combo->parentWidget(), &parent);

    QStringList names;
    QList<QVariant> ids;
    for (int i = 0; i < combo->count(); ++i) {
        names << combo->itemText(i);
        ids << combo->itemData(i);
    }
    QCOMPARE(names, (QStringList{ "Actor", "Author", "Composer" }));
    // The ids follow the names: Actor 2, Author 1, Composer 3. A list that sorted the names
    // without their ids would fail here.
    QCOMPARE(ids, (QList<QVariant>{ QVariant(2u), QVariant(1u), QVariant(3u) }));
}

void TestVDelegateForeignKey::editorRoundTrip_data()
{
    QTest::addColumn<bool>("displayOnly");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("selected");

    QTest::newRow("id in the edit role") << false << QVariant(3u) << "Composer";
    QTest::newRow("id in the display role only") << true << QVariant(3u) << "Composer";
    // The stored name differs in case from the one in the table, so the match must ignore case.
    QTest::newRow("name not yet resolved") << true << QVariant(QStringLiteral("author")) << "Author";
    // Id 0 must leave the box without a selection and not fall back to its first entry.
    QTest::newRow("no role yet") << false << QVariant(0u) << QString();
}

void TestVDelegateForeignKey::editorRoundTrip()
{
    QFETCH(bool, displayOnly);
    QFETCH(QVariant, stored);
    QFETCH(QString, selected);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(fillRoles(db));

    VDelegateForeignKey delegate(QStringLiteral("roles"), QStringLiteral("id"), QStringLiteral("name"));
    QScopedPointer<QStandardItemModel> model(displayOnly ? new DisplayOnlyModel(1, 1) : new QStandardItemModel(1, 1));
    const QModelIndex index = model->index(0, 0);
    model->setData(index, stored, Qt::DisplayRole);

    QWidget parent;
    QScopedPointer<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), index));
    QComboBox* combo = qobject_cast<QComboBox*>(editor.data());
    QVERIFY(combo);
    // Set up before setEditorData(), so that a commit caused by filling in the editor would be
    // counted.
    QSignalSpy commits(&delegate, &QAbstractItemDelegate::commitData);

    // Opening the editor must not write anything back.
    delegate.setEditorData(combo, index);
    QCOMPARE(commits.count(), 0);
    QCOMPARE(combo->currentText(), selected);

    // The user's choice commits, and the model receives the id as unsigned.
    combo->setCurrentIndex(combo->findText(QStringLiteral("Actor")));
    QCOMPARE(commits.count(), 1);
    // Called by hand, since no view is attached that would answer commitData.
    delegate.setModelData(combo, model.data(), index);
    // The call names the base class to get past DisplayOnlyModel, which would answer the edit role
    // with nothing.
    const QVariant written = model->QStandardItemModel::data(index, Qt::EditRole);
    QCOMPARE(written.userType(), int(QMetaType::UInt));
    QCOMPARE(written.toUInt(), 2u);
}

void TestVDelegateForeignKey::reloadPicksUpNewRows()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(fillRoles(db));

    VDelegateForeignKey delegate(QStringLiteral("roles"), QStringLiteral("id"), QStringLiteral("name"));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO `roles` (`name`) VALUES ('Bard')")));
    // The row was added after the delegate had read the table, so its id 4 is still unknown and
    // shows as empty.
    QCOMPARE(delegate.displayText(QVariant(4u), QLocale::c()), QString());

    delegate.reloadForeignKeys();
    QCOMPARE(delegate.keys().size(), 4);
    QCOMPARE(delegate.displayText(QVariant(4u), QLocale::c()), QStringLiteral("Bard"));

    QWidget parent;
    QStandardItemModel model(1, 1);
    QScopedPointer<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
    QComboBox* combo = qobject_cast<QComboBox*>(editor.data());
    QVERIFY(combo);
    // By name the order is now Actor, Author, Bard, Composer, which puts the new entry at index 2.
    QCOMPARE(combo->itemText(2), QStringLiteral("Bard"));
}

void TestVDelegateForeignKey::leavesConnectionAsFound_data()
{
    QTest::addColumn<bool>("openBefore");
    QTest::newRow("closed") << false;
    QTest::newRow("open") << true;
}

void TestVDelegateForeignKey::leavesConnectionAsFound()
{
    QFETCH(bool, openBefore);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(fillRoles(db));

    // Passing false fetches the connection without opening it, since opening it here would spoil
    // the "closed" row. Handles to one connection share its state, so this one also shows what the
    // delegate does to it.
    QSqlDatabase connection = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    if (openBefore)
        QVERIFY(connection.open());
    QCOMPARE(connection.isOpen(), openBefore);

    VDelegateForeignKey delegate(QStringLiteral("roles"), QStringLiteral("id"), QStringLiteral("name"));
    QCOMPARE(delegate.keys().size(), 3);
    // Three keys prove that the table was read, so a connection that was closed before must have
    // been opened for that and closed again.
    QCOMPARE(connection.isOpen(), openBefore);

    delegate.reloadForeignKeys();
    QCOMPARE(delegate.keys().size(), 3);
    // Reloading is held to the same rule as construction.
    QCOMPARE(connection.isOpen(), openBefore);
    connection.close();
}

// The combo box is a widget, so the tests need the application object this macro creates.
QTEST_MAIN(TestVDelegateForeignKey)
#include "tst_vdelegateforeignkey.moc"
