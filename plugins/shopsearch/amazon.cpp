/*
 * Runs one shop request at a time, either a media search that fills a model or an offer request
 * for a single medium. Settings, category and attribute pairs are gathered first, then the request
 * is posted, and its reply is read in short slices from the event loop, checked, and turned into
 * media or offers. Further pages repeat the posting and reading. cleanUpSearch() resets the shared
 * state and raises requestSerial, by which code that waited in a dialog notices that its request
 * is gone. Offer requests that meet a running one queue with a deadline. Purchases run beside this
 * in their own windows.
 */
#include "amazon.h"
#include "networkerrortext.h"

#include "amazonidentity.h"
#include "amazonsettings.h"
#include "amazonsetupobject.h"
#include "connectmaterialtypedialog.h"
#include "itemsearch.h"
#include "purchase.h"
#include "shopreply.h"

#include "min/minvalidator.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/searchconditions.h"
#include "widgets/connectmediasearchdialog.h"
#include "widgets/progressstatuswidget.h"

#include <vnetworkaccessmanager.h>
#include <vxmlguard.h>

#include <QAction>
#include <QDate>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>

namespace {

// The time a queued offer request waits before givePendingUp() drops it with an error.
// startPendingOffer() can grant the same span once more, when a search has taken the place of the
// offer request it waited for.
const int offerWaitMs = 5000;
// Short enough that a window stays smooth between slices.
const int sliceMs = 10;

QString withoutWildcards(const QVariant& value)
{
    return SearchConditions::typedText(value.toString());
}

}

Amazon::Amazon()
{
    // One single-shot timer serves the whole queue: armPendingTimer() sets it to the earliest
    // deadline, and givePendingUp() sets it again for the entries that are left.
    pendingTimer = new QTimer(this);
    pendingTimer->setSingleShot(true);
    connect(pendingTimer, &QTimer::timeout, this, &Amazon::givePendingUp);
}

