/*
 * Asks for a file name through an installed handler if there is one, else through QFileDialog.
 */
#include "vfiledialog.h"

// The local static is created on first use, so a handler can be set even during static
// initialisation.
static VFileDialog::Handler& handler()
{
    static VFileDialog::Handler h;
    return h;
}

QString VFileDialog::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selectedFilter,
                                     QFileDialog::Options options)
{
    // The handler gets false for opening and true for saving; selectedFilter is not written on
    // this path.
    if (handler())
        return handler()(false, caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
}

QString VFileDialog::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selectedFilter,
                                     QFileDialog::Options options)
{
    if (handler())
        return handler()(true, caption, dir, filter);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
}

void VFileDialog::setHandler(Handler h)
{
    // Setting an empty handler brings QFileDialog back.
    handler() = std::move(h);
}
