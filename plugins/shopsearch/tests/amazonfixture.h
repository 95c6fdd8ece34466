#ifndef AMAZONFIXTURE_H
#define AMAZONFIXTURE_H

// What the shop plug-in's tests stand on: a fake shop over HTTPS on
// 127.0.0.1 with a certificate made at test time, the "DE" locale pointed at
// it, stored settings complete enough that no dialog shows, the core schema on
// the private server, the real MIN validators, and a book kind whose medium
// records what the plug-in sets by attribute key.

#include "amazon.h"
#include "amazonidentity.h"
#include "itemsearch.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include "testpaths.h"

#include <catalogue.h>
#include <httpserver.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testcertificate.h>
#include <testdatabase.h>

#include <vsqldatabase.h>

#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace ShopTest {

// A book: the generic attributes plus five of its own, which the stored
// mapping pairs with the shop's five.
class ShopBook : public Medium
{
public:
    ShopBook()
        : Medium(QStringLiteral("Book"), QStringLiteral("book"), QStringLiteral("sorvanite_books"), nullptr, nullptr)
    {
    }

    QList<ColKeyTrans> supportedAttrs() const override
    {
        QList<ColKeyTrans> attrs = Medium::supportedAttrs();
        int col = attrs.size();
        for (const char* key : { "bookEdition", "bookPages", "bookDate", "bookDiscs", "bookTrack" })
            attrs.append(ColKeyTrans(col++, QLatin1String(key), QLatin1String(key)));
        return attrs;
    }

    bool setValue(QString key, QVariant value) override
    {
        values.append(qMakePair(key, value));
        return Medium::setValue(key, value);
    }

    QList<QVariant> valuesOf(const QString& key) const
    {
        QList<QVariant> found;
        for (const auto& entry : values)
            if (entry.first == key)
                found.append(entry.second);
        return found;
    }

    QList<QPair<QString, QVariant>> values;
};

class ShopModel : public MediaModel
{
public:
    ShopModel()
        : MediaModel(static_cast<QObject*>(nullptr))
    {
    }
    Medium* newMedium() const override { return new ShopBook; }
    ShopBook* book(int row) const { return dynamic_cast<ShopBook*>(mediumFromIndex(index(row, 0))); }
};

// Reply documents in the shop's default namespace.
inline QByteArray response(const QByteArray& inner, const QByteArray& validity = "True")
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<ItemSearchResponse xmlns=\"http://webservices.amazon.com/AWSECommerceService/2009-06-01\">"
                             "<Items><Request><IsValid>")
        + validity + QByteArrayLiteral("</IsValid></Request>") + inner
        + QByteArrayLiteral("</Items></ItemSearchResponse>");
}

inline QByteArray itemPage(int results, int pages, const QByteArray& items)
{
    return response("<TotalResults>" + QByteArray::number(results) + "</TotalResults><TotalPages>"
                    + QByteArray::number(pages) + "</TotalPages>" + items);
}

inline QByteArray offerPage(int offers, int pages, const QByteArray& item)
{
    return response("<TotalOffers>" + QByteArray::number(offers) + "</TotalOffers><TotalOfferPages>"
                    + QByteArray::number(pages) + "</TotalOfferPages>" + item);
}

inline QByteArray titledItem(const QByteArray& title)
{
    return "<Item><ASIN>A" + title.toHex() + "</ASIN><ItemAttributes><Title>" + title
        + "</Title></ItemAttributes></Item>";
}

// One page of `items` titled items, each with a review of about
// `reviewBytes` in short lines: long enough to take the shop several turns
// of the event loop to read and to make into media.
inline QByteArray longPage(int items, int reviewBytes)
{
    const QByteArray line = QByteArray(27, 'r') + "<br/>";
    const QByteArray review = "<EditorialReviews><EditorialReview><Content>" + line.repeated(reviewBytes / line.size())
        + "</Content></EditorialReview></EditorialReviews>";
    QByteArray body;
    for (int i = 0; i < items; ++i) {
        body += "<Item><ASIN>L" + QByteArray::number(i) + "</ASIN><ItemAttributes><Title>Long "
            + QByteArray::number(i) + "</Title></ItemAttributes>" + review + "</Item>";
    }
    return itemPage(items, 1, body);
}

