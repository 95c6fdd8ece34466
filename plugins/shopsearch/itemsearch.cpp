/*
 * Builds SOAP request texts for item searches and remote carts, and the HTTP header that goes with
 * them. The setters collect conditions, cart data and mode flags; kind() turns the flags into one
 * operation name, which the body, the signature and the SOAPAction header all use. getRequest()
 * joins header, conditions or cart items, and footer, and it changes the builder: conditions may
 * move into the keywords, and sent items are dropped. Keep the modes unchanged between
 * getRequest() and netRequest(), or document and header name different operations.
 */
#include "itemsearch.h"

#include "amazonidentity.h"

#include <QDateTime>
#include <QLocale>
#include <QSettings>
#include <QUrl>

namespace {

// Shared by all builders in the process. This one limits how long a transfer may stand still,
// while deadlineMs is meant for the request as a whole.
int timeoutMs = 60000;
const int shippedDeadlineMs = 60000;
int deadlineMs = shippedDeadlineMs;

// Placeholders, not a real account: a user enters their own in the settings.
const char defaultAccessKey[] = "NGJBVEQGBVZXMDHDJO11";
const char defaultSecretKey[] = "fq7HGmpE0WsmY9MwNQ7QUoIXib7rYh0o2iBlgdib";

const char envelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char serviceNamespace[] = "http://webservices.amazon.com/AWSECommerceService/2009-06-01";
const char securityNamespace[] = "http://security.amazonaws.com/doc/2007-01-01/";
const char soapActionBase[] = "http://soap.amazon.com/";

QString line(int indent, const QString& text)
{
    return QString(indent, QLatin1Char(' ')) + text;
}

// Values come from the user's search conditions and the shop's replies; left
// raw, a "&" or "<" would break the request or smuggle in elements.
QString escaped(const QString& value)
{
    // Reserves the unescaped length, which is only a lower bound: "a&b" has 3 characters and
    // becomes "a&amp;b" with 7.
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        default: out += c;
        }
    }
    return out;
}

QString element(int indent, const QString& name, const QString& value)
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside the value stays as
    // typed. "Title" with "Tom & Jerry" gives <ns1:Title>Tom &amp; Jerry</ns1:Title>.
    return line(indent, QStringLiteral("<ns1:%1>%2</ns1:%1>").arg(name, escaped(value)));
}

// The element that carries a person or a company depends on the category;
// a later match wins ("Music Tracks" is music).
QString nameByIndex(const QString& index, const char* books, const char* video, const char* music)
{
    // Stays empty when no word matches; the callers then leave the condition out. The match is
    // case-sensitive.
    QString name;
    if (index.contains(QLatin1String("Books")))
        name = QLatin1String(books);
    if (index.contains(QLatin1String("Video")))
        name = QLatin1String(video);
    if (index.contains(QLatin1String("Music")))
        name = QLatin1String(music);
    return name;
}

QString text(const QCA::SecureArray& bytes)
{
    return QString::fromUtf8(bytes.toByteArray());
}

}

ItemSearch::ItemSearch(QString token, QString secret)
    : accessKey(token.toUtf8())
    , secretKey(secret.toUtf8())
{
    // Each credential is settled on its own: the argument first, then the settings, then the
    // built-in value. A given token can therefore be combined with a stored secret.
    QSettings settings;
    settings.beginGroup(AmazonIdentity::group());
    if (accessKey.isEmpty())
        accessKey = QCA::SecureArray(settings.value(QStringLiteral("token")).toString().toUtf8());
    if (accessKey.isEmpty())
        accessKey = QCA::SecureArray(QByteArray(defaultAccessKey));
    if (secretKey.isEmpty())
        secretKey = QCA::SecureArray(settings.value(QStringLiteral("secret")).toString().toUtf8());
    if (secretKey.isEmpty())
        secretKey = QCA::SecureArray(QByteArray(defaultSecretKey));
    // Without a stored locale, the first two letters of the system locale serve, so "de_DE" gives
    // "DE".
    localeKey = settings.value(QStringLiteral("locale"), QLocale().name().left(2).toUpper()).toString();
    settings.endGroup();
}

ItemSearch::~ItemSearch()
{
    // qcaInit is the first member and so destroyed last; QCA is still up while the arrays are
    // cleared and destroyed.
    accessKey.clear();
    secretKey.clear();
}

// The class-level calls may come before any builder exists; QCA counts its
// initialisations, so this is cheap while a builder holds one.
bool ItemSearch::checkQCA()
{
    QCA::Initializer init(QCA::Practical, 64);
    return QCA::isSupported("hmac(sha256)");
}

QString ItemSearch::builtInAccessKey()
{
    return QString::fromLatin1(defaultAccessKey);
}

