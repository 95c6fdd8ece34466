#include "model/mediumexport.h"
#include "model/mediamodel.h"
#include "model/selectexportformat.h"

#include <vfiledialog.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextStream>
#include <QTextTable>

namespace {
const char* const LastExportDirKey = "lastExportDir";

// The folder the save dialog starts in: the last export's while it exists,
// else the user's documents, else home.
QString startFolder()
{
    const QString last = QSettings().value(QLatin1String(LastExportDirKey), QString()).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// The suffix a typed name without one gets. OpenDocument text files end in
// .odt, although the format table names the writer format "odf".
QString fileSuffix(const QString& writerFormat)
{
    return writerFormat == QLatin1String("odf") ? QStringLiteral("odt") : writerFormat;
}

// The format a file's suffix names. Without `hint`: a suffix of the format
// table, or the one this export gives its files (".odt"), compared exactly;
// such a format is taken without asking. With `hint`, for the entry the format
// dialog opens with: in any case, and HTML's short ".htm" too.
QString formatOfSuffix(const QMultiMap<QString, QStringList>& formats, const QString& suffix, bool hint)
{
    if (suffix.isEmpty())
        return QString();
    const Qt::CaseSensitivity cs = hint ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (auto it = formats.constBegin(); it != formats.constEnd(); ++it) {
        if (it.value().contains(suffix, cs))
            return it.key();
    }
    for (auto it = formats.constBegin(); it != formats.constEnd(); ++it) {
        const QString writerFormat = it.value().value(0);
        QStringList named { fileSuffix(writerFormat) };
        if (hint && writerFormat == QLatin1String("html"))
            named << QStringLiteral("htm");
        if (named.contains(suffix, cs))
            return it.key();
    }
    return QString();
}

// 1 -> "a", 26 -> "z", 27 -> "aa".
QString letters(int n)
{
    QString text;
    for (; n > 0; n = (n - 1) / 26)
        text.prepend(QLatin1Char(char('a' + (n - 1) % 26)));
    return text;
}

// The entry under a key that is neither empty nor used before in the file;
// readers drop entries without a key, and BibTeX drops repeated keys (which
// it compares ignoring case).
QString withUniqueKey(const QString& entry, QSet<QString>* used)
{
    const int open = entry.indexOf(QLatin1Char('{'));
    const int lineEnd = entry.indexOf(QLatin1Char('\n'));
    const int comma = lineEnd < 0 ? -1 : entry.lastIndexOf(QLatin1Char(','), lineEnd);
    if (!entry.startsWith(QLatin1Char('@')) || open < 0 || comma < open)
        return entry;
    QString stem = Medium::bibtexKey(entry.mid(open + 1, comma - open - 1));
    if (stem.isEmpty())
        stem = QStringLiteral("medium");
    QString key = stem;
    for (int n = 1; used->contains(key.toLower()); ++n)
        key = stem + letters(n);
    used->insert(key.toLower());
    return entry.left(open + 1) + key + entry.mid(comma);
}
}

MediumExport::MediumExport(QObject* parent)
    : VObject(parent)
{
}

QMultiMap<QString, QStringList> MediumExport::supportedFileFormats() const
{
    QMultiMap<QString, QStringList> formats;
    formats.insert(tr("OpenDocument"), QStringList() << QStringLiteral("odf"));
    formats.insert(tr("HTML"), QStringList() << QStringLiteral("html"));
    formats.insert(tr("Bibtex"), QStringList() << QStringLiteral("bib"));
    return formats;
}

QFileInfo MediumExport::selectFile(QString file, QString formatName)
{
    return chooseFile(file, formatName).file;
}

MediumExport::ChosenFile MediumExport::chooseFile(const QString& file, const QString& formatName)
{
    ChosenFile chosen;
    if (!QFileInfo(file).fileName().isEmpty()) {
        chosen.file = QFileInfo(file);
        return chosen;
    }

    const QMultiMap<QString, QStringList> formats = supportedFileFormats();
    QStringList filters;
    filters << QStringLiteral("%1 (*.*)").arg(tr("All Files"));
    QMap<QString, QString> formatOfFilter;
    QString selectedFilter;
    for (auto it = formats.constBegin(); it != formats.constEnd(); ++it) {
        const QString filter = QStringLiteral("%1 (*.%2)").arg(it.key(), it.value().join(QStringLiteral(" *.")));
        filters << filter;
        formatOfFilter.insert(filter, it.key());
        if (it.key() == formatName && selectedFilter.isEmpty())
            selectedFilter = filter;
    }

    const QString answer = VFileDialog::getSaveFileName(nullptr, tr("Save File"), startFolder(),
                                                        filters.join(QStringLiteral(";;")), &selectedFilter,
                                                        QFileDialog::Options());
    if (answer.isEmpty())
        return chosen;
    chosen.file = QFileInfo(answer);
    chosen.typed = true;
    chosen.filterFormat = formatOfFilter.value(selectedFilter);
    if (!chosen.file.absolutePath().isEmpty())
        QSettings().setValue(QLatin1String(LastExportDirKey), chosen.file.absolutePath());
    return chosen;
}

QString MediumExport::selectFormat(QString formatName, QFileInfo file)
{
    const QMultiMap<QString, QStringList> formats = supportedFileFormats();
    // Exact and case-sensitive: "ODF" is not taken for "odf", only offered first.
    if (formatName.isEmpty())
        formatName = formatOfSuffix(formats, file.suffix(), false);
    if (formatName.isEmpty()) {
        SelectExportFormat dialog(formats);
        // Never a format the name speaks against: accepting at once writes
        // what the name says, where it says anything.
        dialog.setSelectedFormat(formatOfSuffix(formats, file.suffix(), true));
        VObject::connectByPass(this, &dialog);
        if (dialog.exec() == QDialog::Accepted)
            formatName = dialog.selectedFormat();
    }
    if (formatName.isEmpty() || !formats.contains(formatName))
        return QString();
    return formats.value(formatName).value(0);
}

bool MediumExport::addHeader(QTextDocument* document)
{
    if (!document)
        return false;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    QTextTableFormat format;
    format.setHeaderRowCount(1);
    QTextTable* table = cursor.insertTable(2, 2, format);
    if (!table) {
        emit error(tr("Could not create table"));
        return false;
    }
    table->cellAt(0, 0).firstCursorPosition().insertText(tr("Medialist"));
    table->mergeCells(0, 0, 1, 2);
    table->cellAt(1, 0).firstCursorPosition().insertText(tr("Created:"));
    table->cellAt(1, 1).firstCursorPosition().insertText(
        QDateTime::currentDateTime().toString(tr("MM/dd/yyyy hh:mm:ss")));
    return true;
}

bool MediumExport::exportMedium(MediaModel* model, QList<QModelIndex> indexes, Medium::ExportFormat format,
                                QString file, QString formatName)
{
    if (!model)
        return false;

    const ChosenFile chosen = chooseFile(file, formatName);
    QFileInfo info = chosen.file;
    if (info.fileName().isEmpty())
        return false;

    QString writerFormat;
    if (chosen.typed && info.suffix().isEmpty()) {
        // A name typed without a suffix gets the one of the chosen format:
        // the dialog's filter, else the format dialog.
        writerFormat = selectFormat(formatName.isEmpty() ? chosen.filterFormat : formatName, info);
        if (writerFormat.isEmpty())
            return false;
        QString path = info.absoluteFilePath();
        if (path.endsWith(QLatin1Char('.')))
            path.chop(1);
        info = QFileInfo(path + QLatin1Char('.') + fileSuffix(writerFormat));
        // The save dialog asked about the name as typed, not about this one.
        if (info.exists() && !confirmReplace(info))
            return false;
    }
    if (info.exists() && !info.isWritable()) {
        emit error(tr("Selected file is not writeable"));
        return false;
    }

    if (writerFormat.isEmpty())
        writerFormat = selectFormat(formatName, info);
    if (writerFormat.isEmpty())
        return false;
    formatName = writerFormat;
    if (formatName == QLatin1String("bib"))
        format = Medium::Bibtex;

    bool result = true;
    QString text;
    QTextDocument* document = nullptr;
    QTextTable* table = nullptr;
    if (format != Medium::Bibtex) {
        document = new QTextDocument(this);
        result = addHeader(document);
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        table = cursor.insertTable(1, 1, tableFormat);
        if (!table) {
            emit error(tr("Could not create table"));
            return false;
        }
    }

    const bool allRows = indexes.isEmpty();
    QProgressDialog progress(QStringLiteral("Creating export document..."), QStringLiteral("Abort Export"), 0,
                             allRows ? 2 * model->rowCount() : indexes.size(), nullptr);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(2000);
    // Reaching the maximum would otherwise forget a cancel made on the last row.
    progress.setAutoReset(false);
    int step = 0;
    progress.setValue(step);

    if (allRows) {
        for (int row = 0; row < model->rowCount(); ++row) {
            indexes << model->index(row, 0);
            progress.setValue(++step);
        }
    }

    QSet<QString> usedKeys;
    const QString structureWarning =
        tr("Could not create internal document structures. The output may be wrong or impossible.");
    bool headerWritten = false;
    for (const QModelIndex& index : qAsConst(indexes)) {
        Medium* medium = model->mediumFromIndex(index);
        if (!medium) {
            emit warning(structureWarning);
        } else if (format == Medium::Bibtex) {
            text += withUniqueKey(medium->exportPlainText(Medium::Bibtex), &usedKeys) + QLatin1Char('\n');
        } else {
            bool ok = true;
            if (!headerWritten) {
                headerWritten = medium->exportTextTable(table, format, true);
                ok = headerWritten;
            }
            if (!medium->exportTextTable(table, format, false))
                ok = false;
            if (!ok)
                emit warning(structureWarning);
        }
        progress.setValue(++step);
        if (progress.wasCanceled())
            return false;
    }
    progress.close();

    // The whole file is made in memory first: the document writer reports
    // success once its file is open, even when the disk then fills up.
    QByteArray bytes;
    if (format == Medium::Bibtex) {
        bytes = text.toUtf8();
    } else {
        QBuffer buffer(&bytes);
        QTextDocumentWriter writer(&buffer, formatName.toLatin1());
        if (!writer.write(document)) {
            emit error(tr("Could not write document"));
            return false;
        }
    }
    // Written beside the file and put in its place only when complete, so a
    // failed export leaves the earlier file as it was.
    QSaveFile out(info.absoluteFilePath());
    if (!out.open(QIODevice::WriteOnly)) {
        emit error(format == Medium::Bibtex ? tr("Could not open selected file") : tr("Could not write document"));
        return false;
    }
    // commit() puts the file in place even when flushing its last buffered
    // bytes failed, so the flush is checked on its own first.
    if (out.write(bytes) != bytes.size() || !out.flush() || !out.commit()) {
        out.cancelWriting();
        emit error(tr("Could not write document"));
        return false;
    }

    emit information(tr("Document exported to %1").arg(info.absoluteFilePath()));
    return result;
}

bool MediumExport::confirmReplace(const QFileInfo& file)
{
    return QMessageBox::question(nullptr, tr("Save File"),
                                 tr("%1 already exists.\nDo you want to replace it?").arg(file.fileName()),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

bool MediumExport::exportMedium(Medium* medium, Medium::ExportFormat format, QString file, QString formatName)
{
    if (!medium)
        return false;
    MediaModel* model = new MediaModel(static_cast<VQueryThread*>(nullptr), this);
    model->addMedium(medium->copyMedium());
    const bool result = exportMedium(model, QList<QModelIndex>(), format, file, formatName);
    delete model;
    return result;
}
