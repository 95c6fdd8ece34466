#ifndef SERVEDSCHEMA_H
#define SERVEDSCHEMA_H

// Checks a document against the manufacturer-server schema as a local test
// server publishes it.

#include <QAbstractMessageHandler>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QXmlSchema>
#include <QXmlSchemaValidator>

#include <memory>

namespace SorvTest {

namespace ServedSchemaDetail {

// Keeps the validator's complaints for the failure message.
class Messages : public QAbstractMessageHandler
{
public:
    QString text;

protected:
    void handleMessage(QtMsgType, const QString& description, const QUrl&, const QSourceLocation&) override
    {
        text += description + QLatin1Char('\n');
    }
};

// The validator would follow schema locations on its own; it reaches nothing.
class NoFetch : public QNetworkAccessManager
{
protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest&, QIODevice* outgoing) override
    {
        return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl(QStringLiteral("qrc:/nothing"))),
                                                    outgoing);
    }
};

}

// Whether body is valid against base + "/manuserver.xsd"; otherwise *error
// says why (the schema not fetched or not loaded, or the complaints and the
// document).
inline bool validAgainstServedSchema(const QString& base, const QByteArray& body, QString* error)
{
    QNetworkAccessManager fetcher;
    std::unique_ptr<QNetworkReply> fetched(
        fetcher.get(QNetworkRequest(QUrl(base + QStringLiteral("/manuserver.xsd")))));
    QSignalSpy done(fetched.get(), &QNetworkReply::finished);
    if (!done.wait(10000) || fetched->error() != QNetworkReply::NoError) {
        *error = QStringLiteral("schema not fetched: ") + fetched->errorString();
        return false;
    }
    ServedSchemaDetail::Messages messages;
    ServedSchemaDetail::NoFetch noFetch;
    QXmlSchema xsd;
    xsd.setMessageHandler(&messages);
    xsd.setNetworkAccessManager(&noFetch);
    if (!xsd.load(fetched->readAll(), fetched->url())) {
        *error = QStringLiteral("schema not loaded: ") + messages.text;
        return false;
    }
    QXmlSchemaValidator validator(xsd);
    validator.setMessageHandler(&messages);
    validator.setNetworkAccessManager(&noFetch);
    if (!validator.validate(body, QUrl(QStringLiteral("request.xml")))) {
        *error = messages.text + QString::fromUtf8(body);
        return false;
    }
    return true;
}

}

#endif
