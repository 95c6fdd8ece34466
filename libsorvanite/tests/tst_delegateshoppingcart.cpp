/*
 * Checks the item delegate that draws a shopping cart's rows, mostly by painting into a recording
 * device and comparing the texts that come out. Before each test function a new model gets two
 * media with different list prices; the test then makes its own delegate, sets quantities and
 * offers on it and reads back the price line. Quantities and offers are kept by the delegate, so a
 * new delegate starts with none. The test database lives for the whole run, so changes to its
 * tables carry over from one function to the next.
 */
#include "tst_cardsupport.h"

#include "model/buydata.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "widgets/delegateshoppingcart.h"

#include <catalogue.h>
#include <testdatabase.h>

#include <vsqldatabase.h>

#include <QImage>
#include <QListView>
#include <QPainter>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using CardTest::BlueShop;
using CardTest::TextRecorder;

// The private helpers feed the slots below. Qt Test runs the slots in the order of their
// declaration, with init() and cleanup() around each test function.
class TestDelegateShoppingCart : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SorvTest::TestDatabase> db;
    // Every offer from offer() points to this one shop, which as a member outlives the delegates
    // that hold the offers.
    BlueShop shop;
    MediaModel* model = nullptr;
    Medium* first = nullptr;
    Medium* second = nullptr;

    // The width of 400 differs from the widths the size tests expect, so those show that the hint
    // does not just return the rectangle's width.
    QStyleOptionViewItem option() const
    {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 400, 120);
        option.font = QFont(QStringLiteral("DejaVu Sans"), 9);
        return option;
    }

    // Returns the texts in the order they were drawn. The painter is ended before the recorder is
    // read, so that painting is finished by then.
    QStringList record(const DelegateShoppingCart& delegate, const QModelIndex& index) const
    {
        TextRecorder recorder;
        QPainter painter(&recorder);
        delegate.paint(&painter, option(), index);
        painter.end();
        return recorder.texts();
    }

    // The line reads "quantity x price currency = total currency". Without an offer the price is
    // the list price and the currency is empty, which leaves the two spaces before "=" and the one
    // at the end, as in "0 x 9.90  = 0.00 ".
    QString priceLine(const DelegateShoppingCart& delegate, Medium* medium) const
    {
        return CardTest::priceLine(record(delegate, model->indexFromMedium(medium)));
    }

    BuyData offer(Medium* medium, float price)
    {
        BuyData offer;
        offer.medium = medium;
        offer.shop = &shop;
        offer.found = true;
        offer.price = price;
        offer.currency = QStringLiteral("EUR");
        // Ten copies are more than any quantity the tests set together with an offer, so the offer
        // always covers the demand.
        offer.quantity = 10;
        return offer;
    }

    // The expected table, read apart from the delegate through the admin connection. A failed
    // query gives an empty map, so currencies() first checks that there are rows.
    QMap<unsigned int, QString> currencyTable() const
    {
        QMap<unsigned int, QString> table;
        QSqlQuery query(db->admin());
        query.exec(QStringLiteral("SELECT id, shortName FROM sorvanite_currencies"));
        while (query.next())
            table.insert(query.value(0).toUInt(), query.value(1).toString());
        return table;
    }

