#ifndef VUPDATENOTICEDIALOG_H
#define VUPDATENOTICEDIALOG_H

#include "vdialog.h"

#include <QIcon>
#include <QUrl>

namespace Ui { class VUpdateNoticeDialog; }

// A reminder to look for a newer version at the address the user chose.
// It never asks the network itself: it only offers to open the address.
// It deletes itself, whether it shows or not.
class LIBVORMAK_EXPORT VUpdateNoticeDialog : public VDialog
{
    Q_OBJECT
public:
    VUpdateNoticeDialog(const QIcon& icon, const QUrl& website, QWidget* parent = nullptr,
                        Qt::WindowFlags f = Qt::WindowFlags());
    ~VUpdateNoticeDialog() override;

    // Shows the notice when it is enabled and has an address, else goes away.
    void check(const QString& version);

    QUrl website() const;
    QString address() const;

private:
    void openAddress();

    Ui::VUpdateNoticeDialog* ui;
    QUrl m_website;
    QString m_address;
};

#endif
