/*
 * Tests three small classes without a database: a constraint made of SQL text and bound values, a
 * shop offer, and a progress widget. The first two are checked for validity, equality and copying
 * from tables of rows; the offer tests start from one valid offer and alter a single field, so a
 * changed result can be put down to that field. The widget is reached through its child widgets'
 * object names and driven by a small signal source. Its removal tests deliver deferred deletions
 * by hand, because no event loop runs between their steps.
 */
#include "model/buydata.h"
#include "widgets/progressstatuswidget.h"
#include "model/sqlconstraint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Stand-ins for a medium and a shop: BuyData only keeps their addresses.
Medium* const someMedium = reinterpret_cast<Medium*>(quintptr(0x1000));
// Differs from the first address so that a comparison of pointers can tell them apart. None of
// these addresses may be dereferenced, as there is no object behind them.
Medium* const otherMedium = reinterpret_cast<Medium*>(quintptr(0x2000));
SearchPlugin* const someShop = reinterpret_cast<SearchPlugin*>(quintptr(0x3000));
SearchPlugin* const otherShop = reinterpret_cast<SearchPlugin*>(quintptr(0x4000));

// Binds the values in list order, which the equality tests rely on.
SqlConstraint makeConstraint(const QString& text, const QVariantList& values)
{
    SqlConstraint c;
    c.setConstraint(text);
    for (const QVariant& v : values)
        c.addBindValue(v);
    return c;
}

// The common starting point, valid as it stands. The rating is 0 on purpose: an offer without one
// still has to count as valid.
BuyData validOffer()
{
    BuyData d;
    d.medium = someMedium;
    d.shop = someShop;
    d.found = true;
    d.price = 12.5f;
    d.used = false;
    d.currency = QStringLiteral("EUR");
    d.quantity = 3;
    d.rating = 0;
    d.shopData = QStringLiteral("offer-17");
    return d;
}

// Names one altered field per value, so a data row can say what differs without carrying a whole
// offer.
enum class Change { None, Medium, Shop, Found, Price, Used, Currency, Quantity, Rating, ShopData, NoMedium, NoShop };

// Takes the offer by value, so the caller's one stays as it was and can be compared with the
// result.
BuyData changed(BuyData d, Change change)
{
    switch (change) {
    // The switch has no default, so a compiler can warn when a new Change is left out here.
    case Change::None: break;
    case Change::Medium: d.medium = otherMedium; break;
    case Change::Shop: d.shop = otherShop; break;
    case Change::Found: d.found = false; break;
    case Change::Price: d.price = 0; break;
    case Change::Used: d.used = true; break;
    case Change::Currency: d.currency = QStringLiteral("USD"); break;
    case Change::Quantity: d.quantity = 0; break;
    case Change::Rating: d.rating = 4.5f; break;
    case Change::ShopData: d.shopData = QStringLiteral("offer-18"); break;
    case Change::NoMedium: d.medium = nullptr; break;
    case Change::NoShop: d.shop = nullptr; break;
    }
    return d;
}

// A background job as the widget's users have one: steps, then an end signal.
class Worker : public QObject
{
    Q_OBJECT
signals:
    void step();
    void finished();
};

// Found by object name, so renaming the child in the widget's form makes this return nullptr.
QProgressBar* bar(ProgressStatusWidget& w)
{
    return w.findChild<QProgressBar*>(QStringLiteral("progressBar"));
}

QPushButton* cancelButton(ProgressStatusWidget& w)
{
    return w.findChild<QPushButton*>(QStringLiteral("cancelButton"));
}

// deleteLater() just posts an event, and a test function without an event loop would not see it
// handled. Sending the posted events of this type, for any receiver, makes the deletion happen
// now.
void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Lets Change be used as a column type in addColumn and QFETCH. The macro has to stand outside any
// namespace, hence after the unnamed one is closed.
Q_DECLARE_METATYPE(Change)

class TestSmallValues : public QObject
{
    Q_OBJECT
private slots:
    void constraintValidity_data();
    void constraintValidity();
    void constraintEquality_data();
    void constraintEquality();
    void constraintKeepsBindOrder();

    void offerDefaults();
    void offerValidity_data();
    void offerValidity();
    void offerEquality_data();
    void offerEquality();
    void offerCopiesAndTravelsInVariant();

