#include "amazon.h"
#include "networkerrortext.h"

#include "amazonidentity.h"
#include "amazonsettings.h"
#include "amazonsetupobject.h"
#include "connectmaterialtypedialog.h"
#include "itemsearch.h"
#include "purchase.h"

#include "min/minvalidator.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/searchconditions.h"
#include "widgets/connectmediasearchdialog.h"
#include "widgets/progressstatuswidget.h"

#include <vnetworkaccessmanager.h>
#include <vxmlguard.h>

#include <QAction>
#include <QCoreApplication>
#include <QDate>
#include <QDockWidget>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>

namespace {

const int offerWaitMs = 5000;
const int offerWaitSliceMs = 500;

QString withoutWildcards(const QVariant& value)
{
    return SearchConditions::typedText(value.toString());
}

// The shop writes its replies in its default namespace: an element of another
// prefix is not one of its elements, whatever its local name.
QList<QDomElement> shopElements(const QDomDocument& document, const QString& name)
{
    QList<QDomElement> found;
    const QDomNodeList nodes = document.elementsByTagName(name);
    for (int i = 0; i < nodes.size(); ++i) {
        const QDomElement element = nodes.at(i).toElement();
        if (element.prefix().isEmpty())
            found.append(element);
    }
    return found;
}

}

Amazon::Amazon() = default;

Amazon::~Amazon()
{
    if (reply)
        disconnect(reply, nullptr, this, nullptr);
    delete logDock;
    delete progress;
    delete itemSearch;
    itemSearch = nullptr;
}

QString Amazon::group()
{
    return AmazonIdentity::group();
}

QMap<QString, QString> Amazon::locales()
{
    return AmazonIdentity::locales();
}

bool Amazon::initiate()
{
    return true;
}

bool Amazon::unload()
{
    // A running request ends with the plug-in, while the application is
    // whole: its builder keeps its keys in QCA's secure memory.
    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
    if (itemSearch || reply || progress)
        cleanUpSearch();
    delete logDock;
    logDock = nullptr;
    logView = nullptr;
    return true;
}

QString Amazon::name() const
{
    return tr("Amazon");
}

QIcon Amazon::icon() const
{
    return QIcon(QStringLiteral(":/icons/amazon.png"));
}

QString Amazon::description() const
{
    return tr("Searches Amazon with Amazon Web Services");
}

QString Amazon::settingsGroup()
{
    return group();
}

QMap<QString, QString> Amazon::supportedAttributes()
{
    return {
        { QStringLiteral("edition"), tr("Edition") },
        { QStringLiteral("pages"), tr("Pages") },
        { QStringLiteral("pubDate"), tr("Publication Date") },
        { QStringLiteral("discs"), tr("Number Of Discs") },
        { QStringLiteral("track"), tr("Track") },
    };
}

QMap<QString, QString> Amazon::supportedCategories()
{
    return {
        { QStringLiteral("Books"), tr("Books") },
        { QStringLiteral("Music"), tr("Music") },
        { QStringLiteral("Music Tracks"), tr("Music Tracks") },
        { QStringLiteral("Video"), tr("Video") },
        { QStringLiteral("Software"), tr("Software") },
        { QStringLiteral("Magazines"), tr("Magazines") },
        { QStringLiteral("notsupported"), tr("Not Supported") },
    };
}

VSettingsModelItem* Amazon::settingsModelItem()
{
    // The framework's settings tree owns the container from here on.
    auto* settings = new AmazonSettings(this);
    return settings->toModelItem();
}

VSetupWizardObject* Amazon::wizardObject()
{
    return new AmazonSetupObject(this);
}

bool Amazon::operator==(const SearchPlugin& other) const
{
    return name() == other.name();
}

bool Amazon::operator!=(const SearchPlugin& other) const
{
    return !(*this == other);
}

// --- search ---------------------------------------------------------------