QString ItemSearch::builtInSecret()
{
    return QString::fromLatin1(defaultSecretKey);
}

QByteArray ItemSearch::hmacSha256(const QCA::SecureArray& key, const QByteArray& message)
{
    // Must come before the other QCA objects in this function, so that it is destroyed after them.
    QCA::Initializer init(QCA::Practical, 64);
    // An empty result ends up as an empty Signature element, not as a failed request.
    if (!QCA::isSupported("hmac(sha256)"))
        return QByteArray();
    QCA::MessageAuthenticationCode mac(QStringLiteral("hmac(sha256)"), QCA::SymmetricKey(key));
    mac.update(QCA::MemoryRegion(message));
    return mac.final().toByteArray();
}

void ItemSearch::setIndex(QString value) { index = value; }
void ItemSearch::setTitle(QString value) { title = value; }
void ItemSearch::setCreator(QString value) { creator = value; }
void ItemSearch::setManufacturer(QString value) { manufacturer = value; }
void ItemSearch::setEan(QString value) { ean = value; }

void ItemSearch::setKeyword(QString keyword)
{
    // An empty word would only add a stray space to the joined keywords.
    if (!keyword.isEmpty())
        keywords << keyword;
}

void ItemSearch::setOfferMode(bool on) { offerMode = on; }
void ItemSearch::setCartCreateMode(bool on) { cartCreateMode = on; }

void ItemSearch::setCartAddMode(QString id, QString token, bool on)
{
    // The id and token are stored even when the mode is switched off, and setCartGetMode() writes
    // the same two fields, so the later call wins.
    cartId = id;
    hmac = token;
    cartAddMode = on;
}

void ItemSearch::setCartGetMode(QString id, QString token, bool on)
{
    cartId = id;
    hmac = token;
    cartGetMode = on;
}

bool ItemSearch::addItem(QString offerListingId, int quantity)
{
    // The service takes at most ten items per request; the caller sends the
    // batch and adds the item again.
    if (items.size() >= 10)
        return false;
    // The map holds one entry per listing: adding the same id again replaces its quantity, and the
    // request lists items in id order rather than in the order added.
    items.insert(offerListingId, quantity);
    return true;
}

bool ItemSearch::isEmpty() const
{
    // A new cart needs no conditions, so this mode counts as filled even without items.
    if (cartCreateMode)
        return false;
    // An existing cart can be addressed only with both its id and its HMAC; items are not looked
    // at.
    if (cartAddMode || cartGetMode)
        return cartId.isEmpty() || hmac.isEmpty();
    // The index alone is no condition, so a search with nothing but an index counts as empty.
    return creator.isEmpty() && title.isEmpty() && ean.isEmpty() && manufacturer.isEmpty()
        && keywords.isEmpty();
}

QString ItemSearch::getRequest(int page, QString timestamp)
{
    // A given timestamp is used as it stands, which makes the document reproducible. The C locale
    // keeps the generated digits independent of the user's language, and the UTC time matches the
    // literal Z.
    if (timestamp.isEmpty())
        timestamp = QLocale::c().toString(QDateTime::currentDateTimeUtc(),
                                          QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));

    QStringList lines;
    // Opens the elements down to Request; soapFooter() closes them, so the lines between must be
    // complete elements.
    lines << soapHeader(timestamp);

    const QString operation = kind();
    if (operation == QLatin1String("ItemSearch")) {
        // Title, creator and manufacturer may move into the keywords, so the
        // keywords line is built after them.
        const QStringList conditions{ prepareIndex(), prepareTitle(), prepareCreator(),
                                      prepareManufacturer(), prepareKeyword() };
        for (const QString& condition : conditions) {
            // An empty string means the condition does not apply; adding it would leave a blank
            // line.
            if (!condition.isEmpty())
                lines << condition;
        }
        lines << line(7, QStringLiteral("<ns1:MerchantId>All</ns1:MerchantId>"));
        // The same page number counts pages of offers or pages of items, depending on the mode.
        // Cart operations ignore it.
        lines << element(7, offerMode ? QStringLiteral("OfferPage") : QStringLiteral("ItemPage"),
                         QString::number(page));
        lines << line(7, QStringLiteral("<ns1:Condition>All</ns1:Condition>"));
        lines << element(8, QStringLiteral("ResponseGroup"),
                         offerMode ? QStringLiteral("OfferFull")
                                   : QStringLiteral("Small,ItemAttributes,Images,SalesRank,Tracks,"
                                                    "EditorialReview,Similarities"));
    } else {
        // A cart being created has no id or HMAC yet; the other two operations must name theirs.
        if (operation != QLatin1String("CartCreate")) {
            lines << element(7, QStringLiteral("CartId"), cartId);
            lines << element(7, QStringLiteral("HMAC"), hmac);
        }
        // CartGet only reads the cart, so items still waiting in the builder are neither sent nor
        // cleared by it.
        if (operation != QLatin1String("CartGet") && !items.isEmpty()) {
            lines << line(8, QStringLiteral("<ns1:Items>"));
            for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
                lines << line(10, QStringLiteral("<ns1:Item>"));
                lines << line(12, QStringLiteral("<ns1:OfferListingId>%1</ns1:OfferListingId>")
                                      .arg(escaped(it.key())));
                lines << line(12, QStringLiteral("<ns1:Quantity>%1</ns1:Quantity>").arg(it.value()));
                lines << line(10, QStringLiteral("</ns1:Item>"));
            }
            lines << line(8, QStringLiteral("</ns1:Items>"));
            // The next batch of the same cart starts from nothing.
            items.clear();
        }
    }

    lines << soapFooter();
    return lines.join(QLatin1Char('\n'));
}

