#ifndef INSERTMANUALMEDIA_H
#define INSERTMANUALMEDIA_H

#include "model/medium.h"

#include <vdialog.h>

#include <QFlags>
#include <QList>

#include "ui_insertmanualmedia.h"

class MediaModel;

// Lists copies of media that exist only in memory and stores those the user
// selects.
class InsertManualMedia : public VDialog, private Ui_InsertManualMedia
{
    Q_OBJECT
public:
    explicit InsertManualMedia(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~InsertManualMedia() override;

    void setUnsavedOrigins(QFlags<Medium::Origin> origins);
    void setupMedia(QList<Medium*> media);
    void setupMedia(MediaModel* model);

public slots:
    int exec() override;

private slots:
    void ok();

private:
    QFlags<Medium::Origin> unsavedOrigins;
    MediaModel* model = nullptr;
};

#endif