bool Amazon::search(MediaModel* model, QList<SqlConstraint> constraints)
{
    if (!model) {
        // A running request is none of this call's business: only say so.
        emit information(tr("No result model given!"));
        return false;
    }
    // Waiting here would run inside the running request's own event processing
    // and never see it end; the newer search wins instead.
    if (itemSearch || reply) {
        if (reply) {
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
        }
        cleanUpSearch();
    }
    offerMode = false;
    resultModel = model;

    const quint64 serial = requestSerial;
    const QPointer<Amazon> self(this);
    Medium* prototype = model->newMedium();
    const bool prepared = prepareSearch(prototype, false);
    delete prototype;
    if (!prepared) {
        // A newer request that started while a dialog was open is not ours to end.
        if (self && serial == requestSerial)
            cleanUpSearch();
        return false;
    }

    for (const SqlConstraint& constraint : constraints) {
        const QString text = constraint.constraint();
        const QList<QVariant> values = constraint.bindValues();
        if (text.contains(SearchConditions::Mins)) {
            if (values.isEmpty())
                continue;
            MINValidator validator(nullptr);
            for (const QVariant& value : values) {
                const QString ean = validator.convert(withoutWildcards(value), QStringLiteral("EAN"), QString());
                if (!ean.isEmpty()) {
                    itemSearch->setEan(ean);
                    break;
                }
            }
        } else if (text.contains(SearchConditions::Title)) {
            if (values.size() == 1)
                itemSearch->setTitle(withoutWildcards(values.first()));
        } else if (text.contains(SearchConditions::Keywords)) {
            for (const QVariant& value : values)
                itemSearch->setKeyword(value.toString());
        }
    }

    if (itemSearch->isEmpty()) {
        cleanUpSearch();
        return false;
    }
    return search();
}

bool Amazon::prepareSearch(Medium* medium, bool forOffers)
{
    QSettings settings;
    settings.beginGroup(group());
    maxPages = settings.value(QStringLiteral("maxPages"), 10).toInt();
    showLogs = settings.value(QStringLiteral("showLogs"), false).toBool();
    settings.endGroup();

    if (showLogs && !logDock)
        createLogView();

    if (!itemSearch) {
        itemSearch = new ItemSearch(QString(), QString());
        // The dialogs below may run modally; a request that ended meanwhile
        // stops here, and so does one whose plug-in was unloaded meanwhile.
        const quint64 serial = requestSerial;
        const QPointer<Amazon> self(this);
        QString category;
        const bool chosen = chooseCategory(medium, category);
        if (!self || !chosen || serial != requestSerial)
            return false;
        itemSearch->setIndex(category);
        if (!forOffers) {
            const bool mapped = loadAndCheckMappings(medium);
            if (!self || serial != requestSerial)
                return false;
            if (!mapped) {
                emit information(tr("Settings are not correct"));
                return false;
            }
        }
    }

    if (!ItemSearch::checkQCA()) {
        emit error(tr("The signature can not be created due to missing crypting features!\n"
                      "Check your QCA2 installation (e.g. with qcatool2) and espacially the qca-ossl plugin."));
        return false;
    }

    delete progress;
    progress = new ProgressStatusWidget;
    emit showStatusWidget(progress);
    progress->setLabel(tr("Amazon: "));
    return true;
}

bool Amazon::chooseCategory(Medium* medium, QString& category)
{
    // Answers at once when the category of the material type is stored.
    ConnectMaterialTypeDialog dialog(medium, this);
    connectByPass(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    category = dialog.category();
    return category != QLatin1String("notsupported");
}

void Amazon::runMappingDialog(Medium* medium)
{
    // Asks only while the stored pairs are incomplete; what it stores is read afterwards.
    ConnectMediaSearchDialog dialog;
    connectByPass(&dialog);
    dialog.setPlugins(medium, this);
    dialog.exec();
}

bool Amazon::loadAndCheckMappings(Medium* medium)
{
    if (!medium)
        return false;
    const QPointer<Amazon> self(this);
    runMappingDialog(medium);
    if (!self)
        return false;

    QSettings settings;
    settings.beginGroup(QStringLiteral("mapping") + group() + medium->group());
    const QStringList mediaAttrs = settings.value(QStringLiteral("mediaAttrs")).toStringList();
    const QStringList searchAttrs = settings.value(QStringLiteral("searchAttrs")).toStringList();
    settings.endGroup();
    if (mediaAttrs.size() != searchAttrs.size())
        return false;
    for (int i = 0; i < searchAttrs.size(); ++i)
        mapping.insert(searchAttrs.at(i), mediaAttrs.at(i));
    return true;
}

bool Amazon::search()
{
    if (!itemSearch)
        return false;
    emit logMsg(page == 1 ? tr("Start request") : tr("Fetching next page"));
    const QString document = itemSearch->getRequest(page, QString());
    if (!networkManager)
        networkManager = new VNetworkAccessManager(this);
    // However slowly its reply trickles in, a request ends in time.
    networkManager->setDeadline(ItemSearch::deadline());
    emit logMsg(tr("Request:\n%1").arg(document));

    QNetworkRequest request = itemSearch->netRequest();
    // A shop that never answers must not hold the plug-in forever.
    if (request.transferTimeout() <= 0)
        request.setTransferTimeout(ItemSearch::transferTimeout());
    if (reply)
        reply->deleteLater();
    reply = networkManager->post(request, document.toUtf8());
    connect(reply, &QNetworkReply::finished, this, &Amazon::httpRequestFinished);
    return true;
}

void Amazon::cleanUpSearch()
{
    delete progress;
    progress = nullptr;
    delete itemSearch;
    itemSearch = nullptr;
    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
    }
    reply = nullptr;
    resultModel = nullptr;
    offerMedium = nullptr;
    page = 1;
    offerMode = false;
    ++requestSerial;
    emit requestEnded();
}