QNetworkRequest ItemSearch::netRequest() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // The locale chooses the host, as it chooses the associate tag in soapHeader().
    url.setAuthority(AmazonIdentity::locales().value(localeKey));
    url.setPath(QStringLiteral("/onca/soap"));
    url.setQuery(QStringLiteral("Service=AWSECommerceService"));

    QNetworkRequest request(url);
    // Names the same operation as the body: in add mode the base is followed by "CartAdd".
    request.setRawHeader("SOAPAction", (QLatin1String(soapActionBase) + kind()).toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml; charset=UTF-8"));
    request.setRawHeader("Connection", "Keep-Alive");
    // Qt has no default limit: a shop that never answers would hang the caller.
    request.setTransferTimeout(timeoutMs);
    return request;
}

#ifdef VORMAK_TEST_HOOKS
void ItemSearch::setTransferTimeoutForTesting(int milliseconds)
{
    // Reaches only headers built by later netRequest() calls; a request already made keeps its old
    // limit.
    timeoutMs = milliseconds;
}

void ItemSearch::setDeadlineForTesting(int milliseconds)
{
    // Negative values restore the shipped deadline too, so it can never become zero or less.
    deadlineMs = milliseconds > 0 ? milliseconds : shippedDeadlineMs;
}
#endif

int ItemSearch::transferTimeout()
{
    return timeoutMs;
}

int ItemSearch::deadline()
{
    return deadlineMs;
}

QString ItemSearch::kind() const
{
    // The order decides when several flags are set: create wins over add, and add over get.
    // Switching to another mode therefore means turning the stronger one off.
    if (cartCreateMode)
        return QStringLiteral("CartCreate");
    if (cartAddMode)
        return QStringLiteral("CartAdd");
    if (cartGetMode)
        return QStringLiteral("CartGet");
    return QStringLiteral("ItemSearch");
}

