#include "cartfixture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

using namespace CartTest;

class TestPurchase : public QObject
{
    Q_OBJECT

private:
    CartFixture f;
    QMap<QString, Medium*> fill(const QList<int>& wanted);
    QString ownership(unsigned material, unsigned user) const;

private slots:
    void initTestCase();
    void cleanupTestCase() { f.tearDown(); }
    void init();
    void cleanup() { f.stop(); }

    void shopsAskedByRank_data();
    void shopsAskedByRank();
    void equalCountsAskEveryShop();
    void onePurchaseAtATime_data();
    void onePurchaseAtATime();
    void boughtPriceAndCurrency_data();
    void boughtPriceAndCurrency();
    void storedMediumJoinsBuyersCollection();
    void buyerStartsFromOwnValues();
    void failedStoreWarns();
    void nothingChosen();
    void boughtMediaGoToUnsavedDialog();
    void cartClosedDuringAWait_data();
    void cartClosedDuringAWait();
};

void TestPurchase::initTestCase()
{
    f.setUp(QStringLiteral("purchase"));
}

void TestPurchase::init()
{
    f.start();
    f.cat.resetEditorTables();
    // The cart reads the currencies when it builds its inside.
    QVERIFY(f.cat.db->exec(QStringLiteral("INSERT IGNORE INTO sorvanite_currencies (id, name, shortName)"
                                          " VALUES (2, 'Dollar', 'USD'), (3, 'Pound', 'GBP')")));
}

// Media A, B ... of the cart with the wanted quantities.
QMap<QString, Medium*> TestPurchase::fill(const QList<int>& wanted)
{
    QMap<QString, Medium*> media;
    for (int i = 0; i < wanted.size(); ++i) {
        const QString letter(QChar('A' + i));
        Medium* original = f.book(letter, QStringLiteral("40000000000%1").arg(i));
        for (int n = 0; n < wanted.at(i); ++n)
            f.cart->addMedium(original);
        media.insert(letter, f.row(i));
    }
    return media;
}

QString TestPurchase::ownership(unsigned material, unsigned user) const
{
    QSqlQuery query(f.cat.db->admin());
    query.exec(QStringLiteral("SELECT * FROM sorvanite_userownmaterials WHERE materialsId=%1 AND usersId=%2")
                   .arg(material).arg(user));
    if (!query.first())
        return QString();
    QStringList values;
    for (int i = 0; i < query.record().count(); ++i)
        values << query.value(i).toString();
    return values.join(QLatin1Char('|'));
}

// The shop with more chosen offers is asked first; a refusal leaves its
// media in the cart with their offers, and the next shop is still asked.
void TestPurchase::shopsAskedByRank_data()
{
    QTest::addColumn<bool>("alphaAccepts");
    QTest::addColumn<bool>("betaAccepts");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("total");

    QTest::newRow("both refuse") << false << false << QStringList{ "A", "B", "C" }
                                 << QStringLiteral("Total: 4 Items for 20.00 EUR");
    QTest::newRow("first refuses") << false << true << QStringList{ "A", "B" }
                                   << QStringLiteral("Total: 3 Items for 15.00 EUR");
    QTest::newRow("second refuses") << true << false << QStringList{ "C" }
                                    << QStringLiteral("Total: 1 Items for 5.00 EUR");
    QTest::newRow("both accept") << true << true << QStringList() << QStringLiteral("Total: 0 Items for 0.00 ");
}