private slots:
    void initTestCase()
    {
        db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("cartdelegate"));
        SORV_REQUIRE_CATALOGUE(*db);
        // currencies() later checks that the default connection is closed after the delegate has
        // read its table, so it must not be left open from the set-up.
        VSqlDatabase::database().close();
    }

    void init()
    {
        model = new MediaModel(nullptr, this);
        first = new Medium();
        first->setTitle(QStringLiteral("First"));
        first->setListPrice(9.9);
        second = new Medium();
        second->setTitle(QStringLiteral("Second"));
        second->setListPrice(2);
        // The order of adding sets the rows: paintsInAView() expects the first medium at the top.
        QVERIFY(model->addMedium(first));
        QVERIFY(model->addMedium(second));
    }

    void cleanup()
    {
        // The test object is the model's parent and would delete it only at its own end; deleting
        // it here gives each test function a fresh model. The delegates using it are local to the
        // tests and already gone.
        delete model;
        model = nullptr;
    }

    void cleanupTestCase()
    {
        db.reset();
    }

    void quantities()
    {
        DelegateShoppingCart delegate(model);
        // A medium without entry counts 0.
        QCOMPARE(priceLine(delegate, first), QStringLiteral("0 x 9.90  = 0.00 "));
        // A quantity of -1 means one more, not a value to store: from no entry it gives 1, and the
        // next call gives 2, so 2 x 9.90 = 19.80.
        delegate.setQuantity(first, -1);
        QCOMPARE(priceLine(delegate, first), QStringLiteral("1 x 9.90  = 9.90 "));
        delegate.setQuantity(first, -1);
        QCOMPARE(priceLine(delegate, first), QStringLiteral("2 x 9.90  = 19.80 "));
        QCOMPARE(priceLine(delegate, second), QStringLiteral("0 x 2.00  = 0.00 "));

        delegate.setQuantity(model->indexFromMedium(second), 5);
        QCOMPARE(priceLine(delegate, second), QStringLiteral("5 x 2.00  = 10.00 "));
        // Zero is a quantity like any other: it replaces, and one more makes 1.
        delegate.setQuantity(second, 0);
        QCOMPARE(priceLine(delegate, second), QStringLiteral("0 x 2.00  = 0.00 "));
        delegate.setQuantity(second, -1);
        QCOMPARE(priceLine(delegate, second), QStringLiteral("1 x 2.00  = 2.00 "));

        // A null medium and an invalid index are ignored in both overloads; the lines of both
        // media stay as they were.
        delegate.setQuantity(static_cast<Medium*>(nullptr), 7);
        delegate.setQuantity(QModelIndex(), 7);
        QCOMPARE(priceLine(delegate, first), QStringLiteral("2 x 9.90  = 19.80 "));
        QCOMPARE(priceLine(delegate, second), QStringLiteral("1 x 2.00  = 2.00 "));
    }

    void offers()
    {
        DelegateShoppingCart delegate(model);
        delegate.setQuantity(first, 3);
        delegate.setQuantity(second, 2);
        // The offer's price takes the place of the list price: 3 x 4.50 = 13.50 instead of 3 x
        // 9.90 = 29.70.
        delegate.setBuyData(first, offer(first, 4.5f));
        delegate.setBuyData(model->indexFromMedium(second), offer(second, 1.25f));
        QCOMPARE(priceLine(delegate, first), QStringLiteral("3 x 4.50 EUR = 13.50 EUR"));

        // A second offer replaces the first.
        delegate.setBuyData(first, offer(first, 3.0f));
        QMap<Medium*, BuyData> list = delegate.buyDataList();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.value(first).price, 3.0f);
        QCOMPARE(list.value(second).price, 1.25f);
        QCOMPARE(priceLine(delegate, first), QStringLiteral("3 x 3.00 EUR = 9.00 EUR"));

        delegate.setBuyData(static_cast<Medium*>(nullptr), offer(nullptr, 1));
        delegate.setBuyData(QModelIndex(), offer(first, 1));
        // The list was taken before the two calls, so equality shows that neither added an entry
        // nor changed one, even though the second offer names a real medium.
        QCOMPARE(delegate.buyDataList(), list);

        // Clearing the offers keeps the quantities.
        delegate.clearBuyData();
        QVERIFY(delegate.buyDataList().isEmpty());
        QCOMPARE(priceLine(delegate, first), QStringLiteral("3 x 9.90  = 29.70 "));
        QCOMPARE(priceLine(delegate, second), QStringLiteral("2 x 2.00  = 4.00 "));
    }

    void remove()
    {
        DelegateShoppingCart delegate(model);
        delegate.setQuantity(first, 3);
        delegate.setQuantity(second, 4);
        delegate.setBuyData(first, offer(first, 4.5f));
        delegate.setBuyData(second, offer(second, 1.5f));

        delegate.remove(static_cast<Medium*>(nullptr));
        delegate.remove(QModelIndex());
        QCOMPARE(delegate.buyDataList().size(), 2);

        delegate.remove(first);
        QCOMPARE(delegate.buyDataList().keys(), QList<Medium*>() << second);
        // Removing drops the quantity along with the offer. Had only the offer gone, the line
        // would read 3 x 9.90.
        QCOMPARE(priceLine(delegate, first), QStringLiteral("0 x 9.90  = 0.00 "));
        QCOMPARE(priceLine(delegate, second), QStringLiteral("4 x 1.50 EUR = 6.00 EUR"));

        delegate.remove(model->indexFromMedium(second));
        QVERIFY(delegate.buyDataList().isEmpty());
        QCOMPARE(priceLine(delegate, second), QStringLiteral("0 x 2.00  = 0.00 "));
    }

    void invalidIndex()
    {
        DelegateShoppingCart delegate(model);
        // QSize(-1, -1) is an invalid size, which tells a view that there is no hint.
        QCOMPARE(delegate.sizeHint(option(), QModelIndex()), QSize(-1, -1));
        QImage image(400, 120, QImage::Format_ARGB32);
        image.fill(Qt::white);
        // The copy shares its pixels with the image until the painter writes to one of them, so it
        // keeps the white state to compare with.
        QImage blank = image;
        QPainter painter(&image);
        delegate.paint(&painter, option(), QModelIndex());
        painter.end();
        QCOMPARE(image, blank);

        // Without a model, no row has a medium.
        DelegateShoppingCart modelless(nullptr);
        // The index itself is valid in the test's model; it is the delegate that has no model to
        // find the medium in, so it draws no text.
        QVERIFY(record(modelless, model->indexFromMedium(first)).isEmpty());
    }

    void sizeHintFollowsWidthAndMode()
    {
        DelegateShoppingCart delegate(model);
        const QModelIndex index = model->indexFromMedium(first);
        QCOMPARE(delegate.sizeHint(option(), index), QSize(196, 120));
        delegate.setMaxWidth(380);
        // The hint is 4 less than the maximum width: 380 gives 376. The mode changes the height
        // only, from 120 to 500.
        QCOMPARE(delegate.sizeHint(option(), index), QSize(376, 120));
        delegate.setMode(MediumWidget::BrowserMode);
        QCOMPARE(delegate.sizeHint(option(), model->indexFromMedium(second)), QSize(376, 500));
    }

    void cartModeUntilSet()
    {
        first->setDescription(QStringLiteral("About the first"));
        DelegateShoppingCart delegate(model);
        const QModelIndex index = model->indexFromMedium(first);
        // The description is set but not drawn until the mode asks for it; it then takes the place
        // of the price line. The text after "EAN: " is empty because init() sets no EAN.
        QCOMPARE(record(delegate, index),
                 QStringList() << QStringLiteral("First") << QStringLiteral("EAN: ") << QStringLiteral("0 x 9.90  = 0.00 "));
        delegate.setMode(MediumWidget::DescriptionMode);
        QCOMPARE(record(delegate, index),
                 QStringList() << QStringLiteral("First") << QStringLiteral("EAN: ") << QStringLiteral("About the first"));
    }

    void paintsInAView()
    {
        QListView view;
        view.setModel(model);
        auto* delegate = new DelegateShoppingCart(model, &view);
        view.setItemDelegate(delegate);
        view.resize(420, 300);
        delegate->setQuantity(first, 2);
        delegate->setBuyData(first, offer(first, 4.5f));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = view.viewport()->grab().toImage();
        // The first card is green (enough copies), the second red (no offer).
        const QColor top(image.pixel(6, 20));
        const QColor below(image.pixel(6, 140));
        QVERIFY2(top.green() > top.red(), qPrintable(top.name()));
        QVERIFY2(below.red() > below.green(), qPrintable(below.name()));
    }

    void currencies()
    {
        const QMap<unsigned int, QString> table = currencyTable();
        QVERIFY(!table.isEmpty());
        DelegateShoppingCart delegate(model);
        QCOMPARE(delegate.mapCurrenciesList(), table);
        // The delegate has to close the connection again after reading the currencies.
        QVERIFY(!VSqlDatabase::database().isOpen());

        // Read once: a later currency is seen only by a later delegate.
        QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_currencies (name, shortName, toReferenceCurrency, isReference)"
                                        " VALUES ('Krone', 'DKK', 7.4, 0)")));
        QCOMPARE(delegate.mapCurrenciesList(), table);
        QCOMPARE(DelegateShoppingCart(model).mapCurrenciesList(), currencyTable());
        QCOMPARE(currencyTable().size(), table.size() + 1);

        // Without the checks the rows can be deleted even where other tables refer to them. The
        // table stays empty afterwards, so a test that needs currencies has to run before this
        // one.
        QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
        QVERIFY(db->exec(QStringLiteral("DELETE FROM sorvanite_currencies")));
        QVERIFY(DelegateShoppingCart(model).mapCurrenciesList().isEmpty());
    }
};

QTEST_MAIN(TestDelegateShoppingCart)
#include "tst_delegateshoppingcart.moc"