// --- log view -------------------------------------------------------------

void Amazon::createLogView()
{
    logDock = new QDockWidget(tr("Amazon Log"));
    logDock->setObjectName(QStringLiteral("amazonLogWidget"));

    auto* action = new QAction(tr("Amazon Log"), logDock);
    action->setObjectName(QStringLiteral("logAction"));
    action->setCheckable(true);
    emit addAction(action, QStringLiteral("viewMenu"), QString());
    connect(logDock, &QDockWidget::visibilityChanged, action, &QAction::setChecked);
    connect(action, &QAction::triggered, logDock, &QDockWidget::setVisible);

    if (!logView) {
        logView = new QTextEdit(logDock);
        connect(this, &Amazon::error, this, &Amazon::log, Qt::UniqueConnection);
        connect(this, &Amazon::warning, this, &Amazon::log, Qt::UniqueConnection);
        connect(this, &Amazon::information, this, &Amazon::log, Qt::UniqueConnection);
        connect(this, &Amazon::logMsg, this, &Amazon::log, Qt::UniqueConnection);
    }
    logDock->setWidget(logView);
    emit addNewDockWidget(logDock, Qt::BottomDockWidgetArea);
}

void Amazon::log(const QString& text)
{
    if (logView)
        logView->append(text);
}

void Amazon::connectByPass(QObject* child)
{
    VObject::connectByPass(this, child);
}

void Amazon::errorByPass(const QString& text)
{
    emit error(text);
}

void Amazon::warningByPass(const QString& text)
{
    emit warning(text);
}

void Amazon::informationByPass(const QString& text)
{
    emit information(text);
}

void Amazon::showHelpByPass(const QString& page)
{
    emit showHelp(page);
}

// --- replies --------------------------------------------------------------

void Amazon::httpRequestError(QNetworkReply::NetworkError error, const QString& url)
{
    // The search log names no handshake failure: a refused certificate reads
    // as an unknown error there.
    const QString text = networkErrorText(error == QNetworkReply::SslHandshakeFailedError
                                              ? QNetworkReply::UnknownServerError
                                              : error);
    emit logMsg(tr("Request error\n%1\nat request\n%2.").arg(text, url));
}

// The events may close the window, whose part then unloads and deletes this
// plug-in: the caller, still in one of its functions, must not touch it again.
bool Amazon::processEventsDuringParse()
{
    const QPointer<Amazon> self(this);
    QCoreApplication::processEvents();
    return !self.isNull();
}

bool Amazon::stillRunning(quint64 serial)
{
    if (serial != requestSerial)
        return false;
    if (offerMode ? offerMedium.isNull() : resultModel.isNull()) {
        cleanUpSearch();
        return false;
    }
    return true;
}