void TestPurchase::shopsAskedByRank()
{
    QFETCH(bool, alphaAccepts);
    QFETCH(bool, betaAccepts);
    QFETCH(QStringList, remaining);
    QFETCH(QString, total);

    const QMap<QString, Medium*> media = fill({ 1, 2, 1 });
    Medium* a = media.value(QStringLiteral("A"));
    Medium* b = media.value(QStringLiteral("B"));
    Medium* c = media.value(QStringLiteral("C"));
    f.alpha->deliver(a, 5.0f, 9);
    f.alpha->deliver(b, 5.0f, 9);
    f.beta->deliver(c, 5.0f, 9);
    f.alpha->accept = alphaAccepts;
    f.beta->accept = betaAccepts;

    QSignalSpy errors(f.cart, &VWidget::error);
    f.button(QStringLiteral("buyButton"))->click();

    QCOMPARE(purchaseLog(), (QStringList{ QStringLiteral("Alpha"), QStringLiteral("Beta") }));
    QCOMPARE(f.alpha->purchases.size(), 1);
    QList<Medium*> alphaMedia;
    for (const BuyData& offer : f.alpha->purchases.at(0).first)
        alphaMedia << offer.medium;
    std::sort(alphaMedia.begin(), alphaMedia.end());
    QList<Medium*> expectedMedia{ a, b };
    std::sort(expectedMedia.begin(), expectedMedia.end());
    QCOMPARE(alphaMedia, expectedMedia);
    const QMap<Medium*, int> wanted{ { a, 1 }, { b, 2 }, { c, 1 } };
    QCOMPARE(f.alpha->purchases.at(0).second, wanted);
    QCOMPARE(f.beta->purchases.at(0).first.size(), 1);
    QCOMPARE(f.beta->purchases.at(0).first.at(0).medium, c);

    QCOMPARE(f.titles(), remaining);
    QCOMPARE(f.total(), total);
    QVERIFY(errors.isEmpty());
    // What stayed can still be bought.
    for (const QString& title : remaining)
        QVERIFY(f.chosen(media.value(title)).isValid());
}

// Shops with as many chosen offers as each other are all asked, in the key
// order of the shops.
void TestPurchase::equalCountsAskEveryShop()
{
    const QMap<QString, Medium*> media = fill({ 1, 1 });
    f.alpha->deliver(media.value(QStringLiteral("A")), 5.0f);
    f.beta->deliver(media.value(QStringLiteral("B")), 6.0f);
    f.button(QStringLiteral("buyButton"))->click();
    QCOMPARE(purchaseLog(), (QStringList{ f.lowShop()->name(), f.highShop()->name() }));
    QCOMPARE(f.rows(), 2);
}

// The price of one item is recorded with the currency of the offer; a code
// the database does not know leaves the medium's currency. A medium that is
// not stored yet is not stored by the cart.
// Buy is off while a shop's purchase window waits, so a click there starts
// no second purchase of the same offers; it is back once the purchase ends,
// for the media that stay.
void TestPurchase::onePurchaseAtATime_data()
{
    QTest::addColumn<bool>("firstAccepts");
    QTest::newRow("first shop refuses") << false;
    QTest::newRow("first shop sells") << true;
}

void TestPurchase::onePurchaseAtATime()
{
    QFETCH(bool, firstAccepts);

    const QMap<QString, Medium*> media = fill({ 1, 1 });
    FakeShop* first = f.lowShop();
    FakeShop* second = f.highShop();
    first->deliver(media.value(QStringLiteral("A")), 5.0f);
    second->deliver(media.value(QStringLiteral("B")), 6.0f);
    first->accept = firstAccepts;
    VPushButton* buy = f.button(QStringLiteral("buyButton"));
    QVERIFY(buy->isEnabled());
    QList<bool> enabledDuring;
    for (FakeShop* shop : { first, second }) {
        shop->during = [&enabledDuring, buy]() {
            enabledDuring << buy->isEnabled();
            // Once: a purchase started inside would wait for its window too.
            if (enabledDuring.size() == 1)
                QTest::mouseClick(buy, Qt::LeftButton);
        };
    }

    QTest::mouseClick(buy, Qt::LeftButton);
    QCOMPARE(purchaseLog(), (QStringList{ first->name(), second->name() }));
    QCOMPARE(enabledDuring, (QList<bool>{ false, false }));
    QCOMPARE(f.rows(), firstAccepts ? 1 : 2);
    QVERIFY(buy->isEnabled());
}

void TestPurchase::boughtPriceAndCurrency_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<unsigned>("currency");

    QTest::newRow("EUR") << QStringLiteral("EUR") << 1u;
    QTest::newRow("USD") << QStringLiteral("USD") << 2u;
    QTest::newRow("unknown code") << QStringLiteral("XYZ") << 3u;
}