    void progressForm();
    void progressRange_data();
    void progressRange();
    void progressStopsAtMaximum();
    void progressTexts();
    void progressCancel();
    void progressRemovedBySignal();
    void progressRemovedDirectly();
};

// The rows show that validity needs both a text and at least one value. The values are not counted
// against the placeholders here, and a text without any, "wish=1", is invalid as well.
void TestSmallValues::constraintValidity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("valid");

    QTest::newRow("empty") << QString() << QVariantList() << false;
    QTest::newRow("text without value") << QStringLiteral("title LIKE ?") << QVariantList() << false;
    QTest::newRow("text with one value") << QStringLiteral("title LIKE ?") << QVariantList{QStringLiteral("%Dune%")} << true;
    QTest::newRow("value without text") << QString() << QVariantList{1} << false;
    QTest::newRow("fixed flag text") << QStringLiteral("wish=1") << QVariantList() << false;
}

void TestSmallValues::constraintValidity()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, values);
    QFETCH(bool, valid);

    const SqlConstraint c = makeConstraint(text, values);
    QCOMPARE(c.isValid(), valid);
    // The text can be read back even when the constraint is not valid.
    QCOMPARE(c.constraint(), text);
}

void TestSmallValues::constraintEquality_data()
{
    QTest::addColumn<QString>("textA");
    QTest::addColumn<QVariantList>("valuesA");
    QTest::addColumn<QString>("textB");
    QTest::addColumn<QVariantList>("valuesB");
    QTest::addColumn<bool>("equal");

    const QString between = QStringLiteral("year BETWEEN ? AND ?");
    QTest::newRow("same") << between << QVariantList{1, 2} << between << QVariantList{1, 2} << true;
    // Order counts: 1, 2 and 2, 1 would select different years for the same text.
    QTest::newRow("swapped values") << between << QVariantList{1, 2} << between << QVariantList{2, 1} << false;
    QTest::newRow("one value fewer") << between << QVariantList{1, 2} << between << QVariantList{1} << false;
    QTest::newRow("other text") << between << QVariantList{1, 2} << QStringLiteral("id BETWEEN ? AND ?")
                                << QVariantList{1, 2} << false;
    // Equality does not ask for validity: two empty constraints are equal although neither is
    // valid.
    QTest::newRow("both empty") << QString() << QVariantList() << QString() << QVariantList() << true;
}

void TestSmallValues::constraintEquality()
{
    QFETCH(QString, textA);
    QFETCH(QVariantList, valuesA);
    QFETCH(QString, textB);
    QFETCH(QVariantList, valuesB);
    QFETCH(bool, equal);

    const SqlConstraint a = makeConstraint(textA, valuesA);
    const SqlConstraint b = makeConstraint(textB, valuesB);
    // Compared both ways round and with !=, so the operators cannot disagree about the same pair.
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void TestSmallValues::constraintKeepsBindOrder()
{
    SqlConstraint c;
    c.setConstraint(QStringLiteral("title LIKE ? AND year > ? AND wish = ?"));
    c.addBindValue(QStringLiteral("%a%"));
    c.addBindValue(1990);
    c.addBindValue(true);

    // The position decides which placeholder gets a value, so the text, the year and the flag have
    // to come back exactly as they were added.
    const QVariantList expected{QStringLiteral("%a%"), 1990, true};
    QCOMPARE(c.bindValues(), expected);

    // A copy is independent: adding to it leaves the original alone.
    SqlConstraint copy = c;
    QCOMPARE(copy, c);
    // The copy now has four values, and the original must still have its three.
    copy.addBindValue(5);
    QCOMPARE(c.bindValues().size(), 3);
    QVERIFY(copy != c);
}

void TestSmallValues::offerDefaults()
{
    const BuyData d;
    // The cast gives the null pointer the type of the field, since QCOMPARE wants both sides to
    // have the same type.
    QCOMPARE(d.medium, static_cast<Medium*>(nullptr));
    QCOMPARE(d.shop, static_cast<SearchPlugin*>(nullptr));
    QCOMPARE(d.found, false);
    QCOMPARE(d.price, 0.0f);
    QCOMPARE(d.used, false);
    QVERIFY(d.currency.isEmpty());
    QCOMPARE(d.quantity, 0);
    QCOMPARE(d.rating, 0.0f);
    QVERIFY(d.shopData.isEmpty());
    QVERIFY(!d.isValid());
}

// Each row but the first changes one field of a valid offer. Being used does not spoil it, while a
// zero quantity, a zero price, a missing medium or shop, or not being found each does.
void TestSmallValues::offerValidity_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("valid");

    QTest::newRow("complete offer") << Change::None << true;
    QTest::newRow("used offer") << Change::Used << true;
    QTest::newRow("quantity 0") << Change::Quantity << false;
    QTest::newRow("price 0") << Change::Price << false;
    QTest::newRow("not found") << Change::Found << false;
    QTest::newRow("no shop") << Change::NoShop << false;
    QTest::newRow("no medium") << Change::NoMedium << false;
}