Amazon::~Amazon()
{
    // Cut first, so that a finished() signal during the teardown cannot enter
    // httpRequestFinished() while the members are going away.
    if (reply)
        disconnect(reply, nullptr, this, nullptr);
    deletePurchases();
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
    // Nothing more is asked of an unloaded shop.
    pendingOffers.clear();
    pendingTimer->stop();
    // A running request ends with the plug-in, while the application is
    // whole: its builder keeps its keys in QCA's secure memory.
    if (reply) {
        // abort() emits finished() before it returns. Still connected, that would run
        // httpRequestFinished() in the middle of the unloading.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
    // The queue was emptied above, so this clean-up posts no startPendingOffer().
    if (itemSearch || reply || progress)
        cleanUpSearch();
    // A purchase under way is abandoned with its shop.
    deletePurchases();
    // The log view is a child of the dock and goes with it, hence both pointers are cleared; a
    // later createLogView() can then build both again.
    delete logDock;
    logDock = nullptr;
    logView = nullptr;
    return true;
}

// Works on a copy and empties the member first, so the list holds no dying windows while they are
// deleted. Each deletion emits destroyed(), which ends the event loop of a purchase() still
// waiting for that window and makes it return false. Entries already null are harmless to delete.
void Amazon::deletePurchases()
{
    const QList<QPointer<Purchase>> windows = purchases;
    purchases.clear();
    for (const QPointer<Purchase>& window : windows)
        delete window.data();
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

// The keys are the shop's side of the attribute pairs. applyValue() looks them up by the same
// literal strings, so a key renamed here must be renamed there and in the stored searchAttrs lists
// too.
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

// The chosen key is passed on as the search index, except for "notsupported", which
// chooseCategory() turns into a refusal of the request.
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
    // The newer search wins: the user asked for it last.
    if (itemSearch || reply) {
        // This also ends an offer request under way, and its medium is not put back into the
        // queue. Offers that were still waiting stay there.
        if (reply) {
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
        }
        cleanUpSearch();
    }
    offerMode = false;
    // Set only after the clean-up above, which would null it again. The checks in stillRunning()
    // depend on it for the whole search.
    resultModel = model;

    // The number tells whether this request is still the current one after the dialogs. If it is 7
    // here and a newer search cleans up meanwhile, it reads 8 afterwards, and this call returns
    // without touching the state of the newer one.
    const quint64 serial = requestSerial;
    const QPointer<Amazon> self(this);
    // The medium only lends the dialogs its material type; it never enters the model and is
    // deleted as soon as the preparation is over.
    Medium* prototype = model->newMedium();
    const bool prepared = prepareSearch(prototype, false);
    delete prototype;
    if (!prepared) {
        // A newer request that started while a dialog was open is not ours to end.
        if (self && serial == requestSerial)
            cleanUpSearch();
        return false;
    }

    // Each condition is recognised by the column text it contains, tested in the order numbers,
    // title, keywords. Conditions on other columns are passed over and do not narrow the search.
    for (const SqlConstraint& constraint : constraints) {
        const QString text = constraint.constraint();
        const QList<QVariant> values = constraint.bindValues();
        if (text.contains(SearchConditions::Mins)) {
            if (values.isEmpty())
                continue;
            MINValidator validator(nullptr);
            for (const QVariant& value : values) {
                const QString ean = validator.convert(withoutWildcards(value), QStringLiteral("EAN"), QString());
                // Values that do not convert are skipped and the first one that does is used, so
                // with several numbers bound only one is searched for.
                if (!ean.isEmpty()) {
                    itemSearch->setEan(ean);
                    break;
                }
            }
        } else if (text.contains(SearchConditions::Title)) {
            // A title bound to no value or to several is left out of the request.
            if (values.size() == 1)
                itemSearch->setTitle(withoutWildcards(values.first()));
        } else if (text.contains(SearchConditions::Keywords)) {
            for (const QVariant& value : values)
                itemSearch->setKeyword(value.toString());
        }
    }

    // Conditions that were all passed over or empty end here without a message, so the shop is
    // never asked an unconditional question.
    if (itemSearch->isEmpty()) {
        cleanUpSearch();
        return false;
    }
    return search();
}

// Shared by searches and offer requests. On success itemSearch and progress are ready for
// search(); on failure the parts built so far stay, and the caller cleans up if the request is
// still its own. The settings are read anew each time, so a change takes effect with the next
// request, not with the next page.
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
        // The plug-in is tested first: once it is deleted, requestSerial must not be read. A
        // cancelled dialog and an unsupported category both arrive here as not chosen.
        if (!self || !chosen || serial != requestSerial)
            return false;
        itemSearch->setIndex(category);
        // Offers fill no media attributes, so their request needs no attribute pairs.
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

    // Comes last, so a request refused above never shows a progress display.
    delete progress;
    progress = new ProgressStatusWidget;
    emit showStatusWidget(progress);
    progress->setLabel(tr("Amazon: "));
    return true;
}

// False both when the user cancels and when the material type is marked as unsupported. In the
// second case category has been written all the same, so only the return value may be trusted to
// decide.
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

// Reads two parallel lists stored per material type and joins them by position: searchAttrs
// (edition, pages) with mediaAttrs (a, b) gives edition -> a and pages -> b. Lists of different
// length cannot be paired and count as failure; two empty lists count as correct and map nothing.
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

