#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

// Statements on the default connection and the figures the benchmarks print.

#include <catalogue.h>
#include <testdatabase.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <time.h>
#include <unistd.h>

namespace BenchSupport {

inline bool exec(const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(sql)) {
        qWarning("%s: %s", qPrintable(sql.left(300)), qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

// The first column of the first row; invalid when there is none.
inline QVariant value(const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(sql) || !query.next())
        return QVariant();
    return query.value(0);
}

inline unsigned number(const QString& sql)
{
    return value(sql).toUInt();
}

// When the first and the last row of a search arrived, how long the event
// loop stood still at the most, and how many rows came.
struct Timing {
    qint64 firstMs = -1;
    qint64 lastMs = -1;
    qint64 longestStallMs = 0;
    int rows = 0;
};

// Reads every row of an executed query, each as a whole record, noting on
// clock when the first and the last arrived.
inline void readTimed(QSqlQuery& query, const QElapsedTimer& clock, Timing& times)
{
    while (query.next()) {
        const QSqlRecord record = query.record();
        if (times.rows++ == 0)
            times.firstMs = clock.elapsed();
        Q_UNUSED(record);
    }
    times.lastMs = clock.elapsed();
}

// How long the event loop went without turning while this lived: what a user
// would feel as a freeze.
class PauseWatch
{
public:
    PauseWatch()
    {
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { m_longest = qMax(m_longest, m_since.restart()); });
        m_ticker.start(5);
        m_since.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_ticker;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// The core row and the owner's row of a medium as a direct store writes them,
// bound by name.
inline QString directMaterialInsert()
{
    return QStringLiteral("INSERT INTO sorvanite_materials (materialtypesId, manufacturersId, genresId, title, listPrice, "
                          "listPriceCurrenciesId, description, image) VALUES (:materialtypesId, :manufacturersId, "
                          ":genresId, :title, :listPrice, :listPriceCurrenciesId, :description, :image)");
}

inline QString directOwnerInsert()
{
    return QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                          "boughtPriceCurrenciesId, evaluation, wish, giftOnly, literatureOnly) VALUES "
                          "(:materialsId, :usersId, 0, 1, 0, 0, 0, 0)");
}

// The processor time this process and the private server have used, in
// microseconds: on a socket an exchange costs almost nothing, and what a
// store costs is the work on both sides. The server's is read where its pid
// file lies beside its socket, as bench/run.sh's server has it, and told as
// n/a elsewhere.
// A reading of the server's takes a file's open and read: it is taken
// outside this process's readings, so that it does not count.
struct CpuTime {
    qint64 clientUs = 0;
    qint64 serverUs = 0;
    bool serverKnown = true;

    static CpuTime start()
    {
        CpuTime time;
        time.serverUs = serverNow();
        time.serverKnown = time.serverUs >= 0;
        time.clientUs = clientNow();
        return time;
    }

    // Adds what was spent since `started`.
    void add(const CpuTime& started)
    {
        clientUs += clientNow() - started.clientUs;
        const qint64 server = serverNow();
        serverKnown = serverKnown && started.serverKnown && server >= 0;
        serverUs += server - started.serverUs;
    }

    // Per unit, as "client X µs, server Y µs".
    QString per(int units) const
    {
        const QString server = !serverKnown ? QStringLiteral("n/a")
                                            : QStringLiteral("%1 µs").arg(double(serverUs) / units, 0, 'f', 0);
        return QStringLiteral("client %1 µs, server %2").arg(double(clientUs) / units, 0, 'f', 0).arg(server);
    }

private:
    static qint64 clientNow()
    {
        timespec spent {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
        return qint64(spent.tv_sec) * 1000000 + spent.tv_nsec / 1000;
    }

    static qint64 serverNow()
    {
        static const QString path = [] {
            QFile pidFile(QFileInfo(SorvTest::socketPath()).absolutePath() + QStringLiteral("/mysqld.pid"));
            return pidFile.open(QIODevice::ReadOnly)
                ? QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pidFile.readAll().trimmed()))
                : QString();
        }();
        QFile stat(path);
        if (path.isEmpty() || !stat.open(QIODevice::ReadOnly))
            return -1;
        // The fields after the command's name, which stands in parentheses:
        // user and system time are the 12th and 13th of them.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() <= 12)
            return -1;
        return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000000 / sysconf(_SC_CLK_TCK);
    }
};

inline QString ratio(double a, double b)
{
    if (b <= 0)
        return QStringLiteral("n/a");
    return QString::number(a / b, 'f', 2);
}

}

// A database of the benchmark's own as the default connection, with the core
// schema, open.
#define BENCH_CORE_DATABASE(holder, tag) \
    do { \
        holder = std::make_unique<SorvTest::TestDatabase>(QStringLiteral(tag)); \
        SORV_REQUIRE_CATALOGUE(*holder); \
        QVERIFY(QSqlDatabase::database().open()); \
    } while (false)

#endif
