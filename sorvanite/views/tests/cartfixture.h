#ifndef CARTFIXTURE_H
#define CARTFIXTURE_H

// What the shopping-cart tests stand on: shops compiled into the test that
// record what the cart asks of them, a catalogue on the private server, a
// cart with two shops, and a picker for entries of the cart's context menu.

#include <mediamodelfixture.h>

#include "model/buydata.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/searchplugin.h"
#include "views/shoppingcart.h"
#include "widgets/delegateshoppingcart.h"

#include <dialoganswerer.h>
#include <vpushbutton.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPair>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace CartTest {

// Every purchase call of every shop, in order, as the shop's name.
inline QStringList& purchaseLog()
{
    static QStringList log;
    return log;
}

// A shop that answers as the test tells it.
class FakeShop : public SearchPlugin
{
    Q_OBJECT
    Q_INTERFACES(SorvanitePlugin SearchPlugin)
public:
    explicit FakeShop(const QString& shopName) : m_name(shopName) {}

    bool initiate() override { return true; }
    bool unload() override { return true; }
    QString name() const override { return m_name; }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QStringLiteral("Shop for tests"); }
    QString settingsGroup() override { return m_name; }
    QMap<QString, QString> supportedAttributes() override { return {}; }
    QMap<QString, QString> supportedCategories() override { return {}; }
    VSettingsModelItem* settingsModelItem() override { return nullptr; }
    VSetupWizardObject* wizardObject() override { return nullptr; }
    bool search(MediaModel*, QList<SqlConstraint>) override { return false; }
    void recieveBuyData(Medium* medium) override
    {
        asked.append(medium);
        if (answer)
            answer(medium);
    }
    bool purchase(QList<BuyData> offers, QMap<Medium*, int> quantities) override
    {
        purchases.append(qMakePair(offers, quantities));
        purchaseLog().append(m_name);
        if (during)
            during();
        return accept;
    }
    bool operator==(const SearchPlugin& other) const override { return this == &other; }
    bool operator!=(const SearchPlugin& other) const override { return this != &other; }

    // Delivers an offer of this shop, as an answer from the shop would.
    void deliver(Medium* medium, float price, int quantity = 1, bool used = false,
                 const QString& currency = QStringLiteral("EUR"))
    {
        BuyData offer;
        offer.medium = medium;
        offer.shop = this;
        offer.found = true;
        offer.price = price;
        offer.quantity = quantity;
        offer.used = used;
        offer.currency = currency;
        emit foundBuyData(offer);
    }

    QList<Medium*> asked;
    QList<QPair<QList<BuyData>, QMap<Medium*, int>>> purchases;
    bool accept = false;
    std::function<void(Medium*)> answer;
    // Runs while the purchase window would be open.
    std::function<void()> during;

signals:
    void foundBuyData(const BuyData& offer) override;

private:
    QString m_name;
};

// Waits for the next popup menu, records its entries and then closes it and
// triggers the entry whose object name (or else text) is `pick`, as a click
// on it does; an empty pick only closes the menu.
class MenuPicker : public QObject
{
public:
    struct Entry
    {
        QString name;
        QString text;
        bool checked = false;
    };

    explicit MenuPicker(const QString& pick = QString()) : m_pick(pick)
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() { poll(); });
        m_timer.start(10);
    }

    bool opened = false;
    bool picked = false;
    // Every entry in menu order, submenus in place of their entry.
    QList<Entry> entries;

    Entry entry(const QString& name) const
    {
        for (const Entry& e : entries) {
            if (e.name == name)
                return e;
        }
        return Entry();
    }
    QStringList names() const
    {
        QStringList list;
        for (const Entry& e : entries)
            list << (e.name.isEmpty() ? e.text : e.name);
        return list;
    }