// Posts the request for the current page. The search for a model, startOffers() and
// nextPageOrEnd() all end up here, so it must work from the members alone. Without an itemSearch
// it does nothing and returns false.
bool Amazon::search()
{
    if (!itemSearch)
        return false;
    emit logMsg(page == 1 ? tr("Start request") : tr("Fetching next page"));
    const QString document = itemSearch->getRequest(page, QString());
    // Created with the first request and kept for the later ones; as a child of the plug-in it
    // goes with it.
    if (!networkManager)
        networkManager = new VNetworkAccessManager(this);
    // However slowly its reply trickles in, a request ends in time.
    networkManager->setDeadline(ItemSearch::deadline());
    emit logMsg(tr("Request:\n%1").arg(document));

    QNetworkRequest request = itemSearch->netRequest();
    // A shop that never answers must not hold the plug-in forever.
    if (request.transferTimeout() <= 0)
        request.setTransferTimeout(ItemSearch::transferTimeout());
    // The reply of the previous page is released here, before the pointer moves on to the new one.
    if (reply)
        reply->deleteLater();
    reply = networkManager->post(request, document.toUtf8());
    connect(reply, &QNetworkReply::finished, this, &Amazon::httpRequestFinished);
    return true;
}

// Brings the shared state back to idle, whether a request ended well, failed or was cancelled. It
// may be called with nothing running, and still raises requestSerial then. Values needed
// afterwards must be copied first, since reply, offerMode, resultModel and offerMedium are reset.
void Amazon::cleanUpSearch()
{
    delete progress;
    progress = nullptr;
    delete itemSearch;
    itemSearch = nullptr;
    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        // Not deleted at once, because this may run inside the reply's own finished() signal.
        reply->deleteLater();
    }
    reply = nullptr;
    // A slice already posted for this reply finds a different shopReply when it runs and stops.
    shopReply.reset();
    nextItem = 0;
    resultModel = nullptr;
    offerMedium = nullptr;
    page = 1;
    offerMode = false;
    ++requestSerial;
    // An offer request that waits starts from the event loop, after whatever
    // follows this clean-up.
    if (!pendingOffers.isEmpty())
        QTimer::singleShot(0, this, &Amazon::startPendingOffer);
    // Emitted last, when the state is already idle: a receiver may start a new request at once
    // without this method wiping it out afterwards.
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
    // The two connections do not chase each other: showing or hiding the dock checks the action,
    // but setChecked() does not emit triggered(), which comes only when the user activates the
    // action.
    connect(logDock, &QDockWidget::visibilityChanged, action, &QAction::setChecked);
    connect(action, &QAction::triggered, logDock, &QDockWidget::setVisible);

    if (!logView) {
        logView = new QTextEdit(logDock);
        // unload() deletes the view but leaves these connections standing. Unique ones keep each
        // message from being logged twice after the view has been built again.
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
    // Without a log window the message is dropped; nothing is kept for a window opened later.
    if (logView)
        logView->append(text);
}

void Amazon::connectByPass(QObject* child)
{
    VObject::connectByPass(this, child);
}

// The ByPass methods from here on repeat a dialog's message as the plug-in's own signal, so
// receivers need to be connected only to the plug-in.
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

// A request lives only as long as its target: the medium for offers, the model for a search. Both
// pointers turn null when their object is deleted. This is more than a query, since it ends the
// request when the target is gone; after false the caller must leave at once.
bool Amazon::stillRunning()
{
    if (offerMode ? offerMedium.isNull() : resultModel.isNull()) {
        cleanUpSearch();
        return false;
    }
    return true;
}

void Amazon::httpRequestFinished()
{
    auto* finished = qobject_cast<QNetworkReply*>(sender());
    // A late reply of an earlier request is only released; the state belongs to the current one.
    if (finished && finished != reply) {
        finished->deleteLater();
        return;
    }
    // A cancel does not abort the transfer. It is noticed here when the reply arrives, and later
    // between two media and before the next page.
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
        // Error, address and mode are copied now, because the clean-up below clears the reply and
        // resets offerMode.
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
    if (!stillRunning())
        return;
    readReply(reply->readAll());
}

// The new ShopReply object also serves as the token of this page: each slice carries its pointer
// and goes on only while shopReply is still the same object.
void Amazon::readReply(const QByteArray& body)
{
    shopReply = std::make_shared<ShopReply>(body);
    nextItem = 0;
    scheduleSlice(shopReply);
}

