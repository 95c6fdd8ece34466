// The shop's reply as the shop plug-in reads it: once as the answer to a
// search, whose items become media of a result model, and once as the answer
// to an offer request for a medium. The media look their manufacturers and
// numbers up, so this runs on a database of the private test server
// (SORVANITE_TEST_SOCKET) and in the runtime tree, with the validators.

#include "fuzzsupport.h"

#include "amazon.h"

#include "model/mediamodel.h"
#include "model/medium.h"

#include <catalogue.h>
#include <testdatabase.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

class Book : public Medium
{
public:
    Book()
        : Medium(QStringLiteral("Book"), QStringLiteral("book"), QStringLiteral("sorvanite_books"), nullptr, nullptr)
    {
    }

    QList<ColKeyTrans> supportedAttrs() const override
    {
        QList<ColKeyTrans> attrs = Medium::supportedAttrs();
        int col = attrs.size();
        for (const char* key : { "bookEdition", "bookPages", "bookDate", "bookDiscs", "bookTrack" })
            attrs.append(ColKeyTrans(col++, QLatin1String(key), QLatin1String(key)));
        return attrs;
    }
};

class BookModel : public MediaModel
{
public:
    BookModel() : MediaModel(static_cast<QObject*>(nullptr)) {}
    Medium* newMedium() const override { return new Book; }
};

const QMap<QString, QString> mapping{ { QStringLiteral("edition"), QStringLiteral("bookEdition") },
                                      { QStringLiteral("pages"), QStringLiteral("bookPages") },
                                      { QStringLiteral("pubDate"), QStringLiteral("bookDate") },
                                      { QStringLiteral("discs"), QStringLiteral("bookDiscs") },
                                      { QStringLiteral("track"), QStringLiteral("bookTrack") } };

Amazon* plugin = nullptr;

[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::exit(1);
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qInstallMessageHandler(SorvFuzz::quietMessages);
    // Never destroyed: Qt's SQL registry may be gone by the time exit handlers run.
    new QApplication(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("sorvanite-fuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("sorvanite-fuzz"));
    if (!QDir::setCurrent(QStringLiteral(SORV_RUNTIME_DIR)))
        fail(QStringLiteral("no runtime tree at " SORV_RUNTIME_DIR));

    static SorvTest::TestDatabase* db = new SorvTest::TestDatabase(QStringLiteral("fuzz"));
    if (!db->create())
        fail(QStringLiteral("no private database server: ") + db->error());
    // Registered after Qt's connection registry came to life, so it runs first.
    std::atexit([] { delete db; });
    QString error;
    if (!SorvTest::applyCoreSchema(error))
        fail(error);
    plugin = new Amazon;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = SorvFuzz::bytes(data, size);
    {
        BookModel model;
        plugin->readReplyForTesting(body, mapping, &model, nullptr);
        for (int row = 0; row < model.rowCount(); ++row)
            for (int column = 0; column < model.columnCount(); ++column)
                model.data(model.index(row, column));
    }
    {
        Book book;
        book.setTitle(QStringLiteral("Offered"));
        plugin->readReplyForTesting(body, mapping, nullptr, &book);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
