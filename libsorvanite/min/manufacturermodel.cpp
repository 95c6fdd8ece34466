/*
 * Posts a tree of request items to the manufacturer server as XML and turns the answer into a new
 * model. send() saves and posts the tree, sendRequestFinished() sorts out transport errors, and
 * readReplySlice() reads the body in short turns of the event loop. A request that was posted ends
 * in sendFinished(), with the new model or with null after an error(). loadFromReply() reads an
 * answer into this model in one call instead. The server address and the timeout are shared by all
 * models and threads, so they are guarded by a mutex and an atomic.
 */
#include "min/manufacturermodel.h"
#include "min/manufacturer.h"
#include "min/manufacturerprefix.h"
#include "min/manufacturerreply.h"
#include "min/manufacturerxml.h"

#include "vnetworkaccessmanager.h"
#include "vxmlparseritem.h"
#include "vxmlguard.h"

#include <QDomDocument>
#include <QInputDialog>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

namespace {

// Models are made on the GUI thread and on the prefix check's worker thread.
QMutex baseMutex;
// Read and written under baseMutex; empty means the default address.
QString baseOverride;
// 0 means the default timeout. Atomic, as it is used from several threads without the mutex.
std::atomic<int> timeoutOverride{ 0 };

}

ManufacturerModelRootItem::ManufacturerModelRootItem(QString tag, VXmlItem* parent)
    : VXmlItem(tag, parent)
{
}

ManufacturerModelRootItem::~ManufacturerModelRootItem() = default;

// One class serves all the container elements: the tag given by the factory decides which children
// load() and save() treat as plain fields.
VXmlItem* ManufacturerModelRootItem::createManuServer()
{
    return new ManufacturerModelRootItem(QStringLiteral("manuserver"));
}

VXmlItem* ManufacturerModelRootItem::createSubmitPrefixes()
{
    return new ManufacturerModelRootItem(QStringLiteral("submitprefixes"));
}

VXmlItem* ManufacturerModelRootItem::createGetManufacturersByName()
{
    return new ManufacturerModelRootItem(QStringLiteral("getmanufacturersbyname"));
}

VXmlItem* ManufacturerModelRootItem::createGetManufacturersByPrefix()
{
    return new ManufacturerModelRootItem(QStringLiteral("getmanufacturersbyprefix"));
}

VXmlItem* ManufacturerModelRootItem::createResponse()
{
    return new ManufacturerModelRootItem(QStringLiteral("response"));
}

void ManufacturerModelRootItem::setResult(QString text)
{
    // Any other text, an empty one included, counts as false.
    m_result = text.toLower() == QLatin1String("true");
}

bool ManufacturerModelRootItem::load(QDomElement element, QMap<QString, VXmlParserItem*> parsers)
{
    const QString tag = tagName();
    // The item's own tag is compared as it stands, so it has to be lower case, as the factories
    // give it.
    if (element.tagName().toLower() != tag)
        return false;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString childTag = e.tagName();
        // "name" and "prefix" are plain text only inside their own query element. In
        // submitprefixes, for example, a "prefix" goes to the registered parser and becomes a
        // ManufacturerPrefix item.
        if (tag == QLatin1String("getmanufacturersbyname") && childTag == QLatin1String("name")) {
            m_name = e.text();
        } else if (tag == QLatin1String("getmanufacturersbyprefix") && childTag == QLatin1String("prefix")) {
            m_prefix = e.text();
        } else if (tag == QLatin1String("response") && childTag.toLower() == QLatin1String("result")) {
            setResult(e.text());
        } else if (tag == QLatin1String("response") && childTag.toLower() == QLatin1String("message")) {
            m_message = e.text();
        } else {
            const VXmlParserItem* parser = parsers.value(childTag.toLower());
            // One child without a parser, or one that is refused, fails the whole load.
            if (!parser || !addChild(rowCount(), parser->load(e, this, parsers)))
                return false;
        }
    }
    return true;
}

