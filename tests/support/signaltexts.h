#ifndef SIGNALTEXTS_H
#define SIGNALTEXTS_H

#include <QList>
#include <QStringList>
#include <QVariant>

namespace SorvTest {

// The first argument of each recorded signal, as text: the messages a
// QSignalSpy on error() or warning() caught, in order.
inline QStringList signalTexts(const QList<QList<QVariant>>& spy)
{
    QStringList out;
    for (const QList<QVariant>& signal : spy)
        out << signal.value(0).toString();
    return out;
}

}

#endif