void Amazon::httpRequestFinished()
{
    auto* finished = qobject_cast<QNetworkReply*>(sender());
    if (finished && finished != reply) {
        finished->deleteLater();
        return;
    }
    if (progress && progress->wasCanceled()) {
        cleanUpSearch();
        return;
    }
    if (!reply) {
        cleanUpSearch();
        return;
    }
    // Every failure, a refused certificate included, ends the request: a
    // signed request never goes to a host that could not prove who it is.
    if (reply->error() != QNetworkReply::NoError) {
        if (VNetworkAccessManager::replyTooLarge(reply)) {
            refuseReply(VXmlGuard::tooLargeText(), QByteArray());
            return;
        }
        const QNetworkReply::NetworkError error = VNetworkAccessManager::replyError(reply);
        const QString url = reply->url().toString();
        const bool searching = !offerMode;
        cleanUpSearch();
        httpRequestError(error, url);
        // The log may be hidden: a failed search says so where the user looks.
        if (searching)
            emit information(tr("The Amazon search failed: %1").arg(networkErrorText(error)));
        return;
    }

    const quint64 serial = requestSerial;
    if (!stillRunning(serial))
        return;
    if (!processEventsDuringParse() || !stillRunning(serial))
        return;

    readReply(reply->readAll());
}

void Amazon::readReply(const QByteArray& body)
{
    const quint64 serial = requestSerial;
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    const VXmlGuard::ParseResult parsed = VXmlGuard::parse(body, &document, true, &message, &line, &column);
    if (parsed == VXmlGuard::Refused) {
        refuseReply(message, body);
        return;
    }
    if (parsed != VXmlGuard::Parsed) {
        cleanUpSearch();
        emit error(tr("Could not convert data into an XML-DOM-Document.\nError in Line %1, Column %2: %3 (s. log)")
                       .arg(line)
                       .arg(column)
                       .arg(message));
        emit logMsg(VXmlGuard::excerpt(body));
        emit logMsg(tr("An empty file (Indicated by \"Error in Line 1, Column 1\")\nis mostly returned, if the credentials are not correct!"));
        return;
    }

    if (!checkReply(document, serial))
        return;
    parseItems(document, serial);
}

// Every failure ends its request before it tells anyone: whatever a receiver
// of the message starts meanwhile, a new search included, is not ended by
// this request's clean-up afterwards.
void Amazon::refuseReply(const QString& reason, const QByteArray& body)
{
    cleanUpSearch();
    emit error(tr("Could not convert data into an XML-DOM-Document.\n%1").arg(reason));
    if (!body.isEmpty())
        emit logMsg(VXmlGuard::excerpt(body));
}

#ifdef VORMAK_TEST_HOOKS
void Amazon::readReplyForTesting(const QByteArray& body, const QMap<QString, QString>& shopMapping,
                                 MediaModel* model, Medium* offerFor)
{
    cleanUpSearch();
    mapping = shopMapping;
    resultModel = model;
    offerMedium = offerFor;
    offerMode = offerFor != nullptr;
    const quint64 serial = requestSerial;
    readReply(body);
    // A further page would need a request.
    if (serial == requestSerial)
        cleanUpSearch();
}
#endif

void Amazon::failWithDocument(const QString& message, const QDomDocument& document)
{
    cleanUpSearch();
    emit error(message);
    emit logMsg(VXmlGuard::excerpt(document.toString(1)));
}

bool Amazon::checkReply(const QDomDocument& document, quint64 serial)
{
    emit logMsg(tr("Checking wether request was valid"));
    if (!processEventsDuringParse() || !stillRunning(serial))
        return false;
    const QList<QDomElement> valid = shopElements(document, QStringLiteral("IsValid"));
    if (valid.size() != 1) {
        failWithDocument(tr("No valid document!\n(IsValid tag not found)"), document);
        return false;
    }
    if (valid.first().text().toLower() != QLatin1String("true")) {
        failWithDocument(tr("Request was not valid!"), document);
        return false;
    }

    emit logMsg(tr("Calculating the amount of results"));
    if (!processEventsDuringParse() || !stillRunning(serial))
        return false;
    totalPages = 0;

    const QList<QDomElement> results = shopElements(document,
        offerMode ? QStringLiteral("TotalOffers") : QStringLiteral("TotalResults"));
    if (results.size() != 1) {
        failWithDocument(tr("No valid document!\n(Result count not found)"), document);
        return false;
    }
    const int resultCount = results.first().text().toInt();
    if (resultCount < 1) {
        failWithDocument(tr("No results found!"), document);
        return false;
    }
    if (page == 1 && progress)
        progress->setRange(progress->value(), qMin(maxPages * 10, resultCount));

    const QList<QDomElement> pages = shopElements(document,
        offerMode ? QStringLiteral("TotalOfferPages") : QStringLiteral("TotalPages"));
    if (pages.size() != 1) {
        failWithDocument(tr("No valid document!\n(Page count not found)"), document);
        return false;
    }
    const int pageCount = pages.first().text().toInt();
    if (pageCount < 1) {
        failWithDocument(tr("No results found (No pages)!"), document);
        return false;
    }
    totalPages = pageCount;

    if (page == 1)
        emit logMsg(tr("Found %1 on %2, parsing details...")
                        .arg(tr("%n result(s)", "", resultCount), tr("%n page(s)", "", totalPages)));
    else if (totalPages < maxPages)
        emit logMsg(tr("Parsing page %1 of %2").arg(page).arg(totalPages));
    else
        emit logMsg(tr("Parsing page %1 of %2 (of max. %3)").arg(page).arg(maxPages).arg(totalPages));
    return true;
}

