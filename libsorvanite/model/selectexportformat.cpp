/*
 * Each combo box entry is the format name, the marker " (*." and the suffixes. The name is read
 * back by cutting at that marker, so the constructor and both functions below must use the same
 * one.
 */
#include "model/selectexportformat.h"
#include "model/selectexportformatform.h"

SelectExportFormat::SelectExportFormat(const QMultiMap<QString, QStringList>& formats, QWidget* parent,
                                       Qt::WindowFlags f)
    : VDialog(parent, f)
    , ui(new Ui::SelectExportFormat)
{
    ui->setupUi(this);
    for (auto it = formats.constBegin(); it != formats.constEnd(); ++it)
        ui->formatEdit->addItem(QStringLiteral("%1 (*.%2)").arg(it.key(), it.value().join(QStringLiteral("*."))));
    connect(ui->acceptButton, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(ui->cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);
}

SelectExportFormat::~SelectExportFormat()
{
    delete ui;
}

QString SelectExportFormat::selectedFormat()
{
    const QString text = ui->formatEdit->currentText();
    // In "Text (*.txt)" the marker starts at 4, so the first four characters, "Text", are the
    // name.
    const int end = text.indexOf(QLatin1String(" (*."));
    if (end < 0) {
        emit error(tr("Could not find selected format"));
        return QString();
    }
    return text.left(end);
}

void SelectExportFormat::setSelectedFormat(const QString& formatName)
{
    if (formatName.isEmpty())
        return;
    for (int i = 0; i < ui->formatEdit->count(); ++i) {
        // With the marker included, "Text" does not match "Text2 (*.tx2)".
        if (ui->formatEdit->itemText(i).startsWith(formatName + QLatin1String(" (*."))) {
            ui->formatEdit->setCurrentIndex(i);
            return;
        }
    }
}