void TestPurchase::boughtPriceAndCurrency()
{
    QFETCH(QString, code);
    QFETCH(unsigned, currency);

    Medium* original = f.book(QStringLiteral("New Book"), QStringLiteral("4006381333931"));
    original->setBoughtPrice(1.0);
    original->setBoughtPriceCurrency(3u);
    for (int n = 0; n < 3; ++n)
        f.cart->addMedium(original);
    Medium* copy = f.row(0);
    f.alpha->deliver(copy, 9.99f, 3, false, code);
    f.alpha->accept = true;
    f.button(QStringLiteral("buyButton"))->click();

    QCOMPARE(f.rows(), 0);
    QCOMPARE(copy->boughtPrice(), double(9.99f));
    QCOMPARE(copy->boughtPriceCurrency(), currency);
    QCOMPARE(original->boughtPrice(), 1.0);
    QCOMPARE(original->boughtPriceCurrency(), 3u);
    QCOMPARE(f.cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), 0);
}

// A stored medium that only another user owns enters the buyer's collection
// with the price paid; the other owner's row stays as it was.
void TestPurchase::storedMediumJoinsBuyersCollection()
{
    using namespace MediaTest;
    QVERIFY(f.cat.addMaterial(5, Book, QStringLiteral("Catalogue Book"), Other));
    // Complete, so that storing asks the user for nothing.
    QVERIFY(f.cat.db->exec(QStringLiteral("UPDATE sorvanite_materials SET manufacturersId=1, genresId=1,"
                                          " listPriceCurrenciesId=1 WHERE id=5")));
    QVERIFY(f.cat.db->exec(QStringLiteral("UPDATE sorvanite_userownmaterials SET boughtPrice=3.5,"
                                          " boughtPriceCurrenciesId=1, evaluation=2 WHERE materialsId=5")));
    const QString othersRow = ownership(5, Other);
    QVERIFY(!othersRow.isEmpty());
    QVERIFY(ownership(5, Me).isEmpty());

    auto* found = new Medium();
    f.originals << found;
    QVERIFY(found->load(5, Other));
    f.cart->addMedium(found);
    Medium* copy = f.row(0);
    QCOMPARE(copy->id(), 5u);
    f.alpha->deliver(copy, 12.5f, 1, false, QStringLiteral("USD"));
    f.alpha->accept = true;

    QSignalSpy warnings(f.cart, &VWidget::warning);
    QSignalSpy errors(f.cart, &VWidget::error);
    f.button(QStringLiteral("buyButton"))->click();
    QVERIFY(warnings.isEmpty());
    QVERIFY(errors.isEmpty());

    QSqlQuery query(f.cat.db->admin());
    QVERIFY(query.exec(QStringLiteral("SELECT boughtPrice, boughtPriceCurrenciesId FROM sorvanite_userownmaterials"
                                      " WHERE materialsId=5 AND usersId=%1").arg(Me)));
    QVERIFY(query.first());
    QCOMPARE(query.value(0).toDouble(), 12.5);
    QCOMPARE(query.value(1).toUInt(), 2u);
    QCOMPARE(ownership(5, Other), othersRow);
    QCOMPARE(f.cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), 1);
}