// The page a request asks for, from its document.
inline int requestedPage(const SorvTest::HttpRequest& request)
{
    static const QRegularExpression pageTag(QStringLiteral("<ns1:(?:Item|Offer)Page>(\\d+)</"));
    return pageTag.match(QString::fromUtf8(request.body)).captured(1).toInt();
}

class Fixture
{
public:
    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::TestDatabase> db;
    std::unique_ptr<SorvTest::RuntimeTree> tree;
    std::unique_ptr<SorvTest::RuntimeTree::ChdirScope> inTree;
    std::unique_ptr<SorvTest::TestCertificate> certificate;
    std::unique_ptr<SorvTest::HttpServer> shop;
    std::unique_ptr<Amazon> plugin;

    // Call from initTestCase.
    void setUp(const QString& tag)
    {
        settings = std::make_unique<SorvTest::SettingsSandbox>();
        tree = std::make_unique<SorvTest::RuntimeTree>();
        QVERIFY(tree->isValid());
        for (const char* kind : { "ean", "isbn", "upc", "issn" }) {
            const QString file = SorvTest::runtimePath("/plugins/minvalidator/lib%1check.so").arg(QLatin1String(kind));
            QVERIFY2(!tree->addPlugin(file, QStringLiteral("plugins/minvalidator")).isEmpty(), qPrintable(file));
        }
        inTree = std::make_unique<SorvTest::RuntimeTree::ChdirScope>(*tree);
        QVERIFY(inTree->isValid());

        db = std::make_unique<SorvTest::TestDatabase>(tag);
        SORV_REQUIRE_CATALOGUE(*db);

        certificate = std::make_unique<SorvTest::TestCertificate>();
        QVERIFY2(certificate->generate(), qPrintable(certificate->error()));
        certificate->trustInDefaultConfiguration();
        plugin = std::make_unique<Amazon>();
    }

    void tearDown()
    {
        plugin.reset();
        shop.reset();
        SorvTest::TestCertificate::restoreDefaultConfiguration();
        certificate.reset();
        VSqlDatabase::database().close();
        db.reset();
        inTree.reset();
        tree.reset();
        settings.reset();
    }

    // Call from init: a fresh shop and complete settings for the book kind.
    void reset(const QSslCertificate& serverCertificate = QSslCertificate(), const QSslKey& serverKey = QSslKey())
    {
        settings->clear();
        ItemSearch::setTransferTimeoutForTesting(60000);
        ItemSearch::setDeadlineForTesting(0);
        shop = std::make_unique<SorvTest::HttpServer>();
        shop->setTls(serverCertificate.isNull() ? certificate->serverCertificate() : serverCertificate,
                     serverKey.isNull() ? certificate->serverKey() : serverKey);
        QVERIFY(shop->start());
        AmazonIdentity::setLocaleHost(QStringLiteral("DE"), QStringLiteral("127.0.0.1:%1").arg(shop->serverPort()));

        QSettings store;
        store.beginGroup(QStringLiteral("amazon"));
        store.setValue(QStringLiteral("locale"), QStringLiteral("DE"));
        store.setValue(QStringLiteral("maxPages"), 10);
        store.setValue(QStringLiteral("book"), QStringLiteral("Books"));
        store.endGroup();
        store.beginGroup(QStringLiteral("mappingamazonbook"));
        store.setValue(QStringLiteral("numMediaAttrs"), 5);
        store.setValue(QStringLiteral("numSearchAttrs"), 5);
        store.setValue(QStringLiteral("mediaAttrs"),
                       QStringList{ "bookEdition", "bookPages", "bookDate", "bookDiscs", "bookTrack" });
        store.setValue(QStringLiteral("searchAttrs"), QStringList{ "edition", "pages", "pubDate", "discs", "track" });
        store.endGroup();
    }

    void setSetting(const QString& key, const QVariant& value)
    {
        QSettings store;
        store.setValue(QStringLiteral("amazon/") + key, value);
    }
};

}

#endif
