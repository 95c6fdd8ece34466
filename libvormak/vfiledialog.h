#ifndef VFILEDIALOG_H
#define VFILEDIALOG_H

#include "vormak_global.h"

#include <QFileDialog>
#include <QString>

#include <functional>

// The file dialogs of the program. An empty result means cancelled.
class LIBVORMAK_EXPORT VFileDialog
{
public:
    // Answers in place of the dialog (for tests); an empty handler brings
    // the dialog back.
    using Handler = std::function<QString(bool save, const QString& caption, const QString& dir,
                                          const QString& filter)>;

    static QString getOpenFileName(QWidget* parent = nullptr, const QString& caption = QString(),
                                   const QString& dir = QString(), const QString& filter = QString(),
                                   QString* selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    static QString getSaveFileName(QWidget* parent = nullptr, const QString& caption = QString(),
                                   const QString& dir = QString(), const QString& filter = QString(),
                                   QString* selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    static void setHandler(Handler handler);

private:
    VFileDialog() = delete;
};

#endif
