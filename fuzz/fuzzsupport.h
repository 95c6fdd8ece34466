#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

// What every fuzz target shares: an application object for the code that
// wants one, and Qt's messages kept off the terminal (a parser warns on most
// inputs, and printing them would cost more than the parse).

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace SorvFuzz {

inline void quietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

inline void setUp(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    // Never destroyed: libFuzzer leaves through exit(), after which Qt's own
    // globals may be gone.
    new QCoreApplication(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("sorvanite-fuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("sorvanite-fuzz"));
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

}

#endif