// A medium found in the collection of a user who rated, wished and flagged
// it joins the buyer's collection as owned, with the buyer's own defaults.
void TestPurchase::buyerStartsFromOwnValues()
{
    using namespace MediaTest;
    QVERIFY(f.cat.addMaterial(5, Book, QStringLiteral("Catalogue Book"), Other, true));
    QVERIFY(f.cat.db->exec(QStringLiteral("UPDATE sorvanite_materials SET manufacturersId=1, genresId=1,"
                                          " listPriceCurrenciesId=1 WHERE id=5")));
    QVERIFY(f.cat.db->exec(QStringLiteral("UPDATE sorvanite_userownmaterials SET boughtPriceCurrenciesId=1,"
                                          " evaluation=2, giftOnly=1, literatureOnly=1 WHERE materialsId=5")));
    const QString othersRow = ownership(5, Other);

    auto* found = new Medium();
    f.originals << found;
    QVERIFY(found->load(5, Other));
    QCOMPARE(found->evaluation(), 2);
    QVERIFY(found->wish());
    f.cart->addMedium(found);
    f.alpha->deliver(f.row(0), 12.5f, 1, false, QStringLiteral("USD"));
    f.alpha->accept = true;
    f.button(QStringLiteral("buyButton"))->click();

    QSqlQuery query(f.cat.db->admin());
    QVERIFY(query.exec(QStringLiteral("SELECT boughtPrice, boughtPriceCurrenciesId, evaluation, wish, giftOnly,"
                                      " literatureOnly FROM sorvanite_userownmaterials WHERE materialsId=5 AND usersId=%1")
                           .arg(Me)));
    QVERIFY(query.first());
    QCOMPARE(query.value(0).toDouble(), 12.5);
    QCOMPARE(query.value(1).toUInt(), 2u);
    QCOMPARE(query.value(2).toInt(), 0);
    QCOMPARE(query.value(3).toInt(), 0);
    QCOMPARE(query.value(4).toInt(), 0);
    QCOMPARE(query.value(5).toInt(), 0);
    QCOMPARE(ownership(5, Other), othersRow);
}

// A bought medium whose store fails is reported by title and still leaves
// the cart as bought.
void TestPurchase::failedStoreWarns()
{
    // Gone from the database since it was found.
    Medium* gone = f.book(QStringLiteral("Gone Book"));
    gone->setId(99);
    gone->setType(unsigned(MediaTest::Book), false);
    gone->setManufacturer(1u, false);
    gone->setGenre(1u, false);
    gone->setListPriceCurrency(1u);
    gone->setBoughtPriceCurrency(1u);
    f.cart->addMedium(gone);
    f.alpha->deliver(f.row(0), 4.0f);
    f.alpha->accept = true;

    QSignalSpy warnings(f.cart, &VWidget::warning);
    f.button(QStringLiteral("buyButton"))->click();
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.at(0).at(0).toString(), QStringLiteral("Could not set bought price for medium:\nGone Book"));
    QCOMPARE(f.rows(), 0);
}

// Without a chosen offer nothing is bought and the user is told.
void TestPurchase::nothingChosen()
{
    const QMap<QString, Medium*> media = fill({ 1 });
    // Offers that cannot be bought choose nothing.
    BuyData broken;
    broken.medium = media.value(QStringLiteral("A"));
    broken.shop = f.alpha;
    broken.found = true;
    broken.quantity = 1;
    emit f.alpha->foundBuyData(broken);
    f.alpha->accept = true;

    QSignalSpy errors(f.cart, &VWidget::error);
    QVERIFY(f.button(QStringLiteral("buyButton"))->isEnabled());
    f.button(QStringLiteral("buyButton"))->click();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("No shop to buy items found"));
    QVERIFY(purchaseLog().isEmpty());
    QCOMPARE(f.rows(), 1);
    QVERIFY(f.answerer->answered().isEmpty());
}

