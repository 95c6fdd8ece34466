/*
 * Tests a table delegate that shows a user id as that user's short name and edits it through a
 * combo box. The catalogue holds three users, two of whom share one short name, so a lookup by
 * text instead of by id gives a wrong result. One group of tests drives the editor, first alone
 * and then inside a shown table view, and checks when an id is written to the model. The other
 * group paints a cell into an image, or sizes a column, and measures what came out. Users are
 * looked up in the database, so init() sets it up before a test creates its delegate.
 */
#include "testdatabase.h"
#include <catalogue.h>

#include "widgets/delegateuser.h"

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// Anna and Andrew Miller share the short name "Miller, A.".
bool addUsers(const SorvTest::TestDatabase& db)
{
    // The rows go in as 7, 3, 9, so a list in id order can be told from one in insertion order.
    // The last user has a NULL given name, which has to appear as "Solo, .".
    return db.exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName) VALUES"
                                  " (7, 'Miller', 'Andrew', 'andrew'), (3, 'Miller', 'Anna', 'anna'), (9, 'Solo', NULL, '')"));
}

// One combo box entry as text plus id. Equality covers both, so two entries that read "Miller, A."
// but carry different ids do not count as equal.
struct Item
{
    QString text;
    unsigned id;
    bool operator==(const Item& other) const { return text == other.text && id == other.id; }
};

QList<Item> itemsOf(QComboBox* combo)
{
    QList<Item> items;
    // An entry without user data would yield id 0, because an invalid QVariant converts to 0, and
    // so would not match the expected ids.
    for (int i = 0; i < combo->count(); ++i)
        items.append({ combo->itemText(i), combo->itemData(i).toUInt() });
    return items;
}

// Paints one cell of a 1 x 1 model into an image.
QImage paintCell(const DelegateUser& delegate, const QVariant& value, bool selected, const QVariant& background,
                 const QVariant& foreground)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), value, Qt::DisplayRole);
    // An invalid variant stands for a model that offers no brush; the role is then left unset and
    // the colours have to come from the palette.
    if (background.isValid())
        model.setData(model.index(0, 0), background, Qt::BackgroundRole);
    if (foreground.isValid())
        model.setData(model.index(0, 0), foreground, Qt::ForegroundRole);

    // Palette and font are fixed here and not taken from the desktop, so the colours counted
    // afterwards are known.
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 160, 30);
    option.palette.setColor(QPalette::Base, Qt::white);
    option.palette.setColor(QPalette::Text, Qt::black);
    option.palette.setColor(QPalette::Highlight, QColor(0, 128, 0));
    option.palette.setColor(QPalette::HighlightedText, Qt::yellow);
    option.font.setPixelSize(14);
    if (selected)
        option.state |= QStyle::State_Selected;

    QImage image(option.rect.size(), QImage::Format_RGB32);
    // No data row uses magenta as fill or ink, so a magenta pixel left after paint() is one the
    // delegate did not cover.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    return image;
}

// Counts exact matches. A smoothed glyph edge, blended from ink and fill, falls into neither
// count, which is why painting() asks for some ink pixels and not for a fixed number.
int pixelsOf(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

}

Q_DECLARE_METATYPE(QList<Item>)

class TestDelegateUser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editorListsUsersWithIds();
    void choosingWritesThatUser_data();
    void choosingWritesThatUser();
    void emptyWithoutDatabase();
    void painting_data();
    void painting();
    void columnFitsName();

private:
    // Qt Test keeps one test object for all functions, so the database is replaced in init() and
    // released in cleanup() around each function and each data row.
    std::unique_ptr<SorvTest::TestDatabase> m_db;
};

void TestDelegateUser::init()
{
    m_db.reset(new SorvTest::TestDatabase);
    SORV_REQUIRE_CATALOGUE(*m_db);
    QVERIFY(addUsers(*m_db));
}

void TestDelegateUser::cleanup()
{
    m_db.reset();
}

void TestDelegateUser::editorListsUsersWithIds()
{
    DelegateUser delegate;
    // The false argument keeps this check from opening the connection itself. It is closed here,
    // so the list below fills only if the delegate opens it.
    QVERIFY(!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), 7u);
    QWidget parent;

    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
    QComboBox* combo = qobject_cast<QComboBox*>(editor.get());
    QVERIFY(combo);
    // Entries with equal text are expected in id order, 3 before 7, though the rows were inserted
    // the other way round.
    const QList<Item> expected { { "Miller, A.", 3 }, { "Miller, A.", 7 }, { "Solo, .", 9 } };
    QCOMPARE(itemsOf(combo), expected);

    // The stored user is found by id, not by the text it shares with another.
    delegate.setEditorData(combo, model.index(0, 0));
    // Id 7 is entry 1; a search for "Miller, A." would stop at entry 0, which is id 3.
    QCOMPARE(combo->currentIndex(), 1);

    // A value that is no id gets the ordinary editor.
    model.setData(model.index(0, 0), QStringLiteral("nobody"));
    std::unique_ptr<QWidget> plain(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
    QVERIFY(!qobject_cast<QComboBox*>(plain.get()));
}

void TestDelegateUser::choosingWritesThatUser_data()
{
    QTest::addColumn<unsigned>("stored");
    QTest::addColumn<int>("shownItem");
    QTest::addColumn<int>("chosenItem");
    QTest::addColumn<unsigned>("written");

    // Entry 0 is id 3, entry 1 is id 7 and entry 2 is id 9. Choosing entry 1 while 3 is stored
    // must write 7, although the visible text does not change.
    QTest::newRow("second of two equal names") << 3u << 0 << 1 << 7u;
    QTest::newRow("first of two equal names") << 7u << 1 << 0 << 3u;
    // An id without a user shows as no selection, index -1, so choosing an entry is a change of
    // index.
    QTest::newRow("unknown id") << 99u << -1 << 1 << 7u;
    QTest::newRow("no owner yet") << 0u << -1 << 2 << 9u;
}

