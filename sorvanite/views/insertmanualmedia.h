#ifndef INSERTMANUALMEDIA_H
#define INSERTMANUALMEDIA_H

#include "model/medium.h"

#include <vdialog.h>

#include <QFlags>
#include <QHash>
#include <QList>
#include <QPointer>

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
    bool passes(Medium::Origin origin) const;
    void setStoring(bool storing);

    QFlags<Medium::Origin> unsavedOrigins;
    MediaModel* model = nullptr;
    // Each listed copy and the medium handed in that it was made from: once
    // the copy is stored, that medium counts as stored too.
    QHash<Medium*, QPointer<Medium>> originals;
};

#endif