void TestSmallValues::offerValidity()
{
    QFETCH(Change, change);
    QFETCH(bool, valid);
    QCOMPARE(changed(validOffer(), change).isValid(), valid);
}

void TestSmallValues::offerEquality_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << Change::None << true;
    // Currency and shopData are left out of the comparison, so 12.5 EUR equals 12.5 USD. Code that
    // cares about either has to compare it separately, as the copy test below does.
    QTest::newRow("other currency") << Change::Currency << true;
    QTest::newRow("other shopData") << Change::ShopData << true;
    QTest::newRow("other rating") << Change::Rating << false;
    QTest::newRow("other medium") << Change::Medium << false;
    QTest::newRow("other shop") << Change::Shop << false;
    QTest::newRow("not found") << Change::Found << false;
    QTest::newRow("other price") << Change::Price << false;
    QTest::newRow("used") << Change::Used << false;
    QTest::newRow("other quantity") << Change::Quantity << false;
}

void TestSmallValues::offerEquality()
{
    QFETCH(Change, change);
    QFETCH(bool, equal);

    const BuyData a = validOffer();
    // Derived from a, so the two differ in the chosen field alone, or not at all for Change::None.
    const BuyData b = changed(a, change);
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void TestSmallValues::offerCopiesAndTravelsInVariant()
{
    const BuyData original = validOffer();
    BuyData copy = original;
    // Checked one by one, because == would not notice if a copy lost its currency or shopData.
    QCOMPARE(copy.currency, original.currency);
    QCOMPARE(copy.shopData, original.shopData);
    copy.quantity = 7;
    QCOMPARE(original.quantity, 3);

    // Offers are carried by signal, so they must fit in a QVariant whole.
    const BuyData back = QVariant::fromValue(original).value<BuyData>();
    QVERIFY(back == original);
    QCOMPARE(back.currency, original.currency);
    QCOMPARE(back.shopData, original.shopData);
}

void TestSmallValues::progressForm()
{
    ProgressStatusWidget w;
    QCOMPARE(w.objectName(), QStringLiteral("ProgressStatusWidget"));
    // With this attribute close() also deletes the widget, so an instance on the stack, as here,
    // must not be closed.
    QVERIFY(w.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(w.windowTitle(), QStringLiteral("Progress"));
    QVERIFY(!w.wasCanceled());

    QLabel* label = w.findChild<QLabel*>(QStringLiteral("label"));
    QVERIFY(label);
    QVERIFY(label->text().isEmpty());
    QVERIFY(bar(w));
    QCOMPARE(w.value(), 0);
    QVERIFY(cancelButton(w));
    QVERIFY(cancelButton(w)->text().isEmpty());
}

void TestSmallValues::progressRange_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("expectedMin");

    // A minimum of -1 is a marker and not a bound: it selects the setRange() that takes a maximum
    // alone, which has to start at 0.
    QTest::newRow("maximum only") << -1 << 5 << 0;
    QTest::newRow("minimum and maximum") << 2 << 8 << 2;
}

void TestSmallValues::progressRange()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, expectedMin);

    ProgressStatusWidget w;
    if (min < 0)
        w.setRange(max);
    else
        w.setRange(min, max);
    QCOMPARE(bar(w)->minimum(), expectedMin);
    QCOMPARE(bar(w)->maximum(), max);

    // Stays within both ranges: 1 and then 2 for the range from 0 to 5, 3 and then 4 for the one
    // from 2 to 8.
    w.setValue(expectedMin + 1);
    QCOMPARE(w.value(), expectedMin + 1);
    w.increaseValue();
    QCOMPARE(w.value(), expectedMin + 2);
}