// Posted, not run here: a deleted plug-in never gets the slice, and one
// that ended the request or went on to the next page leaves it alone.
void Amazon::scheduleSlice(const std::shared_ptr<ShopReply>& reading)
{
    QTimer::singleShot(0, this, [this, reading] { nextSlice(reading); });
}

// One turn either reads a piece of the document or makes a few media. The turn that finishes
// reading also checks the reply, and the media start with the next turn. The pointer is taken by
// value, so the reply stays alive through this call even when a clean-up resets shopReply.
void Amazon::nextSlice(std::shared_ptr<ShopReply> reading)
{
    if (reading != shopReply || !stillRunning())
        return;
    if (!reading->isRead()) {
        if (!reading->read(sliceMs)) {
            scheduleSlice(reading);
            return;
        }
        if (!replyRead(reading))
            return;
    } else {
        makeMedia(reading, sliceMs);
    }
    // makeMedia() may have ended the request or gone on to the next page. Both reset shopReply,
    // and then this reply gets no further slice.
    if (reading == shopReply)
        scheduleSlice(reading);
}

// True means that media are still to be made from the items. False means that the caller has
// nothing left to do: the reply was faulty and its request has been ended, or its offers have been
// handled here.
bool Amazon::replyRead(const std::shared_ptr<ShopReply>& reading)
{
    if (reading->result() == ShopXmlReader::Refused) {
        refuseReply(reading->message(), reading->body());
        return false;
    }
    if (reading->result() == ShopXmlReader::NotWellFormed) {
        cleanUpSearch();
        emit error(tr("Could not convert data into an XML-DOM-Document.\nError in Line %1, Column %2: %3 (s. log)")
                       .arg(reading->errorLine())
                       .arg(reading->errorColumn())
                       .arg(reading->message()));
        emit logMsg(VXmlGuard::excerpt(reading->body()));
        emit logMsg(tr("An empty file (Indicated by \"Error in Line 1, Column 1\")\nis mostly returned, if the credentials are not correct!"));
        return false;
    }
    if (!checkReply(*reading))
        return false;
    if (!reading->hasItems()) {
        failWithReply(tr("No Items found!"), *reading);
        return false;
    }
    if (!offerMode)
        return true;
    // An offer request concerns one medium, so just the first item of the page is used and any
    // others are ignored.
    parseOffer(offerMedium, reading->items().first());
    // A receiver of the offers may have ended this request meanwhile.
    if (reading == shopReply && stillRunning())
        nextPageOrEnd(*reading);
    return false;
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
// Takes the same path as a real reply, but without the event loop: the document is read in one go,
// and the negative budget lets makeMedia() run through all items. The clean-up leaves no
// itemSearch, so when a further page is due, search() returns false and nothing is sent.
void Amazon::readReplyForTesting(const QByteArray& body, const QMap<QString, QString>& shopMapping,
                                 MediaModel* model, Medium* offerFor)
{
    cleanUpSearch();
    mapping = shopMapping;
    resultModel = model;
    offerMedium = offerFor;
    offerMode = offerFor != nullptr;
    const quint64 serial = requestSerial;
    const auto reading = std::make_shared<ShopReply>(body);
    shopReply = reading;
    reading->read();
    if (replyRead(reading)) {
        while (reading == shopReply)
            makeMedia(reading, -1);
    }
    // A further page would need a request.
    if (serial == requestSerial)
        cleanUpSearch();
}
#endif

// The clean-up drops the shopReply member, so the caller must hold a shared pointer of its own to
// keep this reference valid for the excerpt.
void Amazon::failWithReply(const QString& message, const ShopReply& reading)
{
    cleanUpSearch();
    emit error(message);
    emit logMsg(VXmlGuard::excerpt(reading.body()));
}

// Demands exactly one validity tag, one result count and one page count, where offers and searches
// use different tags for the counts. The first fault ends the request and returns false, so
// callers must not touch the request after that. On success totalPages is set for nextPageOrEnd().
bool Amazon::checkReply(const ShopReply& reading)
{
    emit logMsg(tr("Checking wether request was valid"));
    const QString valid = QStringLiteral("IsValid");
    if (reading.count(valid) != 1) {
        failWithReply(tr("No valid document!\n(IsValid tag not found)"), reading);
        return false;
    }
    if (reading.firstText(valid).toLower() != QLatin1String("true")) {
        failWithReply(tr("Request was not valid!"), reading);
        return false;
    }

    emit logMsg(tr("Calculating the amount of results"));
    totalPages = 0;

    const QString results = offerMode ? QStringLiteral("TotalOffers") : QStringLiteral("TotalResults");
    if (reading.count(results) != 1) {
        failWithReply(tr("No valid document!\n(Result count not found)"), reading);
        return false;
    }
    // Text that is no number converts to 0 and is therefore reported as no results.
    const int resultCount = reading.firstText(results).toInt();
    if (resultCount < 1) {
        failWithReply(tr("No results found!"), reading);
        return false;
    }
    // Reckons with ten items a page: with maxPages 10, 37 results give a length of 37 and 250
    // results give 100. Set on the first page only, so that later pages carry the same bar on.
    if (page == 1 && progress)
        progress->setRange(progress->value(), qMin(maxPages * 10, resultCount));

    const QString pages = offerMode ? QStringLiteral("TotalOfferPages") : QStringLiteral("TotalPages");
    if (reading.count(pages) != 1) {
        failWithReply(tr("No valid document!\n(Page count not found)"), reading);
        return false;
    }
    const int pageCount = reading.firstText(pages).toInt();
    if (pageCount < 1) {
        failWithReply(tr("No results found (No pages)!"), reading);
        return false;
    }
    totalPages = pageCount;

    // With maxPages 10, the second of 3 pages is logged as page 2 of 3, and the second of 25 as
    // page 2 of 10 (of max. 25).
    if (page == 1)
        emit logMsg(tr("Found %1 on %2, parsing details...")
                        .arg(tr("%n result(s)", "", resultCount), tr("%n page(s)", "", totalPages)));
    else if (totalPages < maxPages)
        emit logMsg(tr("Parsing page %1 of %2").arg(page).arg(totalPages));
    else
        emit logMsg(tr("Parsing page %1 of %2 (of max. %3)").arg(page).arg(maxPages).arg(totalPages));
    return true;
}

// Goes on at nextItem, which outlasts the slices, and makes at least one item per call while some
// are left. A negative budget means no time limit. After the last item it moves on to the next
// page or the end.
void Amazon::makeMedia(const std::shared_ptr<ShopReply>& reading, int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    const QVector<ShopItem>& items = reading->items();
    while (nextItem < items.size()) {
        if (!stillRunning())
            return;
        // The index advances before the medium is made, so an item is not made twice when the loop
        // is left half way.
        if (Medium* medium = makeMedium(items.at(nextItem++))) {
            if (medium->isValid())
                resultModel->addMedium(medium);
            else
                medium->deleteLater();
        }
        // A receiver of the model may have ended this request meanwhile.
        if (reading != shopReply)
            return;
        if (progress) {
            if (progress->wasCanceled()) {
                cleanUpSearch();
                return;
            }
            progress->increaseValue();
        }
        // The time is checked only after an item and only while others remain, so the last item
        // does not cost an extra turn before the next page.
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs && nextItem < items.size())
            return;
    }
    nextPageOrEnd(*reading);
}