bool ManufacturerModelRootItem::save(QDomElement& element)
{
    if (element.isNull())
        return false;
    const QString tag = tagName();
    element.setTagName(tag);
    if (tag == QLatin1String("manuserver")) {
        // Fetched once, so that the attributes agree even if another thread changes the address
        // meanwhile.
        const QString base = ManufacturerModel::serverBase();
        element.setAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
        element.setAttribute(QStringLiteral("xmlns"), base + QStringLiteral("/manuserver"));
        element.setAttribute(QStringLiteral("xsi:schemaLocation"),
                             base + QStringLiteral("/manuserver ") + base + QStringLiteral("/manuserver.xsd"));
    } else if (tag == QLatin1String("getmanufacturersbyname")) {
        ManufacturerXml::appendText(element, QStringLiteral("name"), m_name);
    } else if (tag == QLatin1String("getmanufacturersbyprefix")) {
        ManufacturerXml::appendText(element, QStringLiteral("prefix"), m_prefix);
    } else if (tag == QLatin1String("response")) {
        ManufacturerXml::appendText(element, QStringLiteral("result"), m_result ? QStringLiteral("true") : QStringLiteral("false"));
        ManufacturerXml::appendText(element, QStringLiteral("message"), m_message);
    }
    return VXmlItem::save(element);
}

QVariant ManufacturerModelRootItem::data(int column, int role) const
{
    if (role == Qt::DisplayRole && column == 0)
        return tagName();
    return QVariant();
}

VXmlItem* ManufacturerModelRootItem::copy() const
{
    auto* item = new ManufacturerModelRootItem(tagName());
    item->copyBase(this);
    item->setName(m_name);
    // Set directly, because setResult() takes the text of an element and not a bool.
    item->m_result = m_result;
    item->setMessage(m_message);
    return item;
}

namespace {

// QDom writes attributes in hash order, which changes from run to run; the
// server gets the root's three in their documented order.
QByteArray orderedRootAttributes(const QByteArray& body)
{
    // Escaped because it goes into attribute values, where a quote or an ampersand would break the
    // tag. The single arg() below fills each %1.
    const QString base = ManufacturerModel::serverBase().toHtmlEscaped();
    const QString tag = QStringLiteral("<manuserver xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                       "xmlns=\"%1/manuserver\" xsi:schemaLocation=\"%1/manuserver %1/manuserver.xsd\">")
                            .arg(base);
    const int start = body.indexOf("<manuserver");
    const int end = start < 0 ? -1 : body.indexOf('>', start);
    // A root without children ends in "/>"; replacing it would lose the slash and leave the
    // element open, so such a body is returned as it is.
    if (end < 0 || body.at(end - 1) == '/')
        return body;
    QByteArray ordered = body;
    // Both ends are included: a tag from byte 40 to its ">" at byte 200 is 200 - 40 + 1 = 161
    // bytes long.
    ordered.replace(start, end - start + 1, tag.toUtf8());
    return ordered;
}

}

ManufacturerModel::ManufacturerModel(QObject* parent)
    : VXmlModel(QUrl(serverBase() + QStringLiteral("/manuserver.xsd")), parent)
{
    setHeaderLabels({ tr("Prefix"), tr("Type") });
    // The keys are lower case, because the items look up their children's tags in lower case.
    registerParser(QStringLiteral("manufacturer"), &Manufacturer::create);
    registerParser(QStringLiteral("prefix"), &ManufacturerPrefix::create);
    registerParser(QStringLiteral("manuserver"), &ManufacturerModelRootItem::createManuServer);
    registerParser(QStringLiteral("submitprefixes"), &ManufacturerModelRootItem::createSubmitPrefixes);
    registerParser(QStringLiteral("getmanufacturersbyname"), &ManufacturerModelRootItem::createGetManufacturersByName);
    registerParser(QStringLiteral("getmanufacturersbyprefix"), &ManufacturerModelRootItem::createGetManufacturersByPrefix);
    registerParser(QStringLiteral("response"), &ManufacturerModelRootItem::createResponse);
}