QString ItemSearch::soapHeader(QString timestamp) const
{
    const QString operation = kind();
    // Escaped once here because the key goes into raw templates below, not through element().
    const QString key = escaped(text(accessKey));
    QStringList lines;
    lines << line(0, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"));
    // The start tag runs over three lines; its closing bracket comes with the ns2 declaration, so
    // a further namespace must go before that.
    lines << line(0, QStringLiteral("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"%1\"").arg(QLatin1String(envelopeNamespace)));
    lines << line(2, QStringLiteral("xmlns:ns1=\"%1\"").arg(QLatin1String(serviceNamespace)));
    lines << line(2, QStringLiteral("xmlns:ns2=\"%1\">").arg(QLatin1String(securityNamespace)));
    lines << line(2, QStringLiteral("<SOAP-ENV:Header>"));
    lines << line(4, QStringLiteral("<ns2:AWSAccessKeyId>%1</ns2:AWSAccessKeyId>").arg(key));
    lines << line(4, QStringLiteral("<ns2:Timestamp>%1</ns2:Timestamp>").arg(escaped(timestamp)));
    // Signs the raw timestamp, while the line above sends it escaped; a parser turns that back
    // into the signed text.
    lines << line(4, QStringLiteral("<ns2:Signature>%1</ns2:Signature>").arg(escaped(signature(timestamp))));
    lines << line(2, QStringLiteral("</SOAP-ENV:Header>"));
    lines << line(2, QStringLiteral("<SOAP-ENV:Body>"));
    lines << line(3, QStringLiteral("<ns1:%1>").arg(operation));
    // Cart operations carry the partner tag and the access key inside the operation as well; a
    // search has the key only in the SOAP header.
    if (operation != QLatin1String("ItemSearch")) {
        lines << element(5, QStringLiteral("AssociateTag"), associateId(localeKey));
        lines << line(5, QStringLiteral("<ns1:AWSAccessKeyId>%1</ns1:AWSAccessKeyId>").arg(key));
    }
    lines << line(5, QStringLiteral("<ns1:Request>"));
    return lines.join(QLatin1Char('\n'));
}

QString ItemSearch::soapFooter() const
{
    QStringList lines;
    // Closes in reverse order what soapHeader() opened; a change to one needs the matching change
    // in the other.
    lines << line(5, QStringLiteral("</ns1:Request>"));
    lines << line(3, QStringLiteral("</ns1:%1>").arg(kind()));
    lines << line(2, QStringLiteral("</SOAP-ENV:Body>"));
    lines << line(0, QStringLiteral("</SOAP-ENV:Envelope>"));
    return lines.join(QLatin1Char('\n'));
}

QString ItemSearch::signature(QString timestamp) const
{
    if (!checkQCA())
        return QString();
    // The service keys the MAC with the secret's characters as single bytes.
    const QCA::SecureArray key(text(secretKey).toLatin1());
    // Only the operation name directly followed by the timestamp is signed, with no separator;
    // conditions and items are not covered. For CartAdd the message is "CartAdd" plus the
    // timestamp text.
    const QByteArray mac = hmacSha256(key, (kind() + timestamp).toUtf8());
    // The 32 raw bytes become 44 Base64 characters, the last one a "=" as padding.
    return QCA::Base64().arrayToString(mac);
}

QString ItemSearch::associateId(QString locale)
{
    // The Japanese service has no partner programme for this application.
    static const QMap<QString, QString> tags{
        { QStringLiteral("CA"), QStringLiteral("sorvanite0c-20") },
        { QStringLiteral("DE"), QStringLiteral("sorvanite-21") },
        { QStringLiteral("FR"), QStringLiteral("sorvanite08-21") },
        { QStringLiteral("JP"), QString() },
        { QStringLiteral("UK"), QStringLiteral("sorvanite03-21") },
        { QStringLiteral("US"), QStringLiteral("sorvanite-20") },
    };
    // The lookup ignores case, so "de" finds the DE tag. An unknown locale gives an empty string
    // like JP, and the AssociateTag element is then sent empty.
    return tags.value(locale.toUpper());
}

QString ItemSearch::prepareIndex() const
{
    if (index.isEmpty())
        return QString();
    return element(8, QStringLiteral("SearchIndex"), index);
}

namespace {

// A blended search has no field conditions: the value joins the keywords, once.
bool movedToKeywords(const QString& index, QStringList& keywords, const QString& value)
{
    // False tells the caller to write its own field element; true means the value is in the
    // keywords, whether added now or already there.
    if (!index.contains(QLatin1String("Blended")))
        return false;
    // The check also keeps a second getRequest() on the same builder from adding the value again.
    if (!keywords.contains(value))
        keywords << value;
    return true;
}

}

QString ItemSearch::prepareTitle()
{
    // The empty test comes first, so an empty title never reaches the keywords. Unlike creator and
    // manufacturer, a title is sent even without an index.
    if (title.isEmpty() || movedToKeywords(index, keywords, title))
        return QString();
    return element(8, QStringLiteral("Title"), title);
}

QString ItemSearch::prepareCreator()
{
    // Without an index there is no way to choose the element name, so the creator is left out.
    if (creator.isEmpty() || index.isEmpty() || movedToKeywords(index, keywords, creator))
        return QString();
    // An index containing "Books" sends the creator as Author, one containing "Video" as Actor;
    // one with none of the three words drops it.
    const QString name = nameByIndex(index, "Author", "Actor", "Artist");
    return name.isEmpty() ? QString() : element(8, name, creator);
}

QString ItemSearch::prepareManufacturer()
{
    if (manufacturer.isEmpty() || index.isEmpty() || movedToKeywords(index, keywords, manufacturer))
        return QString();
    // Books and video share the name Publisher; only music uses MusicLabel.
    const QString name = nameByIndex(index, "Publisher", "Publisher", "MusicLabel");
    return name.isEmpty() ? QString() : element(8, name, manufacturer);
}

QString ItemSearch::prepareKeyword()
{
    // The EAN has no element of its own; it is searched as one more keyword, whatever the index.
    if (!ean.isEmpty() && !keywords.contains(ean))
        keywords << ean;
    if (keywords.isEmpty())
        return QString();
    // All words go into one element: "jazz" and "live" are sent as "jazz live".
    return element(7, QStringLiteral("Keywords"), keywords.join(QLatin1Char(' ')));
}