void Amazon::nextPageOrEnd(const ShopReply& reading)
{
    const QString trace = QStringLiteral("\n\n\n\n") + VXmlGuard::excerpt(reading.body());
    // Whichever limit is lower ends the search: with 25 pages and maxPages 10, page 10 is the last
    // one fetched.
    if (totalPages <= page || maxPages <= page) {
        cleanUpSearch();
        emit logMsg(trace);
        return;
    }
    if (progress && progress->wasCanceled()) {
        cleanUpSearch();
        return;
    }
    // Dropping the finished reply keeps nextSlice() from scheduling it again while the next page
    // is under way.
    shopReply.reset();
    ++page;
    emit logMsg(trace);
    search();
}

Medium* Amazon::makeMedium(const ShopItem& item)
{
    Medium* medium = resultModel->newMedium();
    if (!medium)
        return nullptr;
    medium->setSource(Medium::Found);
    medium->setSourceIcon(icon());
    for (const ShopValue& value : item.values)
        applyValue(medium, value);
    return medium;
}

QString Amazon::mapped(const QString& shopKey) const
{
    // A key without a pair yields an empty attribute name.
    return mapping.value(shopKey);
}

void Amazon::setPerson(Medium* medium, const QString& text, const QString& role)
{
    // One word is a name of its own ("Metallica"), not a name and a given name.
    const int space = text.lastIndexOf(QLatin1Char(' '));
    // Splits at the last space: "Johann Sebastian Bach" gives the name "Bach" and the given name
    // "Johann Sebastian".
    const QString name = space < 0 ? text : text.mid(space + 1);
    const QString givenName = space < 0 ? QString() : text.left(space);
    medium->setMaterialPerson(name, givenName, role);
}