void Amazon::parseItems(const QDomDocument& document, quint64 serial)
{
    const QList<QDomElement> items = shopElements(document, QStringLiteral("Item"));
    if (items.isEmpty()) {
        failWithDocument(tr("No Items found!"), document);
        return;
    }
    QDomElement item = items.first();
    if (offerMode) {
        if (!parseOffer(offerMedium, item) || !stillRunning(serial))
            return;
    } else {
        for (; !item.isNull(); item = item.nextSiblingElement(QStringLiteral("Item"))) {
            if (!parseItem(item, serial))
                return;
            if (progress) {
                if (progress->wasCanceled()) {
                    cleanUpSearch();
                    return;
                }
                progress->increaseValue();
            }
            if (!processEventsDuringParse() || !stillRunning(serial))
                return;
        }
    }
    nextPageOrEnd(document);
}

void Amazon::nextPageOrEnd(const QDomDocument& document)
{
    const QString trace = QStringLiteral("\n\n\n\n") + VXmlGuard::excerpt(document.toString(1));
    if (totalPages <= page || maxPages <= page) {
        cleanUpSearch();
        emit logMsg(trace);
        return;
    }
    if (progress && progress->wasCanceled()) {
        cleanUpSearch();
        return;
    }
    ++page;
    emit logMsg(trace);
    search();
}

bool Amazon::parseItem(QDomElement& item, quint64 serial)
{
    Medium* medium = resultModel->newMedium();
    if (!medium)
        return true;
    medium->setSource(Medium::Found);
    medium->setSourceIcon(icon());

    for (QDomElement child = item.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        bool alive = true;
        if (tag == QLatin1String("ItemAttributes")) {
            alive = parseItemAttributes(medium, child);
        } else if (tag.contains(QLatin1String("LargeImage"))) {
            medium->setImage(child.firstChildElement(QStringLiteral("URL")).text());
        } else if (tag == QLatin1String("EditorialReviews")) {
            QString longest;
            for (QDomElement review = child.firstChildElement(QStringLiteral("EditorialReview")); !review.isNull();
                 review = review.nextSiblingElement(QStringLiteral("EditorialReview"))) {
                const QString content = review.firstChildElement(QStringLiteral("Content")).text();
                if (content.size() > longest.size())
                    longest = content;
            }
            medium->setDescription(longest);
        } else if (tag == QLatin1String("Tracks")) {
            alive = parseTracks(medium, child);
        }
        if (!alive || !processEventsDuringParse() || !stillRunning(serial)) {
            delete medium;
            return false;
        }
    }

    if (medium->isValid())
        resultModel->addMedium(medium);
    else
        medium->deleteLater();
    return true;
}

QString Amazon::mapped(const QString& shopKey) const
{
    return mapping.value(shopKey);
}

void Amazon::setPerson(Medium* medium, const QString& text, const QString& role)
{
    // One word is a name of its own ("Metallica"), not a name and a given name.
    const int space = text.lastIndexOf(QLatin1Char(' '));
    const QString name = space < 0 ? text : text.mid(space + 1);
    const QString givenName = space < 0 ? QString() : text.left(space);
    medium->setMaterialPerson(name, givenName, role);
}