bool ManufacturerModel::send()
{
    // A model holding a response is an answer and not a request. False means that nothing was
    // posted, so no sendFinished() will follow.
    if (response())
        return false;
    const QDomDocument document = save();
    if (document.isNull())
        return false;
    // The manager is a child of the model and owns the reply, so deleting the model also ends a
    // request under way.
    auto* manager = new VNetworkAccessManager(this);
    // A large submission to a slow server takes minutes: the manager's
    // overall deadline would cut it. The watch below, counting bytes both
    // ways, is the only limit in time.
    manager->setTransferTimeout(0);
    manager->setDeadline(std::numeric_limits<int>::max());
    // The server speaks plain HTTP: anyone on the way may answer instead.
    manager->setMaximumReplySize(ManufacturerReply::maximumSize);
    QNetworkRequest request(QUrl(serverBase() + QStringLiteral("/submit.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml; charset=UTF-8"));
    QNetworkReply* reply = manager->post(request, orderedRootAttributes(document.toByteArray(1)), QString(), QString());
    connect(reply, &QNetworkReply::finished, this, &ManufacturerModel::sendRequestFinished);
    // A child of the reply, so that it goes away together with it.
    auto* stall = new QTimer(reply);
    stall->setSingleShot(true);
    // Read once for this request; a later setNetworkTimeout() affects only requests sent after it.
    stall->setInterval(networkTimeout());
    // Read as a timeout by VNetworkAccessManager::replyError().
    connect(stall, &QTimer::timeout, reply, [reply] {
        if (!reply->isFinished())
            reply->abort();
    });
    auto moved = [stall](qint64 bytes, qint64) {
        // A report of 0 bytes is no progress and must not extend the wait. With an interval of
        // 20000 ms, bytes arriving every 15 seconds keep a request going however long it takes.
        if (bytes > 0)
            stall->start();
    };
    connect(reply, &QNetworkReply::uploadProgress, stall, moved);
    connect(reply, &QNetworkReply::downloadProgress, stall, moved);
    // The reply lives on while its body is read in slices, so the watch has to end with the
    // transfer.
    connect(reply, &QNetworkReply::finished, stall, &QTimer::stop);
    // Started before any byte has moved, so that a server that does not react at all is noticed
    // too.
    stall->start();
    return true;
}

void ManufacturerModel::sendRequestFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        // Sent even without a reply, so that a caller waiting for the end is not left hanging.
        emit sendFinished(nullptr);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // error() goes out before sendFinished(), so that the reason is known when the end is
        // announced. The reply is only marked for deletion, as its own signal is still being
        // delivered.
        emit error(failureText(reply));
        reply->deleteLater();
        emit sendFinished(nullptr);
        return;
    }
    // Read a slice at a time from this thread's event loop, taking the body
    // from the reply a piece at a time: a large reply read at once, or even
    // one copy of it, would hold up the window (or the check's stop).
    auto reader = std::make_shared<ManufacturerReply>(reply);
    readReplySlice(reader);
}

// Calls itself through the event loop until the reader is done. The lambda's copy of the pointer
// keeps the reader alive between slices, and with this model as the timer's context a pending
// slice is dropped when the model is deleted.
void ManufacturerModel::readReplySlice(const std::shared_ptr<ManufacturerReply>& reader)
{
    // Short enough that a window stays smooth between slices.
    const int sliceMs = 10;
    if (!reader->read(sliceMs)) {
        // A timer of 0 ms lets the event loop run before the next slice.
        QTimer::singleShot(0, this, [this, reader] { readReplySlice(reader); });
        return;
    }
    if (QIODevice* reply = reader->device())
        reply->deleteLater();
    if (VXmlItem* root = reader->takeRoot()) {
        // The new model has no parent, so the receiver of sendFinished() has to take it over and
        // delete it.
        auto* model = new ManufacturerModel(nullptr);
        model->setRootItem(root);
        emit sendFinished(model);
        return;
    }
    emit error(tr("The answer of the manufacturer server was refused:\n%1").arg(reader->error()));
    emit sendFinished(nullptr);
}

QString ManufacturerModel::failureText(const QNetworkReply* reply)
{
    // Asked first, because the later branches would describe an answer refused for its size as
    // some other failure.
    if (VNetworkAccessManager::replyTooLarge(reply))
        return tr("The answer of the manufacturer server was refused:\n%1").arg(VXmlGuard::tooLargeText(ManufacturerReply::maximumSize));
    // An aborted reply itself reports a cancelled operation; replyError() is what makes a stalled
    // transfer show up as a timeout.
    if (VNetworkAccessManager::replyError(reply) == QNetworkReply::TimeoutError)
        return tr("The manufacturer server did not answer in time.");
    return tr("The manufacturer server could not be reached:\n%1").arg(reply->errorString());
}

bool ManufacturerModel::loadFromReply(QNetworkReply* reply)
{
    if (!reply)
        return false;
    ManufacturerReply reader(reply);
    reader.read();
    reply->deleteLater();
    m_replyError = reader.error();
    VXmlItem* root = reader.takeRoot();
    // Set even when it is null, so that earlier content is not taken for the answer; replyError()
    // then has the reader's message.
    setRootItem(root);
    return root != nullptr;
}

QString ManufacturerModel::replyError() const
{
    return m_replyError;
}