void Amazon::applyValue(Medium* medium, const ShopValue& value)
{
    static const QRegularExpression leadingDigits(QStringLiteral("^([0-9]+)"));
    const QString& text = value.text;
    switch (value.kind) {
    case ShopValue::Title:
        medium->setTitle(text);
        break;
    case ShopValue::Author:
        setPerson(medium, text, tr("Author"));
        break;
    case ShopValue::Editor:
        setPerson(medium, text, tr("Editor"));
        break;
    case ShopValue::Actor:
        setPerson(medium, text, tr("Actor"));
        break;
    case ShopValue::Artist:
        setPerson(medium, text, tr("Artist"));
        break;
    case ShopValue::Director:
        setPerson(medium, text, tr("Director"));
        break;
    case ShopValue::Edition: {
        // Only digits at the very start count: "2nd edition" stores 2, while "Revised edition"
        // stores nothing.
        const QRegularExpressionMatch match = leadingDigits.match(text);
        if (match.hasMatch())
            medium->setValue(mapped(QStringLiteral("edition")), match.captured(1));
        break;
    }
    case ShopValue::Publisher:
        // The first publisher wins; a later one finds the manufacturer set and is ignored.
        if (medium->manufacturer() == 0)
            medium->setManufacturer(text, true);
        break;
    case ShopValue::Date:
        medium->setValue(mapped(QStringLiteral("pubDate")), extractDate(text));
        break;
    case ShopValue::Ean:
        medium->setMIN(text, QStringLiteral("EAN"));
        break;
    case ShopValue::Isbn:
        medium->setMIN(text, QStringLiteral("ISBN-10"));
        break;
    case ShopValue::Upc:
        medium->setMIN(text, QStringLiteral("UPC"));
        break;
    case ShopValue::Pages:
        medium->setValue(mapped(QStringLiteral("pages")), text);
        break;
    case ShopValue::Discs:
        medium->setValue(mapped(QStringLiteral("discs")), text);
        break;
    case ShopValue::ListPrice:
        // The shop sends the price in hundredths: 1999 becomes 19.99. Text that is no whole number
        // becomes 0.
        medium->setListPrice(text.toInt() / 100.0);
        medium->setListPriceCurrency(value.detail);
        break;
    case ShopValue::Image:
        medium->setImage(text);
        break;
    case ShopValue::Description:
        medium->setDescription(text);
        break;
    case ShopValue::Track: {
        const QStringList entry{ QString::number(value.disc), value.detail, text, QString() };
        medium->setValue(mapped(QStringLiteral("track")), QVariant(entry));
        break;
    }
    }
}

// Tries the formats in order and takes the first that fits the whole text. Missing parts become
// the first: "1999-07" gives 1 July 1999 and "1999" gives 1 January 1999. Text that fits none
// gives an invalid date.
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