void TestSmallValues::progressStopsAtMaximum()
{
    ProgressStatusWidget w;
    w.setRange(5);
    w.setValue(4);
    w.increaseValue();
    QCOMPARE(w.value(), 5);
    // The value is already 5, the maximum, so a further step must have no effect; a job may report
    // more steps than were announced.
    w.increaseValue();
    QCOMPARE(w.value(), 5);
}

void TestSmallValues::progressTexts()
{
    ProgressStatusWidget w;
    w.setLabel(QStringLiteral("Checking prefixes"));
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Checking prefixes"));

    w.setRange(10);
    w.setValue(3);
    // In a progress bar's format %v stands for the value and %m for the maximum, so 3 and 10 give
    // "3 of 10".
    w.setFormat(QStringLiteral("%v of %m"));
    QCOMPARE(bar(w)->format(), QStringLiteral("%v of %m"));
    QCOMPARE(bar(w)->text(), QStringLiteral("3 of 10"));
}

void TestSmallValues::progressCancel()
{
    ProgressStatusWidget w;
    w.show();
    // The clicks below are meant for a window that is really shown, so the test waits for it
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QList<bool> seenInSlot;
    // Records the flag as a receiver sees it during the signal, which differs from what a caller
    // reads afterwards.
    connect(&w, &ProgressStatusWidget::canceled, this, [&] { seenInSlot.append(w.wasCanceled()); });
    QSignalSpy spy(&w, &ProgressStatusWidget::canceled);

    QTest::mouseClick(cancelButton(w), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QVERIFY(w.wasCanceled());

    // The button stays usable after the first click: the signal is sent again and the flag stays
    // set.
    QTest::mouseClick(cancelButton(w), Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QVERIFY(w.wasCanceled());

    // The first receiver runs before the flag is set.
    QCOMPARE(seenInSlot, (QList<bool>{false, true}));
}

void TestSmallValues::progressRemovedBySignal()
{
    Worker worker;
    // On the heap because the widget deletes itself. QPointer turns null at that moment, which is
    // how the test notices.
    QPointer<ProgressStatusWidget> w = new ProgressStatusWidget;
    w->setRange(10);
    w->setValue(3);
    connect(&worker, &Worker::step, w.data(), &ProgressStatusWidget::increaseValue);
    connect(&worker, &Worker::finished, w.data(), &ProgressStatusWidget::removeMe);

    // Another receiver of the worker keeps its connection.
    int stepsElsewhere = 0;
    // Counts the steps independently of the widget, to show that removing it cuts its own
    // connections and not those of others.
    connect(&worker, &Worker::step, this, [&] { ++stepsElsewhere; });

    emit worker.step();
    QCOMPARE(w->value(), 4);

    // removeMe() puts the deletion off, so the widget still exists after the signal and can be
    // asked for its value.
    emit worker.finished();
    QVERIFY(w);
    // Cut before the deletion happens: late steps no longer reach the widget.
    emit worker.step();
    QCOMPARE(w->value(), 4);
    // Both steps so far arrived here, while the widget saw just the first and stayed at 4.
    QCOMPARE(stepsElsewhere, 2);

    flushDeferredDeletes();
    QVERIFY(w.isNull());

    // The worker outlives the widget and may go on sending; the count of three shows that the
    // other receiver is still served.
    emit worker.step();
    emit worker.finished();
    QCOMPARE(stepsElsewhere, 3);
}

void TestSmallValues::progressRemovedDirectly()
{
    QWidget owner;
    // Has a parent this time, so the widget must also vanish from its owner's children before the
    // owner itself is destroyed.
    QPointer<ProgressStatusWidget> w = new ProgressStatusWidget(&owner);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QVERIFY(w->isVisible());

    w->removeMe();
    // Null is asked first, because the pointer may be used only while the widget exists. Either
    // way it must no longer be seen right after the call.
    QVERIFY(w.isNull() || !w->isVisible());
    flushDeferredDeletes();
    QVERIFY(w.isNull());
    QVERIFY(owner.findChildren<ProgressStatusWidget*>().isEmpty());
}

// Brings main() with an application object, without which the widget tests could not create a
// QWidget. The included moc file serves both Worker and the test class, as both are declared in
// this source file.
QTEST_MAIN(TestSmallValues)
#include "tst_smallvalues.moc"
