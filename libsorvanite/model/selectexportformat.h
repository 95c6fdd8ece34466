#ifndef SELECTEXPORTFORMAT_H
#define SELECTEXPORTFORMAT_H

#include "model/sorvanite_global.h"

#include <vdialog.h>

#include <QMultiMap>
#include <QStringList>

namespace Ui {
class SelectExportFormat;
}

// Asks for the export format when the file name does not tell it.
class LIBSORVANITE_EXPORT SelectExportFormat : public VDialog
{
    Q_OBJECT
public:
    // formats: format name -> its file suffixes, as MediumExport::supportedFileFormats() gives them.
    explicit SelectExportFormat(const QMultiMap<QString, QStringList>& formats, QWidget* parent = nullptr,
                                Qt::WindowFlags f = Qt::WindowFlags());
    ~SelectExportFormat() override;

    // The format name of the chosen entry; empty (with an error) when the entry names none.
    QString selectedFormat();
    // Makes the entry of that format the chosen one; an unknown or empty
    // name leaves the choice as it is.
    void setSelectedFormat(const QString& formatName);

private:
    Ui::SelectExportFormat* ui = nullptr;
};

#endif