void Amazon::recieveBuyData(Medium* medium)
{
    if (!medium)
        return;
    // One request at a time: this one waits for the running one, and for
    // those that waited before it, from the event loop.
    if (itemSearch || !pendingOffers.isEmpty()) {
        PendingOffer pending;
        pending.medium = medium;
        pending.deadline = QDeadlineTimer(offerWaitMs);
        // Remembers what kind of request it waits for; startPendingOffer() needs this to decide
        // whether the deadline may be extended.
        pending.waitsForSearch = itemSearch && !offerMode;
        pendingOffers.append(pending);
        armPendingTimer();
        return;
    }
    startOffers(medium);
}

// Must follow each change of the queue or of its deadlines. With 1200 and 4000 ms left it starts
// the timer with 1200; an expired entry counts as 0 and fires at once. For an empty queue first
// stays -1 and the timer stops.
void Amazon::armPendingTimer()
{
    qint64 first = -1;
    for (const PendingOffer& pending : qAsConst(pendingOffers)) {
        const qint64 left = pending.deadline.remainingTime();
        if (first < 0 || left < first)
            first = left;
    }
    if (first < 0)
        pendingTimer->stop();
    else
        pendingTimer->start(int(first));
}

// Starts at most one waiting request. The others get their turn when the clean-up of that one
// posts this method again.
void Amazon::startPendingOffer()
{
    // A medium that went while it waited is neither asked for nor told about.
    while (!pendingOffers.isEmpty() && !pendingOffers.first().medium)
        pendingOffers.removeFirst();
    if (itemSearch) {
        // Waited for an offer request and found a search: it waits for that
        // one as long again.
        for (PendingOffer& pending : pendingOffers) {
            // The flag set here makes the extension a single one: an entry that already waits for
            // a search keeps its old deadline.
            if (!offerMode && !pending.waitsForSearch) {
                pending.waitsForSearch = true;
                pending.deadline = QDeadlineTimer(offerWaitMs);
            }
        }
        armPendingTimer();
        return;
    }
    if (pendingOffers.isEmpty()) {
        armPendingTimer();
        return;
    }
    Medium* medium = pendingOffers.takeFirst().medium;
    // Set before the start, because the category dialog there may run an event loop in which the
    // remaining entries must still be able to expire.
    armPendingTimer();
    startOffers(medium);
}

// The expired entries leave the queue, and the timer is set for the rest, before any error is
// emitted. A receiver may therefore queue new offers without disturbing the loop.
void Amazon::givePendingUp()
{
    QList<PendingOffer> expired;
    for (auto it = pendingOffers.begin(); it != pendingOffers.end();) {
        if (it->deadline.hasExpired()) {
            expired.append(*it);
            it = pendingOffers.erase(it);
        } else {
            ++it;
        }
    }
    armPendingTimer();
    const QString pendingText = tr("Could not start recieving buy data, because of pending queries.");
    for (const PendingOffer& pending : qAsConst(expired)) {
        if (pending.medium)
            emit error(pendingText);
    }
}