bool Amazon::parseItemAttributes(Medium* medium, QDomElement& attributes)
{
    if (!medium)
        return true;
    static const QRegularExpression leadingDigits(QStringLiteral("^([0-9]+)"));
    for (QDomElement child = attributes.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        const QString text = child.text();
        if (tag == QLatin1String("Title")) {
            medium->setTitle(text);
        } else if (tag == QLatin1String("Author")) {
            setPerson(medium, text, tr("Author"));
        } else if (tag == QLatin1String("Creator")) {
            if (child.attribute(QStringLiteral("Role")) == QLatin1String("Herausgeber"))
                setPerson(medium, text, tr("Editor"));
        } else if (tag == QLatin1String("Actor")) {
            setPerson(medium, text, tr("Actor"));
        } else if (tag == QLatin1String("Artist")) {
            setPerson(medium, text, tr("Artist"));
        } else if (tag == QLatin1String("Director")) {
            setPerson(medium, text, tr("Director"));
        } else if (tag == QLatin1String("Edition")) {
            const QRegularExpressionMatch match = leadingDigits.match(text);
            if (match.hasMatch())
                medium->setValue(mapped(QStringLiteral("edition")), match.captured(1));
        } else if (tag == QLatin1String("Publisher") || tag == QLatin1String("Label")) {
            if (medium->manufacturer() == 0)
                medium->setManufacturer(text, true);
        } else if (tag == QLatin1String("PublicationDate") || tag == QLatin1String("ReleaseDate")
                   || tag == QLatin1String("TheatricalReleaseDate")) {
            medium->setValue(mapped(QStringLiteral("pubDate")), extractDate(text));
        } else if (tag == QLatin1String("EAN")) {
            medium->setMIN(text, QStringLiteral("EAN"));
        } else if (tag == QLatin1String("ISBN")) {
            medium->setMIN(text, QStringLiteral("ISBN-10"));
        } else if (tag == QLatin1String("UPC")) {
            medium->setMIN(text, QStringLiteral("UPC"));
        } else if (tag == QLatin1String("NumberOfPages")) {
            medium->setValue(mapped(QStringLiteral("pages")), text);
        } else if (tag == QLatin1String("NumberOfDiscs")) {
            medium->setValue(mapped(QStringLiteral("discs")), text);
        } else if (tag == QLatin1String("ListPrice")) {
            medium->setListPrice(child.firstChildElement(QStringLiteral("Amount")).text().toInt() / 100.0);
            medium->setListPriceCurrency(child.firstChildElement(QStringLiteral("CurrencyCode")).text());
        }
        if (!processEventsDuringParse())
            return false;
    }
    return true;
}

bool Amazon::parseTracks(Medium* medium, QDomElement& tracks)
{
    if (!medium)
        return true;
    for (QDomElement disc = tracks.firstChildElement(QStringLiteral("Disc")); !disc.isNull();
         disc = disc.nextSiblingElement()) {
        const int number = disc.attribute(QStringLiteral("Number")).toInt();
        for (QDomElement track = disc.firstChildElement(QStringLiteral("Track")); !track.isNull();
             track = track.nextSiblingElement()) {
            const QStringList entry{ QString::number(number), track.attribute(QStringLiteral("Number")),
                                     track.text(), QString() };
            medium->setValue(mapped(QStringLiteral("track")), QVariant(entry));
        }
        if (!processEventsDuringParse())
            return false;
    }
    return true;
}

QDate Amazon::extractDate(QString text)
{
    for (const char* format : { "yyyy-MM-dd", "yyyy-MM", "yyyy", "MM-yyyy", "dd-MM-yyyy" }) {
        const QDate date = QDate::fromString(text, QLatin1String(format));
        if (date.isValid())
            return date;
    }
    return QDate();
}

// --- offers ---------------------------------------------------------------

bool Amazon::waitWhile(const std::function<bool()>& busy, int limitMs)
{
    const QPointer<Amazon> self(this);
    QElapsedTimer clock;
    clock.start();
    while (busy()) {
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0)
            return false;
        // Sleeps until the running request ends or the slice is over.
        QEventLoop loop;
        connect(this, &Amazon::requestEnded, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(qMin<qint64>(left, offerWaitSliceMs)), &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!self)
            return false;
    }
    return true;
}

