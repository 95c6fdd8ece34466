#ifndef AMAZON_H
#define AMAZON_H

#include "model/buydata.h"
#include "model/searchplugin.h"
#include "model/sqlconstraint.h"

#include <QIcon>
#include <QMap>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <functional>

class ItemSearch;
class MediaModel;
class Medium;
class ProgressStatusWidget;
class QDate;
class QDockWidget;
class QDomDocument;
class QDomElement;
class QTextEdit;
class VNetworkAccessManager;

// The shop search plug-in: searches the shop's product web service when the
// collection has nothing, finds the cheapest new and used offers of a medium
// and hands a purchase to the shop's remote cart. One request (a search or an
// offer request) runs at a time, on the GUI thread.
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
    // `offerFor` to an offer request, with no request sent. Defined only in
    // the test build (VORMAK_TEST_HOOKS).
    void readReplyForTesting(const QByteArray& body, const QMap<QString, QString>& mapping, MediaModel* model,
                             Medium* offerFor);

signals:
    void foundBuyData(const BuyData& offer) override;
    void logMsg(const QString& text);
    // Emitted by every clean-up, so that waiting requests wake up.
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

    // Runs the event loop until `busy` turns false; with a limit (ms > 0),
    // user input waits and false comes back when the limit passed first.
    bool waitWhile(const std::function<bool()>& busy, int limitMs);
    // After each pass of the event loop: false when this request must stop.
    // A request ended by a newer one is left alone; one whose model or
    // medium went away is ended here.
    bool stillRunning(quint64 serial);
    bool processEventsDuringParse();

    void readReply(const QByteArray& body);
    // The parser's error path for a reply that is no document it reads.
    void refuseReply(const QString& reason, const QByteArray& body);
    bool checkReply(const QDomDocument& document, quint64 serial);
    void parseItems(const QDomDocument& document, quint64 serial);
    void nextPageOrEnd(const QDomDocument& document);
    bool parseItem(QDomElement& item, quint64 serial);
    // False when this plug-in was deleted meanwhile.
    bool parseItemAttributes(Medium* medium, QDomElement& attributes);
    bool parseTracks(Medium* medium, QDomElement& tracks);
    bool parseOffer(Medium* medium, QDomElement& item);
    void setPerson(Medium* medium, const QString& text, const QString& role);
    QString mapped(const QString& shopKey) const;
    static QDate extractDate(QString text);
    void failWithDocument(const QString& message, const QDomDocument& document);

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
    // Raised by every clean-up: a parse that finds another value after
    // running the event loop belongs to a request that has been ended.
    quint64 requestSerial = 0;
};

#endif
