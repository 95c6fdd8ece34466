#ifndef AMAZON_H
#define AMAZON_H

#include "model/buydata.h"
#include "model/searchplugin.h"
#include "model/sqlconstraint.h"

#include <QDeadlineTimer>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <memory>

class ItemSearch;
class MediaModel;
class Medium;
class ProgressStatusWidget;
class Purchase;
class QDate;
class QDockWidget;
class QTextEdit;
class QTimer;
class ShopReply;
class VNetworkAccessManager;
struct ShopItem;
struct ShopValue;

// The shop search plug-in: searches the shop's product web service when the
// collection has nothing, finds the cheapest new and used offers of a medium
// and hands a purchase to the shop's remote cart. One request (a search or an
// offer request) runs at a time, on the GUI thread. A reply is read into
// plain records and made into media a slice at a time from the event loop;
// nothing runs the event loop inside the plug-in but its modal dialogs and
// the purchase, whose call waits for its window.
class Amazon : public SearchPlugin
{
    Q_OBJECT
#ifndef SHOPSEARCH_WITHOUT_INTERFACE_ID
    Q_PLUGIN_METADATA(IID SearchPlugin_iid)
    Q_INTERFACES(SearchPlugin SorvanitePlugin)
#else
    // A copy that answers no interface id, for the loader's refusal.
    Q_PLUGIN_METADATA(IID "Sorvanite.NoPlugin/0.0.0")
#endif
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString description READ description)
    Q_PROPERTY(QIcon icon READ icon)

public:
    Amazon();
    ~Amazon() override;

    static QString group();
    static QMap<QString, QString> locales();

    bool initiate() override;
    bool unload() override;
    QString name() const override;
    QIcon icon() const override;
    QString description() const override;

    QString settingsGroup() override;
    QMap<QString, QString> supportedAttributes() override;
    QMap<QString, QString> supportedCategories() override;
    VSettingsModelItem* settingsModelItem() override;
    VSetupWizardObject* wizardObject() override;
    bool search(MediaModel* model, QList<SqlConstraint> constraints) override;
    void recieveBuyData(Medium* medium) override;
    bool purchase(QList<BuyData> offers, QMap<Medium*, int> quantities) override;
    bool operator==(const SearchPlugin& other) const override;
    bool operator!=(const SearchPlugin& other) const override;

    // Reads a reply body as the answer to a search for `model`, or with
    // `offerFor` to an offer request, with no request sent, all of it before
    // it returns. Defined only in the test build (VORMAK_TEST_HOOKS).
    void readReplyForTesting(const QByteArray& body, const QMap<QString, QString>& mapping, MediaModel* model,
                             Medium* offerFor);

signals:
    void foundBuyData(const BuyData& offer) override;
    void logMsg(const QString& text);
    // Emitted by every clean-up: the plug-in is free for the next request.
    void requestEnded();

private slots:
    void log(const QString& text);
    void httpRequestError(QNetworkReply::NetworkError error, const QString& url);
    void httpRequestFinished();
    void errorByPass(const QString& text) override;
    void warningByPass(const QString& text) override;
    void informationByPass(const QString& text) override;
    void showHelpByPass(const QString& page) override;

private:
    bool prepareSearch(Medium* medium, bool forOffers);
    bool search();
    void cleanUpSearch();
    bool loadAndCheckMappings(Medium* medium);
    void createLogView();
    void connectByPass(QObject* child);

    // Calls into the category dialog; false when no supported category was chosen.
    bool chooseCategory(Medium* medium, QString& category);
    // Runs the mapping dialog for the medium's kind, which stores the mapping.
    void runMappingDialog(Medium* medium);

    // False, with the request ended, when its model or medium went away.
    bool stillRunning();

    // Reading a reply: slices of reading, the checks, then slices of media,
    // each from the event loop.
    void readReply(const QByteArray& body);
    void scheduleSlice(const std::shared_ptr<ShopReply>& reading);
    // Takes its own share: a clean-up during the slice lets the member go.
    void nextSlice(std::shared_ptr<ShopReply> reading);
    // True when the reply's items are to be made into media.
    bool replyRead(const std::shared_ptr<ShopReply>& reading);
    // The parser's error path for a reply that is no document it reads.
    void refuseReply(const QString& reason, const QByteArray& body);
    bool checkReply(const ShopReply& reading);
    // For about `budgetMs` (all of them when negative); the page ends after the last.
    void makeMedia(const std::shared_ptr<ShopReply>& reading, int budgetMs);
    void nextPageOrEnd(const ShopReply& reading);
    Medium* makeMedium(const ShopItem& item);
    void applyValue(Medium* medium, const ShopValue& value);
    void parseOffer(Medium* medium, const ShopItem& item);
    void setPerson(Medium* medium, const QString& text, const QString& role);
    QString mapped(const QString& shopKey) const;
    static QDate extractDate(QString text);
    void failWithReply(const QString& message, const ShopReply& reading);

    // Offer requests that wait for the running request.
    void startOffers(Medium* medium);
    void startPendingOffer();
    void givePendingUp();
    void armPendingTimer();
    void deletePurchases();

    QMap<QString, QString> mapping;
    QPointer<MediaModel> resultModel;
    QPointer<Medium> offerMedium;
    int maxPages = 10;
    int page = 1;
    int totalPages = 0;
    bool showLogs = false;
    bool offerMode = false;
    VNetworkAccessManager* networkManager = nullptr;
    QPointer<QNetworkReply> reply;
    QPointer<ProgressStatusWidget> progress;
    QPointer<QDockWidget> logDock;
    QPointer<QTextEdit> logView;
    ItemSearch* itemSearch = nullptr;
    // The reply being read or made into media; a slice of another one is
    // left alone. Null between replies.
    std::shared_ptr<ShopReply> shopReply;
    int nextItem = 0;
    // Raised by every clean-up: a request that a modal dialog outlived was
    // ended meanwhile.
    quint64 requestSerial = 0;

    struct PendingOffer
    {
        QPointer<Medium> medium;
        QDeadlineTimer deadline;
        bool waitsForSearch = false;
    };
    QList<PendingOffer> pendingOffers;
    QTimer* pendingTimer = nullptr;
    // The purchase windows it opened, failed ones included: they show its
    // offers, which name it as their shop, so they go with it.
    QList<QPointer<Purchase>> purchases;
};

#endif
