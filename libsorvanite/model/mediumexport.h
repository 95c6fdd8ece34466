#ifndef MEDIUMEXPORT_H
#define MEDIUMEXPORT_H

#include "model/medium.h"
#include "model/sorvanite_global.h"

#include <vobject.h>

#include <QFileInfo>
#include <QList>
#include <QModelIndex>
#include <QMultiMap>
#include <QStringList>
#include <QTextTableFormat>

class MediaModel;
class QTextDocument;

// Writes a list of media to an OpenDocument text, an HTML page or a BibTeX
// file. Each medium writes its own table row or BibTeX entry.
class LIBSORVANITE_EXPORT MediumExport : public VObject
{
    Q_OBJECT
public:
    explicit MediumExport(QObject* parent = nullptr);

    // Format name -> file suffixes; the first suffix is the writer format.
    QMultiMap<QString, QStringList> supportedFileFormats() const;
    // The given file, or the one chosen in the save dialog (empty when cancelled).
    QFileInfo selectFile(QString file, QString formatName);
    // The writer format ("odf", "html" or "bib"); empty when none was found
    // or the format dialog was cancelled.
    QString selectFormat(QString formatName, QFileInfo file);
    // Puts the title table at the start of the document.
    bool addHeader(QTextDocument* document);

    // Exports the media of the given top-level rows, or every row when the list is empty.
    bool exportMedium(MediaModel* model, QList<QModelIndex> indexes, Medium::ExportFormat format,
                      QString file, QString formatName);
    bool exportMedium(Medium* medium, Medium::ExportFormat format, QString file, QString formatName);

private:
    struct ChosenFile
    {
        QFileInfo file;
        // Answered in the save dialog, whose filter then names filterFormat
        // (empty for "All Files").
        bool typed = false;
        QString filterFormat;
    };
    ChosenFile chooseFile(const QString& file, const QString& formatName);
    bool confirmReplace(const QFileInfo& file);

    QTextTableFormat tableFormat;
};

#endif
