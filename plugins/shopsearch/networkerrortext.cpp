/*
 * Turns a Qt network error code into a short translated text. A switch picks an English source
 * string for the code, and one lookup at the end translates whichever was picked. The function
 * keeps no state, so the result depends only on the code and the translators installed at the time
 * of the call.
 */
#include "networkerrortext.h"

#include <QCoreApplication>

QString networkErrorText(QNetworkReply::NetworkError error)
{
    // Starting with this text covers each code without a case of its own, NoError among them.
    // QT_TRANSLATE_NOOP only marks the literal for the translation tools and leaves it unchanged,
    // so the pointer holds plain English until the end.
    const char* text = QT_TRANSLATE_NOOP("NetworkErrors", "Unknown");
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: text = QT_TRANSLATE_NOOP("NetworkErrors", "Connection Refused"); break;
    case QNetworkReply::RemoteHostClosedError:
        text = QT_TRANSLATE_NOOP("NetworkErrors", "Remote host has closed the connection");
        break;
    case QNetworkReply::HostNotFoundError: text = QT_TRANSLATE_NOOP("NetworkErrors", "Host not found"); break;
    case QNetworkReply::TimeoutError: text = QT_TRANSLATE_NOOP("NetworkErrors", "Timeout"); break;
    case QNetworkReply::OperationCanceledError: text = QT_TRANSLATE_NOOP("NetworkErrors", "Operation canceled"); break;
    case QNetworkReply::SslHandshakeFailedError: text = QT_TRANSLATE_NOOP("NetworkErrors", "SSL Handshake failed"); break;
    case QNetworkReply::UnknownNetworkError: text = QT_TRANSLATE_NOOP("NetworkErrors", "Unknown network error"); break;
    case QNetworkReply::UnknownProxyError: text = QT_TRANSLATE_NOOP("NetworkErrors", "Unknown proxy error"); break;
    case QNetworkReply::ContentAccessDenied: text = QT_TRANSLATE_NOOP("NetworkErrors", "Access denied"); break;
    case QNetworkReply::ContentOperationNotPermittedError:
        text = QT_TRANSLATE_NOOP("NetworkErrors", "Operation not permitted");
        break;
    case QNetworkReply::ContentNotFoundError: text = QT_TRANSLATE_NOOP("NetworkErrors", "Page not found"); break;
    case QNetworkReply::AuthenticationRequiredError:
        text = QT_TRANSLATE_NOOP("NetworkErrors", "Authorisation required");
        break;
    case QNetworkReply::UnknownContentError: text = QT_TRANSLATE_NOOP("NetworkErrors", "Unknown content error"); break;
    case QNetworkReply::ProtocolUnknownError: text = QT_TRANSLATE_NOOP("NetworkErrors", "Unknown protocol"); break;
    case QNetworkReply::ProtocolInvalidOperationError:
        text = QT_TRANSLATE_NOOP("NetworkErrors", "Protocol: Operation invalid");
        break;
    case QNetworkReply::ProtocolFailure: text = QT_TRANSLATE_NOOP("NetworkErrors", "protocol failure"); break;
    default: break;
    }
    // The context must be the same "NetworkErrors" as in the marks above, or the lookup misses and
    // the English text comes back.
    return QCoreApplication::translate("NetworkErrors", text);
}