void Amazon::recieveBuyData(Medium* medium)
{
    if (!medium)
        return;
    // The waits run the event loop, in which the medium's owner (a cart
    // closing with the main window) may delete it.
    const QPointer<Medium> asked(medium);
    const QPointer<Amazon> self(this);
    const QString pending = tr("Could not start recieving buy data, because of pending queries.");
    const bool waited = waitWhile([this] { return itemSearch && offerMode; }, offerWaitMs)
        && waitWhile([this] { return itemSearch && !offerMode; }, offerWaitMs);
    if (!self || !asked)
        return;
    if (!waited) {
        emit error(pending);
        return;
    }

    offerMode = true;
    offerMedium = medium;
    const quint64 serial = requestSerial;
    if (!prepareSearch(medium, true) || !self || !asked) {
        if (self && serial == requestSerial)
            cleanUpSearch();
        return;
    }
    itemSearch->setOfferMode(true);
    const QString ean = medium->min(QStringLiteral("EAN"));
    if (!ean.isEmpty())
        itemSearch->setEan(ean);
    else
        itemSearch->setTitle(medium->title());

    if (itemSearch->isEmpty()) {
        cleanUpSearch();
        emit error(tr("The created search request does not contain any conditions"));
        return;
    }
    search();
}

bool Amazon::parseOffer(Medium* medium, QDomElement& item)
{
    if (!medium)
        return true;
    const QString asin = item.firstChildElement(QStringLiteral("ASIN")).text();
    if (asin.isEmpty())
        return true;
    const quint64 serial = requestSerial;

    QSettings settings;
    settings.beginGroup(group());
    const int buyingMode = settings.value(QStringLiteral("buyingMode"), 0).toInt();
    const float minRating = settings.value(QStringLiteral("minFeedbackRating"), 0).toFloat();
    settings.endGroup();

    QList<BuyData> accepted;
    const QDomElement offers = item.firstChildElement(QStringLiteral("Offers"));
    for (QDomElement offer = offers.firstChildElement(QStringLiteral("Offer")); !offer.isNull();
         offer = offer.nextSiblingElement()) {
        const QDomElement merchant = offer.firstChildElement(QStringLiteral("Merchant"));
        bool take = true;
        if (!merchant.isNull()) {
            if (buyingMode == 0)
                take = merchant.firstChildElement(QStringLiteral("Name")).text().contains(QLatin1String("Amazon"));
            else
                take = merchant.firstChildElement(QStringLiteral("AverageFeedbackRating")).text().toFloat() >= minRating;
        }
        if (take) {
            const QDomElement listing = offer.firstChildElement(QStringLiteral("OfferListing"));
            const QDomElement amount = listing.firstChildElement(QStringLiteral("Price"))
                                           .firstChildElement(QStringLiteral("Amount"));
            BuyData data;
            data.medium = medium;
            data.shop = this;
            data.found = true;
            data.price = float(amount.text().toInt() / 100.0);
            data.used = offer.firstChildElement(QStringLiteral("OfferAttributes"))
                            .firstChildElement(QStringLiteral("Condition"))
                            .text()
                            .toLower()
                != QLatin1String("new");
            data.currency = amount.nextSiblingElement(QStringLiteral("CurrencyCode")).text();
            data.quantity = listing.firstChildElement(QStringLiteral("Quantity")).text().toInt();
            if (data.quantity == -1)
                data.quantity = 999;
            data.shopData = QStringLiteral("<ASIN>") + asin + QStringLiteral("</ASIN><OfferListingId>")
                + listing.firstChildElement(QStringLiteral("OfferListingId")).text()
                + QStringLiteral("</OfferListingId>");
            accepted.append(data);
        }
        if (!processEventsDuringParse())
            return false;
        if (serial != requestSerial || offerMedium.isNull())
            return true;
    }

    BuyData cheapestNew;
    BuyData cheapestUsed;
    for (const BuyData& data : qAsConst(accepted)) {
        BuyData& choice = data.used ? cheapestUsed : cheapestNew;
        if (choice.price == 0 || data.price < choice.price)
            choice = data;
    }
    if (cheapestNew.price > 0)
        emit foundBuyData(cheapestNew);
    if (cheapestUsed.price > 0)
        emit foundBuyData(cheapestUsed);
    return true;
}

bool Amazon::purchase(QList<BuyData> offers, QMap<Medium*, int> quantities)
{
    if (showLogs && !logDock)
        createLogView();
    // A failed window stays open, showing the step that failed.
    auto* window = new Purchase(offers, quantities);
    connect(window, &Purchase::error, this, &Amazon::log);
    connect(window, &Purchase::warning, this, &Amazon::log);
    connect(window, &Purchase::information, this, &Amazon::log);
    connect(window, &Purchase::logMsg, this, &Amazon::log);
    if (window->prepareShoppingCart() && window->checkShoppingCart() && window->checkoutClicked()) {
        delete window;
        return true;
    }
    return false;
}