// The dialog for unsaved media gets the bought media: those never stored
// are listed, found by a shop or new, and stored from there.
void TestPurchase::boughtMediaGoToUnsavedDialog()
{
    using namespace MediaTest;
    QVERIFY(f.cat.addMaterial(5, Book, QStringLiteral("Catalogue Book"), Other));
    QVERIFY(f.cat.db->exec(QStringLiteral("UPDATE sorvanite_materials SET manufacturersId=1, genresId=1,"
                                          " listPriceCurrenciesId=1 WHERE id=5")));
    QVERIFY(f.cat.db->exec(QStringLiteral("UPDATE sorvanite_userownmaterials SET boughtPriceCurrenciesId=1")));
    auto* stored = new Medium();
    f.originals << stored;
    QVERIFY(stored->load(5, Other));

    QList<Medium*> found;
    for (const QString& title : { QStringLiteral("Found Book"), QStringLiteral("Refused Book") }) {
        Medium* medium = f.book(title);
        medium->setSource(Medium::Found);
        medium->setType(unsigned(Book), true);
        medium->setManufacturer(1u, false);
        medium->setGenre(1u, false);
        medium->setListPriceCurrency(1u);
        medium->setBoughtPriceCurrency(1u);
        found << medium;
    }
    f.cart->addMedium(found.at(0));
    f.cart->addMedium(stored);
    f.cart->addMedium(found.at(1));
    QCOMPARE(f.titles(), (QStringList{ "Found Book", "Catalogue Book", "Refused Book" }));
    // The copy keeps no origin of its own; as found by a shop, it needs the
    // dialog to take origin 2 as unsaved.
    f.row(0)->setSource(Medium::Found);
    f.alpha->deliver(f.row(0), 7.0f);
    f.alpha->deliver(f.row(1), 8.0f);
    f.beta->deliver(f.row(2), 9.0f);
    f.alpha->accept = true;

    QString title;
    QStringList listed;
    f.answerer->answerWith([&](QWidget* dialog) {
        title = dialog->windowTitle();
        auto* table = dialog->findChild<QTableView*>(QStringLiteral("tableView"));
        auto* model = table ? qobject_cast<MediaModel*>(table->model()) : nullptr;
        for (int row = 0; model && row < model->rowCount(); ++row)
            listed << model->mediumFromIndex(model->index(row, 0))->title();
        if (table)
            table->selectAll();
        if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton")))
            ok->click();
    });
    f.button(QStringLiteral("buyButton"))->click();

    QCOMPARE(f.answerer->answered().size(), 1);
    QCOMPARE(title, QStringLiteral("Insert Unsaved Media"));
    QCOMPARE(listed, QStringList{ QStringLiteral("Found Book") });
    QCOMPARE(f.cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title='Found Book'")), 1);
    QCOMPARE(f.titles(), QStringList{ QStringLiteral("Refused Book") });
}

// Closing the main window deletes the cart from the event loop in which a
// shop waits for its offers or its purchase window.
static void closeCartWhileWaiting(ShoppingCart*& cart)
{
    const QPointer<ShoppingCart> closing = cart;
    cart = nullptr;
    QEventLoop wait;
    QObject::connect(closing.data(), &QObject::destroyed, &wait, &QEventLoop::quit);
    QTimer::singleShot(0, [closing]() { delete closing.data(); });
    wait.exec();
}

void TestPurchase::cartClosedDuringAWait_data()
{
    QTest::addColumn<bool>("duringPurchase");
    QTest::newRow("waiting for offers") << false;
    QTest::newRow("purchase window open") << true;
}

// The wait gives up on a deleted cart: nothing is stored, no dialog opens,
// and no later shop is asked.
void TestPurchase::cartClosedDuringAWait()
{
    using namespace MediaTest;
    QFETCH(bool, duringPurchase);
    QVERIFY(f.cat.addMaterial(5, Book, QStringLiteral("Catalogue Book"), Other));
    QVERIFY(f.cat.db->exec(QStringLiteral("UPDATE sorvanite_materials SET manufacturersId=1, genresId=1,"
                                          " listPriceCurrenciesId=1 WHERE id=5")));
    auto* found = new Medium();
    f.originals << found;
    QVERIFY(found->load(5, Other));

    FakeShop* first = f.lowShop();
    FakeShop* second = f.highShop();
    if (duringPurchase) {
        f.cart->addMedium(found);
        f.cart->addMedium(f.book(QStringLiteral("B"), QStringLiteral("4000417020000")));
        first->deliver(f.row(0), 12.5f);
        second->deliver(f.row(1), 13.5f);
        first->accept = true;
        second->accept = true;
        first->during = [this]() { closeCartWhileWaiting(f.cart); };
        f.button(QStringLiteral("buyButton"))->click();
        QCOMPARE(purchaseLog(), QStringList{ first->name() });
    } else {
        // Shops are asked for offers in the cart's order.
        f.alpha->answer = [this](Medium*) { closeCartWhileWaiting(f.cart); };
        f.cart->addMedium(found);
        QVERIFY(f.beta->asked.isEmpty());
    }
    QVERIFY(!f.cart);
    QVERIFY(f.answerer->answered().isEmpty());
    QVERIFY(ownership(5, Me).isEmpty());
}

QTEST_MAIN(TestPurchase)
#include "tst_purchase.moc"
