#ifndef MANUFACTURERMODEL_H
#define MANUFACTURERMODEL_H

#include "model/sorvanite_global.h"

#include "vxmlitem.h"
#include "vxmlmodel.h"

#include <memory>

class Manufacturer;
class ManufacturerReply;
class QNetworkReply;
class QWidget;

// The protocol elements of the manufacturer-server documents ("manuserver",
// "submitprefixes", "getmanufacturersbyname", "getmanufacturersbyprefix",
// "response"); they differ only by their tag.
class LIBSORVANITE_EXPORT ManufacturerModelRootItem : public VXmlItem
{
public:
    // The parent is only recorded; callers append with addChild().
    explicit ManufacturerModelRootItem(QString tag, VXmlItem* parent = nullptr);
    ~ManufacturerModelRootItem() override;
    bool load(QDomElement element, QMap<QString, VXmlParserItem*> parsers) override;
    bool save(QDomElement& element) override;
    QVariant data(int column, int role) const override;
    // The prefix is not carried over.
    VXmlItem* copy() const override;

    static VXmlItem* createManuServer();
    static VXmlItem* createSubmitPrefixes();
    static VXmlItem* createGetManufacturersByName();
    static VXmlItem* createGetManufacturersByPrefix();
    static VXmlItem* createResponse();

    QString name() const { return m_name; }
    void setName(QString name) { m_name = name; }
    QString prefix() const { return m_prefix; }
    void setPrefix(QString prefix) { m_prefix = prefix; }
    QString message() const { return m_message; }
    void setMessage(QString message) { m_message = message; }
    bool result() const { return m_result; }
    // True only for "true" in any case.
    void setResult(QString text);

private:
    QString m_name;
    QString m_prefix;
    QString m_message;
    bool m_result = false;
};

// One exchange with the manufacturer server: a request tree that send()
// posts, or the reply that sendFinished() hands over.
class LIBSORVANITE_EXPORT ManufacturerModel : public VXmlModel
{
    Q_OBJECT
public:
    explicit ManufacturerModel(QObject* parent = nullptr);

    // false when the model holds a reply or writes no document; otherwise
    // the request is posted and sendFinished() follows once.
    bool send();
    // The "response" element of a reply, or null.
    ManufacturerModelRootItem* response() const;
    QString message() const;
    bool result() const;
    // Fills this model from a finished reply at once; true when the body
    // parses and is a response as the protocol's schema has it, otherwise
    // replyError() says why.
    bool loadFromReply(QNetworkReply* reply);
    QString replyError() const;
    // The manufacturer of a reply's response: its only one, or the one the
    // user picks by name, highest relevance first, in a list dialog with the
    // given (translated) title and label. Null when there is none or the
    // user cancels.
    static Manufacturer* chooseManufacturer(VXmlItem* response, QWidget* parent, const QString& title,
                                            const QString& label);

    // The user's consent to the exchange ("sendMINRanges"); a value that does
    // not read as a bool counts as no.
    static bool exchangeAllowed();

    // The server's base address, an HTTP address without trailing slash.
    // The built-in one unless overridden (tests point it at a local server);
    // models read it when they are made and when they post.
    static QString defaultServerBase();
    static QString serverBase();
    // An empty text restores the built-in address.
    static void setServerBase(const QString& base);
    // How long a request may go without a byte moving, up or down, before it
    // ends with sendFinished(0), in ms. A transfer that keeps moving is never
    // cut, however long it takes.
    static constexpr int stallTimeout = 30000;
    static int networkTimeout();
    // 0 or less restores stallTimeout.
    static void setNetworkTimeout(int milliseconds);

signals:
    // A new reply model that the receiver owns, or null when the exchange
    // failed; error() tells why just before.
    void sendFinished(ManufacturerModel* model);

private slots:
    void sendRequestFinished();

private:
    static QString failureText(const QNetworkReply* reply);
    void readReplySlice(const std::shared_ptr<ManufacturerReply>& reader);

    QString m_replyError;
};

#endif