void TestDelegateUser::choosingWritesThatUser()
{
    QFETCH(unsigned, stored);
    QFETCH(int, shownItem);
    QFETCH(int, chosenItem);
    QFETCH(unsigned, written);

    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), stored);
    QTableView view;
    view.setModel(&model);
    // The view is the parent because setItemDelegate() takes no ownership.
    DelegateUser* delegate = new DelegateUser(&view);
    view.setItemDelegate(delegate);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy commits(delegate, &QAbstractItemDelegate::commitData);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // Opening the editor is no choice: nothing is written, the editor stays.
    view.edit(model.index(0, 0));
    // The view deletes a closed editor later, through the event loop; the QPointer turns null
    // then, which the last check waits for.
    QPointer<QComboBox> combo = view.findChild<QComboBox*>();
    QVERIFY(combo);
    QCOMPARE(combo->currentIndex(), shownItem);
    // Runs what is queued, so a commit posted while the editor opened would be counted too.
    QCoreApplication::processEvents();
    QCOMPARE(commits.count(), 0);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(model.data(model.index(0, 0)).toUInt(), stored);
    QCOMPARE(view.indexWidget(model.index(0, 0)), combo.data());
    if (shownItem < 0) {
        // A commit without a choice, as on focus loss, keeps the stored id.
        delegate->setModelData(combo, &model, model.index(0, 0));
        QCOMPARE(model.data(model.index(0, 0)).toUInt(), stored);
    }

    // Set from code, this emits currentIndexChanged() but not activated(), and still has to lead
    // to exactly one commit.
    combo->setCurrentIndex(chosenItem);
    QCOMPARE(commits.count(), 1);
    QCOMPARE(model.data(model.index(0, 0)).toUInt(), written);
    QVERIFY(!view.indexWidget(model.index(0, 0)));
    QTRY_VERIFY(combo.isNull());
}

void TestDelegateUser::emptyWithoutDatabase()
{
    // Copies of a QSqlDatabase share one connection, so the name set on this temporary applies to
    // the default connection and its next opening fails.
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).setDatabaseName(QStringLiteral("no_such_db"));
    DelegateUser delegate;
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), 3u);
    QWidget parent;
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
    QComboBox* combo = qobject_cast<QComboBox*>(editor.get());
    QVERIFY(combo);
    // The value is still an id, so a combo box is made, but without entries. Its index is -1 and
    // the commit below has no id to write.
    QCOMPARE(combo->count(), 0);
    // The commit a view makes when the editor loses focus keeps the owner.
    delegate.setModelData(combo, &model, model.index(0, 0));
    QCOMPARE(model.data(model.index(0, 0)).toUInt(), 3u);
}

void TestDelegateUser::painting_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QVariant>("background");
    QTest::addColumn<QVariant>("foreground");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("ink");

    const QVariant none;
    // An invalid ink colour tells painting() that the cell must hold nothing but fill.
    const QColor noText;
    QTest::newRow("user") << QVariant(3u) << false << none << none << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("id as text") << QVariant(QStringLiteral("9")) << false << none << none << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("unknown id") << QVariant(99u) << false << none << none << QColor(Qt::white) << noText;
    QTest::newRow("no owner") << QVariant(0u) << false << none << none << QColor(Qt::white) << noText;
    QTest::newRow("selected") << QVariant(3u) << true << none << none << QColor(0, 128, 0) << QColor(Qt::yellow);
    QTest::newRow("model brushes") << QVariant(3u) << false << QVariant(QBrush(Qt::red)) << QVariant(QBrush(Qt::blue))
                                   << QColor(Qt::red) << QColor(Qt::blue);
}

void TestDelegateUser::painting()
{
    QFETCH(QVariant, value);
    QFETCH(bool, selected);
    QFETCH(QVariant, background);
    QFETCH(QVariant, foreground);
    QFETCH(QColor, fill);
    QFETCH(QColor, ink);

    DelegateUser delegate;
    const QImage image = paintCell(delegate, value, selected, background, foreground);
    const int total = image.width() * image.height();
    const int filled = pixelsOf(image, fill.rgb());
    QCOMPARE(pixelsOf(image, QColor(Qt::magenta).rgb()), 0);
    if (!ink.isValid()) {
        // Without a name all 160 x 30 = 4800 pixels carry the fill.
        QCOMPARE(filled, total);
        return;
    }
    // Some text, in the expected colour, centred: the left edge stays empty.
    QVERIFY(filled < total);
    QVERIFY(pixelsOf(image, ink.rgb()) > 0);
    // A centred name is short enough at this font size to leave the first 20 columns, 20 x 30 =
    // 600 pixels, to the fill; left-aligned text would put ink there.
    QCOMPARE(pixelsOf(image.copy(0, 0, 20, image.height()), fill.rgb()), 20 * image.height());
}

// A column sized to its contents is as wide as the painted name, not the id.
void TestDelegateUser::columnFitsName()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), 3u, Qt::DisplayRole);
    QTableView view;
    view.setModel(&model);
    auto* delegate = new DelegateUser(&view);
    view.setItemDelegateForColumn(0, delegate);
    view.resizeColumnsToContents();
    QCOMPARE(delegate->displayText(3u, QLocale()), QStringLiteral("Miller, A."));
    // The id "3" needs the width of one digit, so a column at least as wide as the name was sized
    // by the displayed text.
    QVERIFY(view.columnWidth(0) >= view.fontMetrics().horizontalAdvance(QStringLiteral("Miller, A.")));
}

QTEST_MAIN(TestDelegateUser)
#include "tst_delegateuser.moc"