ManufacturerModelRootItem* ManufacturerModel::response() const
{
    VXmlItem* root = itemFromIndex(index(0, 0, QModelIndex()));
    if (!root || root->tagName() != QLatin1String("manuserver"))
        return nullptr;
    // The cast gives null for a missing child as well as for one of another class, such as a
    // Manufacturer.
    auto* first = dynamic_cast<ManufacturerModelRootItem*>(root->child(0));
    if (!first || first->tagName() != QLatin1String("response"))
        return nullptr;
    return first;
}

QString ManufacturerModel::message() const
{
    const ManufacturerModelRootItem* item = response();
    return item ? item->message() : QString();
}

bool ManufacturerModel::result() const
{
    const ManufacturerModelRootItem* item = response();
    // False also when there is no response at all; only response() tells that from a refusal.
    return item && item->result();
}

QString ManufacturerModel::defaultServerBase()
{
    return QStringLiteral("http://www.sorvanite.org/manuserver");
}

QString ManufacturerModel::serverBase()
{
    // The text to return is made while the lock is held, so a later setServerBase() does not
    // change what the caller got.
    QMutexLocker locker(&baseMutex);
    return baseOverride.isEmpty() ? defaultServerBase() : baseOverride;
}

void ManufacturerModel::setServerBase(const QString& base)
{
    QString cleaned = base;
    // Paths are appended with their own slash, so "host/x//" becomes "host/x". A text that is
    // empty or only slashes ends up empty and brings back the default.
    while (cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    QMutexLocker locker(&baseMutex);
    baseOverride = cleaned;
}

int ManufacturerModel::networkTimeout()
{
    // Loaded once, so that the value tested is also the value returned.
    const int timeout = timeoutOverride.load();
    return timeout > 0 ? timeout : stallTimeout;
}

void ManufacturerModel::setNetworkTimeout(int milliseconds)
{
    // Negative values become 0 and so select the default.
    timeoutOverride.store(qMax(0, milliseconds));
}

Manufacturer* ManufacturerModel::chooseManufacturer(VXmlItem* response, QWidget* parent, const QString& title,
                                                    const QString& label)
{
    // Null means no hit, a cancelled choice or a child of another class. A manufacturer returned
    // still belongs to the response and must not outlive it.
    if (!response || response->rowCount() == 0)
        return nullptr;
    // A single hit is taken without asking the user.
    if (response->rowCount() == 1)
        return dynamic_cast<Manufacturer*>(response->child(0));

    // A later manufacturer of the same name replaces an earlier one.
    QMap<QString, Manufacturer*> byName;
    for (int row = 0; row < response->rowCount(); ++row) {
        if (Manufacturer* found = dynamic_cast<Manufacturer*>(response->child(row)))
            byName.insert(found->name(), found);
    }
    QList<Manufacturer*> ordered = byName.values();
    // The map gives equal scores in name order already.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Manufacturer* a, const Manufacturer* b) { return a->score() > b->score(); });
    QStringList entries;
    // Gives entries such as "Name (87%)". The arg() with two texts fills both places at once, so a
    // "%2" within a name is not replaced.
    for (const Manufacturer* entry : qAsConst(ordered))
        entries << QStringLiteral("%1 (%2%)").arg(entry->name(), QString::number(entry->score()));
    bool ok = false;
    // The best hit is preselected, and free text is not allowed, so the result is one of the
    // entries.
    const QString chosen = QInputDialog::getItem(parent, title, label, entries, 0, false, &ok);
    if (!ok || entries.isEmpty())
        return nullptr;
    // The last bracket is the score's, as a name may hold brackets too. In "Foo (Bar) (87%)" it is
    // at 10; the blank before it moves the cut to 9, and left(9) is "Foo (Bar)", the key in the
    // map.
    int cut = chosen.lastIndexOf(QLatin1Char('('));
    if (cut > 0 && chosen.at(cut - 1) == QLatin1Char(' '))
        --cut;
    return byName.value(cut >= 0 ? chosen.left(cut) : chosen, nullptr);
}

bool ManufacturerModel::exchangeAllowed()
{
    // An unset value means no exchange.
    const QVariant value = QSettings().value(QStringLiteral("sendMINRanges"), false);
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    // Settings kept as text, as in an INI file, come back as a string. QVariant::toBool() would
    // take a word such as "no" for true, so only "true" and "1" are accepted.
    const QString text = value.toString().trimmed();
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}