void Amazon::startOffers(Medium* medium)
{
    // The category dialog may run modally; the medium's owner (a cart
    // closing with the main window) or the part may go meanwhile.
    const QPointer<Medium> asked(medium);
    const QPointer<Amazon> self(this);
    // Set before the dialogs, so that another offer request arriving meanwhile is queued as
    // waiting for an offer request and not for a search.
    offerMode = true;
    offerMedium = medium;
    const quint64 serial = requestSerial;
    if (!prepareSearch(medium, true) || !self || !asked) {
        if (self && serial == requestSerial)
            cleanUpSearch();
        return;
    }
    itemSearch->setOfferMode(true);
    // The EAN names one product, so the title is used only when the medium has none.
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

// Filters the offers of one item by the buying settings and reports at most two of them: the
// cheapest new one and the cheapest used one. Without an item number nothing is reported.
void Amazon::parseOffer(Medium* medium, const ShopItem& item)
{
    if (!medium || item.asin.isEmpty())
        return;

    QSettings settings;
    settings.beginGroup(group());
    const int buyingMode = settings.value(QStringLiteral("buyingMode"), 0).toInt();
    const float minRating = settings.value(QStringLiteral("minFeedbackRating"), 0).toFloat();
    settings.endGroup();

    QList<BuyData> accepted;
    for (const ShopOffer& offer : item.offers) {
        bool take = true;
        // An offer that names no merchant passes unchecked. Otherwise mode 0 takes only merchants
        // with "Amazon" in their name, and other modes compare the rating with the minimum, where
        // an unreadable rating counts as 0.
        if (offer.hasMerchant) {
            if (buyingMode == 0)
                take = offer.merchantName.contains(QLatin1String("Amazon"));
            else
                take = offer.rating.toFloat() >= minRating;
        }
        if (!take)
            continue;
        BuyData data;
        data.medium = medium;
        data.shop = this;
        data.found = true;
        data.price = float(offer.amount.toInt() / 100.0);
        // Only the condition "new", in any case, counts as new; all others, an empty one included,
        // count as used.
        data.used = offer.condition.toLower() != QLatin1String("new");
        data.currency = offer.currency;
        data.quantity = offer.quantity.toInt();
        if (data.quantity == -1)
            data.quantity = 999;
        data.shopData = QStringLiteral("<ASIN>") + item.asin + QStringLiteral("</ASIN><OfferListingId>")
            + offer.listingId + QStringLiteral("</OfferListingId>");
        accepted.append(data);
    }

    BuyData cheapestNew;
    BuyData cheapestUsed;
    for (const BuyData& data : qAsConst(accepted)) {
        BuyData& choice = data.used ? cheapestUsed : cheapestNew;
        // A price of 0 stands for no choice yet: 7.50, 5.20 and 6.00 leave 5.20. An offer that
        // costs 0 is replaced by the next one and is never reported, because of the tests below.
        if (choice.price == 0 || data.price < choice.price)
            choice = data;
    }
    if (cheapestNew.price > 0)
        emit foundBuyData(cheapestNew);
    if (cheapestUsed.price > 0)
        emit foundBuyData(cheapestUsed);
}

bool Amazon::purchase(QList<BuyData> offers, QMap<Medium*, int> quantities)
{
    if (showLogs && !logDock)
        createLogView();
    // A failed window stays open, showing the step that failed.
    const QPointer<Purchase> window = new Purchase(offers, quantities);
    // Windows closed since the last purchase have left null pointers in the list; they are swept
    // out before the new one is added, which unload() must be able to find.
    purchases.removeAll(nullptr);
    purchases.append(window);
    connect(window, &Purchase::error, this, &Amazon::log);
    connect(window, &Purchase::warning, this, &Amazon::log);
    connect(window, &Purchase::information, this, &Amazon::log);
    connect(window, &Purchase::logMsg, this, &Amazon::log);
    // The caller learns whether the user bought, so this call waits for the
    // window as a modal dialog's exec() would: its steps run from the event
    // loop, and after the wait nothing of the plug-in is used, which may
    // have been unloaded meanwhile (and the window with it).
    QEventLoop wait;
    bool bought = false;
    // The loop is the context object, so the connection dies with this call. A failed window that
    // stays open and finishes again later cannot reach the local variables, which are gone by
    // then.
    connect(window, &Purchase::finished, &wait, [&wait, &bought](bool purchased) {
        bought = purchased;
        wait.quit();
    });
    // A window deleted without finishing, for instance by unload(), also ends the wait, and bought
    // is then still false.
    connect(window, &QObject::destroyed, &wait, &QEventLoop::quit);
    window->start();
    wait.exec();
    // Uses only locals, as the plug-in may be gone. The guarded pointer is null if the window has
    // already been deleted, which makes the delete harmless.
    if (bought)
        delete window.data();
    return bought;
}
