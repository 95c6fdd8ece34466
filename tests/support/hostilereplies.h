#ifndef SORVTEST_HOSTILEREPLIES_H
#define SORVTEST_HOSTILEREPLIES_H

// Replies of a hostile or broken server, one table for every client that
// reads XML from the network; and the memory the test process needed
// meanwhile.
//
//   void TestX::hostile_data() { SorvTest::hostileReplyRows(); }
//   void TestX::hostile() {
//       QFETCH(int, kind); QFETCH(SorvTest::HostileReply, reply);
//       VNetworkAccessManager::setDeadlineForTesting(reply.deadlineMs);
//       server.route("POST", "/x", [&](const SorvTest::HttpRequest&) { return reply.make(); });
//       SorvTest::PeakMemory memory;
//       ... run the exchange ...
//       QVERIFY(memory.grownBytes() < ...);
//   }

#include "httpserver.h"

#include <QFile>
#include <QMetaType>
#include <QTest>

#include <dlfcn.h>
#include <functional>
#include <memory>

namespace SorvTest {

enum HostileKind {
    TooDeep,   // nested far deeper than any real document
    TooLarge,  // a body of 50 MB
    Trickle,   // a byte every 2 s, never a stall long enough for a transfer timeout
    Malformed, // not well-formed
    Entities   // internal entities that expand to gigabytes
};

struct HostileReply
{
    // A fresh response for each request.
    std::function<HttpResponse()> make;
    // The deadline a test gives the request (through the test hook): short
    // for the trickle, so that it ends soon; for the others long enough for
    // a sanitized build to read 8 MB over TLS, so that the limit ends them.
    int deadlineMs = 20000;
};

// "<a>" n times, then "</a>" n times.
inline QByteArray nested(int depth)
{
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

// "Billion laughs": ten levels of entities that each repeat the one below
// ten times.
inline QByteArray laughingEntities()
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        xml += " <!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            xml += "&lol" + QByteArray::number(level - 1) + ';';
        xml += "\">\n";
    }
    return xml + "]>\n<lolz>&lol9;</lolz>";
}

// 50 MB of text in one element, made while it is sent; with its length
// announced or delimited by the end of the connection.
inline HttpResponse fiftyMegabytes(bool announced)
{
    const qint64 total = 50LL * 1024 * 1024;
    const QByteArray head = "<?xml version=\"1.0\"?><a>";
    const QByteArray tail = "</a>";
    auto sent = std::make_shared<qint64>(0);
    HttpResponse response = HttpResponse::streamed(200, [=]() -> QByteArray {
        const qint64 bodyEnd = total - tail.size();
        if (*sent >= total)
            return QByteArray();
        QByteArray piece;
        if (*sent == 0)
            piece = head;
        else if (*sent >= bodyEnd)
            piece = tail;
        else
            piece = QByteArray(int(qMin<qint64>(64 * 1024, bodyEnd - *sent)), 'x');
        *sent += piece.size();
        return piece;
    });
    if (announced)
        response.setHeader("Content-Length", QByteArray::number(total));
    return response;
}

// A well-formed document, one byte every 2 s.
inline HttpResponse trickle()
{
    auto at = std::make_shared<int>(0);
    const QByteArray document = "<?xml version=\"1.0\"?><a>" + QByteArray(200, 'x') + "</a>";
    return HttpResponse::streamed(200, [=]() -> QByteArray {
        return *at < document.size() ? document.mid((*at)++, 1) : QByteArray();
    }, 2000);
}

// Adds the columns "kind" (a HostileKind) and "reply" and a row per reply.
inline void hostileReplyRows()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<HostileReply>("reply");

    auto fixed = [](const QByteArray& body) {
        return HostileReply{ [body] { return HttpResponse(200, body, "text/xml"); } };
    };
    QTest::newRow("nested 30000 deep") << int(TooDeep) << fixed(nested(30000));
    QTest::newRow("nested 100000 deep") << int(TooDeep) << fixed(nested(100000));
    QTest::newRow("50 MB, length announced") << int(TooLarge) << HostileReply{ [] { return fiftyMegabytes(true); } };
    QTest::newRow("50 MB, length not announced")
        << int(TooLarge) << HostileReply{ [] { return fiftyMegabytes(false); } };
    QTest::newRow("a byte every 2 s") << int(Trickle) << HostileReply{ [] { return trickle(); }, 3000 };
    QTest::newRow("malformed") << int(Malformed) << fixed("<?xml version=\"1.0\"?><a><b></a></b>");
    QTest::newRow("entity expansion") << int(Entities) << fixed(laughingEntities());
}

// How much the resident memory of this process peaked above what it was
// when the measure started (Linux: the peak is reset through clear_refs).
class PeakMemory
{
public:
    PeakMemory()
    {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            m_reset = reset.write("5") == 1;
        m_start = field("VmRSS:");
    }

    // -1 when the peak could not be reset or read.
    qint64 grownBytes() const
    {
        const qint64 peak = field("VmHWM:");
        if (!m_reset || peak < 0 || m_start < 0)
            return -1;
        return qMax<qint64>(0, peak - m_start);
    }

private:
    static qint64 field(const char* name)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(int(qstrlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }

    bool m_reset = false;
    qint64 m_start = -1;
};

// Whether the address sanitizer runs: it keeps freed memory in quarantine,
// so the resident size says nothing about what the program holds. Asked of
// the process, not of the compiler: test code itself is not instrumented in
// the sanitized tree, only the code it tests.
inline bool underAddressSanitizer()
{
    return dlsym(RTLD_DEFAULT, "__asan_init") != nullptr;
}

}

Q_DECLARE_METATYPE(SorvTest::HostileReply)

#endif
