/*
 * Checks which offer the shopping cart chooses for each medium, with one data-driven test. Each
 * row of offerChoice_data() is a small script: wanted quantities, two border settings, steps in
 * text form and the expected choices. offerChoice() fills the cart, plays the steps through the
 * fake shops and the real context menu, and then compares the delegate's list of chosen offers
 * with the expectations. The row's letters stand for the cart's own copies of the media, so
 * offers, menu clicks and results all refer to the same pointers.
 */
#include "cartfixture.h"

#include <QSettings>

using namespace CartTest;

class TestBasketOptimisation : public QObject
{
    Q_OBJECT

private:
    // Shared by all rows: the catalogue is set up once, while the cart and its shops are made anew
    // by init().
    CartFixture f;

private slots:
    void initTestCase() { f.setUp(QStringLiteral("basketoptimisation")); }
    void cleanupTestCase() { f.tearDown(); }
    // Qt Test runs init() and cleanup() around every data row, so no offer or hand-made choice
    // carries over to the next row.
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    // Qt Test finds the data function by its name: the test's name plus "_data".
    void offerChoice_data();
    void offerChoice();
};

// The media of a row are A, B, C ... with the wanted quantities given. Steps
// run in order:
//   "offer <medium> <shop> <price> <quantity> [used] [notfound] [noshop]"
//       the shop delivers an offer; medium X is not in the cart;
//   "pick <medium> <entry>" picks the entry (object name) of the row's menu;
//   "unload <shop>" deletes the shop.
// Expected, per medium: "<medium> -" for no chosen offer, else
// "<medium> <shop> [price] [x<quantity>]", where the shop "low" is the one
// whose pointer comes first and "high" the other.
void TestBasketOptimisation::offerChoice_data()
{
    QTest::addColumn<QList<int>>("wanted");
    // In both border columns -1 means that offerChoice() writes no setting, so the default band
    // applies.
    QTest::addColumn<int>("usedBorder");
    QTest::addColumn<int>("minUsedBorder");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    const QList<int> one{ 1 };
    const QString newTen = QStringLiteral("offer A Alpha 10.00 1");
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    // The used band at the defaults: above 20 % and below 70 % of the best new price.
    row("used 6.99 of 10.00 replaces") << one << -1 << -1
                                       << QStringList{ newTen, "offer A Alpha 6.99 1 used" }
                                       << QStringList{ "A Alpha 6.99" };
    row("used 3.00 of 10.00 replaces") << one << -1 << -1
                                       << QStringList{ newTen, "offer A Alpha 3.00 1 used" }
                                       << QStringList{ "A Alpha 3.00" };
    // 7.50 is 75 % of the new price and so above the band's upper end of 7.00.
    row("used 7.50 of 10.00 is too dear") << one << -1 << -1
                                          << QStringList{ newTen, "offer A Alpha 7.50 1 used" }
                                          << QStringList{ "A Alpha 10.00" };
    // 1.50 is 15 % of the new price and so below the band's lower end of 2.00.
    row("used 1.50 of 10.00 is too cheap") << one << -1 << -1
                                           << QStringList{ newTen, "offer A Alpha 1.50 1 used" }
                                           << QStringList{ "A Alpha 10.00" };
    // 1.50 is the lowest price but lies outside the band; of the remaining 6.99 and 3.00 the
    // cheaper wins.
    row("cheapest used in the band") << one << -1 << -1
                                     << QStringList{ newTen, "offer A Alpha 6.99 1 used", "offer A Alpha 3.00 1 used",
                                                     "offer A Alpha 1.50 1 used" }
                                     << QStringList{ "A Alpha 3.00" };
    // The band is measured against the best new price of any shop: Beta has no new offer, yet its
    // 5.00 is judged by Alpha's 10.00.
    row("used in the band of another shop") << one << -1 << -1
                                            << QStringList{ newTen, "offer A Beta 5.00 1 used" }
                                            << QStringList{ "A Beta 5.00" };

    // A border of 100 lets used and new offers compete on price alone.
    row("usedBorder 100: cheapest used") << one << 100 << -1
                                         << QStringList{ newTen, "offer A Alpha 1.50 1 used" }
                                         << QStringList{ "A Alpha 1.50" };
    // Either border at 100 lifts the whole band: here 7.50 passes, although it exceeds the upper
    // end that applies by default.
    row("minUsedBorder 100: cheapest used") << one << -1 << 100
                                            << QStringList{ newTen, "offer A Alpha 7.50 1 used" }
                                            << QStringList{ "A Alpha 7.50" };
    row("usedBorder 100: cheaper new") << one << 100 << -1
                                       << QStringList{ newTen, "offer A Alpha 12.00 1 used" }
                                       << QStringList{ "A Alpha 10.00" };
    // A border of 50 asks for half off, so the band ends at 5.00 and 6.99, accepted at the default
    // of 30, is now too dear.
    row("usedBorder 50: band moves") << one << 50 << -1
                                     << QStringList{ newTen, "offer A Alpha 6.99 1 used" }
                                     << QStringList{ "A Alpha 10.00" };

    // A new offer at 0.00 does not count as a price to measure against. Without one there is no
    // band, and the cheapest used offer of all shops wins.
    row("no valid new offer: cheapest used") << one << -1 << -1
                                             << QStringList{ "offer A Alpha 0.00 1", "offer A Alpha 4.00 1 used",
                                                             "offer A Alpha 3.00 1 used", "offer A Beta 3.50 1 used" }
                                             << QStringList{ "A Alpha 3.00" };

    // Offers that cannot supply the wanted quantity give way to one that can.
    row("wanted 3: only the offer of 5") << QList<int>{ 3 } << -1 << -1
                                         << QStringList{ "offer A Alpha 2.00 1", "offer A Beta 9.00 5" }
                                         << QStringList{ "A Beta 9.00 x5" };
    // Neither offer covers 3 copies, so quantity decides nothing and the lower price wins, even
    // though it supplies fewer copies.
    row("wanted 3: offers of 1 and 2, cheaper wins") << QList<int>{ 3 } << -1 << -1
                                                     << QStringList{ "offer A Alpha 3.00 1", "offer A Alpha 4.00 2" }
                                                     << QStringList{ "A Alpha 3.00 x1" };
    // QMultiMap lists the values of one key newest first, so the first in the list is the offer
    // delivered last, the one with quantity 4.
    row("equal prices: first in the list stays") << one << -1 << -1
                                                 << QStringList{ "offer A Alpha 5.00 2", "offer A Alpha 5.00 3",
                                                                 "offer A Alpha 5.00 4" }
                                                 << QStringList{ "A Alpha 5.00 x4" };

    // Grouping by shop.
    row("equal shop counts: every shop takes part, lower key first")
        << QList<int>{ 1, 1, 1, 1 } << -1 << -1
        << QStringList{ "offer A Alpha 5.00 1", "offer B Beta 5.00 1", "offer C Alpha 4.00 1", "offer C Beta 6.00 1",
                        "offer D Alpha 6.00 1", "offer D Beta 4.00 1" }
        << QStringList{ "A Alpha 5.00", "B Beta 5.00", "C low", "D low" };
    // Alpha covers three media and Beta one, so A is taken from Alpha at 10.00 although Beta asks
    // 8.00.
    row("a shop with every medium beats a cheaper one")
        << QList<int>{ 1, 1, 1 } << -1 << -1
        << QStringList{ "offer A Alpha 10.00 1", "offer A Beta 8.00 1", "offer B Alpha 10.00 1",
                        "offer C Alpha 10.00 1" }
        << QStringList{ "A Alpha 10.00", "B Alpha 10.00", "C Alpha 10.00" };
    // Beta covers all three media and Alpha two. Coverage outweighs price: everything goes to Beta
    // at 9.00, although Alpha asks 5.00 for A and B.
    row("a later-ranked shop with every medium takes all")
        << QList<int>{ 1, 1, 1 } << -1 << -1
        << QStringList{ "offer A Alpha 5.00 1", "offer A Beta 9.00 1", "offer B Alpha 5.00 1", "offer B Beta 9.00 1",
                        "offer C Beta 9.00 1" }
        << QStringList{ "A Beta 9.00", "B Beta 9.00", "C Beta 9.00" };
    // Beta covers A, C, D and E, Alpha just A and B. A therefore goes to Beta at 3.00 despite
    // Alpha's 2.00, and B to the one shop that has it.
    row("mixed: each medium to the highest-ranked shop")
        << QList<int>{ 1, 1, 1, 1, 1 } << -1 << -1
        << QStringList{ "offer A Alpha 2.00 1", "offer A Beta 3.00 1", "offer B Alpha 5.00 1", "offer C Beta 9.00 1",
                        "offer D Beta 9.00 1", "offer E Beta 9.00 1" }
        << QStringList{ "A Beta 3.00", "B Alpha 5.00", "C Beta 9.00", "D Beta 9.00", "E Beta 9.00" };

    // Offers that cannot be bought, and media without offers.
    row("invalid and stray offers are never chosen")
        << QList<int>{ 1, 1 } << -1 << -1
        << QStringList{ "offer A Alpha 2.00 0", "offer A Alpha 1.00 1 notfound", "offer A Alpha 0.50 1 noshop",
                        "offer X Alpha 0.50 1", "offer A Alpha 8.00 1" }
        << QStringList{ "A Alpha 8.00", "B -" };
    // The medium must be absent from the result, not present with an empty offer.
    row("medium without offers gets none")
        << QList<int>{ 1, 1 } << -1 << -1 << QStringList{ "offer B Beta 5.00 1" }
        << QStringList{ "A -", "B Beta 5.00" };

    // Choices by hand through the row's menu.
    row("picked offer stays when cheaper ones arrive")
        << one << -1 << -1
        << QStringList{ newTen, "offer A Beta 8.00 1", "pick A shop:Alpha offer:1;10.00", "offer A Beta 2.00 1" }
        << QStringList{ "A Alpha 10.00" };
    // The NoShop entry drops both the picked offer and its shop, so Beta's 8.00 is open to A
    // again.
    row("Auto of Offers returns to the automatic choice")
        << one << -1 << -1
        << QStringList{ newTen, "offer A Beta 8.00 1", "pick A shop:Alpha offer:1;10.00",
                        "pick A shop:NoShop offer:Auto" }
        << QStringList{ "A Beta 8.00" };
    // Picking a shop fixes the shop but not the offer: Alpha's later 9.50 replaces its 10.00,
    // while Beta's 8.00 stays out.
    row("picked shop limits the choice to its offers")
        << one << -1 << -1
        << QStringList{ newTen, "offer A Alpha 12.00 1", "offer A Beta 8.00 1", "pick A shop:Alpha offer:Auto",
                        "offer A Alpha 9.50 1" }
        << QStringList{ "A Alpha 9.50" };
    // The shop's Auto entry releases the picked offer but keeps the shop, hence Alpha's 9.00 and
    // not Beta's 8.00.
    row("shop Auto after an offer pick")
        << one << -1 << -1
        << QStringList{ newTen, "offer A Alpha 9.00 1", "offer A Beta 8.00 1", "pick A shop:Alpha offer:1;10.00",
                        "pick A shop:Alpha offer:Auto" }
        << QStringList{ "A Alpha 9.00" };
    // Beta has offers for both media, yet the pick holds A at Alpha's 10.00 and just B goes to
    // Beta.
    row("picked medium counts for every shop with an offer for it")
        << QList<int>{ 1, 1 } << -1 << -1
        << QStringList{ newTen, "offer A Beta 8.00 1", "offer B Beta 5.00 1", "pick A shop:Alpha offer:1;10.00" }
        << QStringList{ "A Alpha 10.00", "B Beta 5.00" };
    // The entry shows 10.00 for a price of 10.004. It must exist and be clicked, but the automatic
    // choice stays in force.
    row("price with more than two decimals cannot be picked")
        << one << -1 << -1
        << QStringList{ "offer A Alpha 10.004 1", "offer A Beta 8.00 1", "pick A shop:Alpha offer:1;10.00" }
        << QStringList{ "A Beta 8.00" };

    // A medium that gets nothing in a run keeps no offer from an earlier run.
    row("unloaded shop: its media show no offer")
        << QList<int>{ 1, 1 } << -1 << -1
        << QStringList{ newTen, "offer A Beta 7.00 1", "offer B Beta 4.00 1", "unload Beta" }
        << QStringList{ "A Alpha 10.00", "B -" };
    // A picked shop that is gone no longer limits the choice, so the medium is not left without an
    // offer.
    row("picked shop unloaded: back to the automatic choice")
        << one << -1 << -1
        << QStringList{ newTen, "offer A Beta 12.00 1", "pick A shop:Beta offer:Auto", "unload Beta" }
        << QStringList{ "A Alpha 10.00" };
}

