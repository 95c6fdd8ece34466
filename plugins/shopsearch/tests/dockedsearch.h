#ifndef SHOPTEST_DOCKEDSEARCH_H
#define SHOPTEST_DOCKEDSEARCH_H

// The shop as the program's windows use it: a book kind that the search
// dock offers, and that dock in a shown main window with a shopping cart.

#include "amazon.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include "views/searchwidget.h"
#include "views/shoppingcart.h"

#include <dialoganswerer.h>
#include <stubmediaplugin.h>
#include <testdatabase.h>
#include <vobject.h>
#include <vpartmainwindow.h>
#include <vsqldatabase.h>

#include <QPointer>

namespace ShopTest {

// The cart copies media through their meta-object: a book of the stored
// "book" kind keeps its kind in the copy, so no category dialog asks.
class CartBook : public Medium
{
    Q_OBJECT
public:
    Q_INVOKABLE CartBook()
        : Medium(QStringLiteral("Book"), QStringLiteral("book"), QStringLiteral("sorvanite_books"), nullptr, nullptr)
    {
    }
};

// The book kind as a media-type plug-in offers it to the search dock.
class CartBookModel : public MediaModel
{
    Q_OBJECT
public:
    explicit CartBookModel(VQueryThread* thread)
        : MediaModel(static_cast<QObject*>(nullptr))
    {
        setupModel(thread);
    }
    Medium* newMedium() const override { return new CartBook; }
};

class BookKind : public SorvTest::StubMediaPlugin
{
    Q_OBJECT
public:
    MediaModel* newModel(QString type, VQueryThread* thread) override
    {
        if (type != QLatin1String("book"))
            return nullptr;
        auto* model = new CartBookModel(thread);
        made = model;
        return model;
    }
    QStringList supportedMaterialTypes() override { return { QStringLiteral("book") }; }
    QStringList translateMaterialType(QString key) override
    {
        return key == QLatin1String("book") ? QStringList{ QStringLiteral("Book"), QStringLiteral("A book") } : QStringList();
    }
    QString untranslateMaterialType(QString name) override
    {
        return name == QLatin1String("Book") ? QStringLiteral("book") : QString();
    }

    // The last model made, which a search fills.
    QPointer<MediaModel> made;
};

// The search dock of a shown main window, with a shopping cart, wired as the
// program wires them: the dock's and the shop's messages go to the window.
// Every dialog is answered as the test says; one it does not expect fails
// it.
struct DockedSearch
{
    explicit DockedSearch(Amazon* plugin)
    {
        answerer.setRejectUnexpected(true);
        auto* cart = new ShoppingCart(QList<SearchPlugin*>() << plugin, &window);
        dock = new SearchWidget;
        VObject::connectByPass(&window, dock);
        VObject::connectByPass(&window, plugin);
        dock->init({ &kind }, { plugin }, cart);
        window.show();
    }

    // A search for a book of this title, typed into the dock.
    void searchBook(const QString& title)
    {
        dock->typeEdit->setCurrentText(QStringLiteral("Book"));
        dock->titleEdit->setText(title);
        dock->searchButton->click();
    }

    SorvTest::DialogAnswerer answerer;
    BookKind kind;
    VPartMainWindow window;
    SearchWidget* dock = nullptr;
};

// The catalogue knows the book kind and a user for the dock's searches.
inline bool prepareDockSearch(SorvTest::TestDatabase& db)
{
    return db.exec(QStringLiteral("INSERT INTO sorvanite_materialtypes (name) SELECT 'book' FROM DUAL "
                                  "WHERE NOT EXISTS (SELECT id FROM sorvanite_materialtypes WHERE name='book')"))
        && db.exec(QStringLiteral("INSERT IGNORE INTO sorvanite_users (id, name, givenName, userName, email) "
                                  "VALUES (1, 'Buyer', 'B', '%1', '')")
                       .arg(VSqlDatabase::database().userName()));
}

}

#endif