private:
    void record(QMenu* menu, QAction** chosen)
    {
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions) {
            if (action->menu()) {
                entries.append({ QString(), action->text(), false });
                record(action->menu(), chosen);
                continue;
            }
            entries.append({ action->objectName(), action->text(), action->isChecked() });
            if (!*chosen && !m_pick.isEmpty() && (action->objectName() == m_pick || action->text() == m_pick))
                *chosen = action;
        }
    }

    void poll()
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        m_timer.stop();
        opened = true;
        QAction* chosen = nullptr;
        record(menu, &chosen);
        menu->hide();
        if (chosen) {
            picked = true;
            chosen->trigger();
        }
    }

    QString m_pick;
    QTimer m_timer;
};

// A catalogue, two shops and a cart over them; the cart is shown so that its
// rows can be clicked and their menus opened.
class CartFixture
{
public:
    MediaTest::Catalogue cat;
    FakeShop* alpha = nullptr;
    FakeShop* beta = nullptr;
    ShoppingCart* cart = nullptr;
    QList<Medium*> originals;
    // A purchase ends in the dialog for unsaved media: rejected unless a
    // test queues an answer.
    std::unique_ptr<SorvTest::DialogAnswerer> answerer;

    void setUp(const QString& tag) { cat.setUp(tag); }
    void tearDown() { cat.tearDown(); }

    void start()
    {
        cat.reset();
        purchaseLog().clear();
        answerer = std::make_unique<SorvTest::DialogAnswerer>();
        answerer->setRejectUnexpected(true);
        alpha = new FakeShop(QStringLiteral("Alpha"));
        beta = new FakeShop(QStringLiteral("Beta"));
        cart = new ShoppingCart(QList<SearchPlugin*>() << alpha << beta);
        cart->resize(400, 600);
        cart->show();
    }

    void stop()
    {
        delete cart;
        cart = nullptr;
        delete alpha;
        alpha = nullptr;
        delete beta;
        beta = nullptr;
        qDeleteAll(originals);
        originals.clear();
        answerer.reset();
    }

    // A medium as the result table hands it over; it stays the test's.
    Medium* book(const QString& title, const QString& ean = QString())
    {
        auto* medium = new Medium();
        medium->setTitle(title);
        if (!ean.isEmpty())
            medium->setMIN(ean, QStringLiteral("EAN"));
        originals.append(medium);
        return medium;
    }

    FakeShop* shop(const QString& name) const
    {
        if (name == QLatin1String("Alpha"))
            return alpha;
        if (name == QLatin1String("Beta"))
            return beta;
        return nullptr;
    }
    // The shop whose pointer comes first in key order, and the other.
    FakeShop* lowShop() const { return std::less<SearchPlugin*>()(alpha, beta) ? alpha : beta; }
    FakeShop* highShop() const { return lowShop() == alpha ? beta : alpha; }

    ShoppingCartListView* view() const { return cart->findChild<ShoppingCartListView*>(); }
    MediaModel* model() const { return view() ? qobject_cast<MediaModel*>(view()->model()) : nullptr; }
    DelegateShoppingCart* delegate() const
    {
        return view() ? qobject_cast<DelegateShoppingCart*>(view()->itemDelegate()) : nullptr;
    }
    QString total() const
    {
        auto* label = cart->findChild<QLabel*>(QStringLiteral("sumLabel"));
        return label ? label->text() : QString();
    }
    VPushButton* button(const QString& name) const { return cart->findChild<VPushButton*>(name); }

    int rows() const { return model() ? model()->rowCount() : 0; }
    // The cart's copy in a row.
    Medium* row(int r) const { return model() ? model()->mediumFromIndex(model()->index(r, 0)) : nullptr; }
    QStringList titles() const
    {
        QStringList list;
        for (int r = 0; r < rows(); ++r)
            list << row(r)->title();
        return list;
    }
    BuyData chosen(Medium* copy) const { return delegate()->buyDataList().value(copy); }

    QPoint center(Medium* copy) const
    {
        return view()->visualRect(model()->indexFromMedium(copy)).center();
    }
    void click(Medium* copy) const { QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, center(copy)); }
    // Opens the context menu of a row, as a right click there does; a
    // MenuPicker made before acts in it.
    void openMenu(Medium* copy) const { emit view()->customContextMenuRequested(center(copy)); }
};

}

#endif