void TestBasketOptimisation::offerChoice()
{
    QFETCH(QList<int>, wanted);
    QFETCH(int, usedBorder);
    QFETCH(int, minUsedBorder);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    {
        // The cart already exists from init(), so these rows rely on it reading the borders after
        // its construction. The block ends before the first addMedium(), and the settings object
        // with it.
        QSettings settings;
        if (usedBorder >= 0)
            settings.setValue(QStringLiteral("usedBorder"), usedBorder);
        if (minUsedBorder >= 0)
            settings.setValue(QStringLiteral("minUsedBorder"), minUsedBorder);
    }

    QMap<QString, Medium*> media;
    for (int i = 0; i < wanted.size(); ++i) {
        const QString letter(QChar('A' + i));
        // Title and number differ for each medium, so each gets a row of its own.
        Medium* original = f.book(letter, QStringLiteral("40000000000%1").arg(i));
        // Adding the same original again raises the quantity of its row: 3 wanted copies mean
        // three calls and still one row.
        for (int n = 0; n < wanted.at(i); ++n)
            f.cart->addMedium(original);
        // Keeps the cart's copy, not the original, because the chosen offers are keyed by the
        // copy. The medium just added is expected in the last row, i.
        media.insert(letter, f.row(i));
    }
    QCOMPARE(f.rows(), wanted.size());
    // Never added to the cart, so an offer for it carries a pointer that belongs to no row.
    Medium* stray = f.book(QStringLiteral("X"));
    media.insert(QStringLiteral("X"), stray);

    for (const QString& step : qAsConst(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.at(0) == QLatin1String("offer")) {
            BuyData offer;
            offer.medium = media.value(words.at(1));
            offer.shop = f.shop(words.at(2));
            offer.price = words.at(3).toFloat();
            offer.quantity = words.at(4).toInt();
            offer.used = words.contains(QStringLiteral("used"));
            offer.found = !words.contains(QStringLiteral("notfound"));
            offer.currency = QStringLiteral("EUR");
            FakeShop* sender = f.shop(words.at(2));
            if (words.contains(QStringLiteral("noshop")))
                offer.shop = nullptr;
            // Emitted directly, since deliver() always marks an offer as found and names its shop.
            // The sender is looked up apart from offer.shop, so a "noshop" offer still comes from
            // a real shop.
            emit sender->foundBuyData(offer);
        } else if (words.at(0) == QLatin1String("pick")) {
            // Entry names contain a space themselves, as in "shop:Alpha offer:1;10.00", so the
            // remaining words are joined again.
            const QString entry = words.mid(2).join(QLatin1Char(' '));
            // The picker must exist before the menu opens: its timer finds the popup while
            // openMenu() is still running, and picked is read right after that returns.
            MenuPicker picker(entry);
            f.openMenu(media.value(words.at(1)));
            QVERIFY2(picker.picked, qPrintable(step));
        } else if (words.at(0) == QLatin1String("unload")) {
            // A reference to the fixture's own pointer: clearing it keeps stop() from deleting the
            // shop twice.
            FakeShop*& shop = words.at(1) == QLatin1String("Alpha") ? f.alpha : f.beta;
            delete shop;
            shop = nullptr;
        }
    }

    // Shops by name before any was unloaded; low and high from the pointers.
    const QMap<Medium*, BuyData> chosen = f.delegate()->buyDataList();
    for (const QString& expectation : qAsConst(expected)) {
        const QStringList words = expectation.split(QLatin1Char(' '));
        Medium* medium = media.value(words.at(0));
        // Catches an expectation whose letter has no medium in this row.
        QVERIFY(medium);
        if (words.at(1) == QLatin1String("-")) {
            QVERIFY2(!chosen.contains(medium), qPrintable(expectation));
            continue;
        }
        // Checked first, because value() would return a default offer for a missing medium and
        // blur the failure.
        QVERIFY2(chosen.contains(medium), qPrintable(expectation));
        const BuyData offer = chosen.value(medium);
        QCOMPARE(offer.medium, medium);
        QString shopName = words.at(1);
        // Between shops of equal rank the pointer order decides, which is known only at run time;
        // "low" and "high" are turned into names here.
        if (shopName == QLatin1String("low"))
            shopName = f.lowShop()->name();
        else if (shopName == QLatin1String("high"))
            shopName = f.highShop()->name();
        QVERIFY2(offer.shop == f.shop(shopName), qPrintable(expectation));
        // Price and quantity are optional: "A Beta 9.00 x5" checks 9.00 and 5, while "C low"
        // checks the shop alone.
        for (const QString& word : words.mid(2)) {
            if (word.startsWith(QLatin1Char('x')))
                QCOMPARE(offer.quantity, word.mid(1).toInt());
            else
                QCOMPARE(offer.price, word.toFloat());
        }
    }
    // No further medium may have an offer: with "A Alpha 8.00" and "B -" expected, 2 - 1 leaves
    // exactly one entry. This also catches an offer taken for the stray X.
    QCOMPARE(chosen.size(), expected.size() - expected.filter(QStringLiteral(" -")).size());
}

// Supplies main() with the application object that the cart's widgets need. The include after it
// brings in the meta-object code, as the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestBasketOptimisation)
#include "tst_basketoptimisation.moc"
