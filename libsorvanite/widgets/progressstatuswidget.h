#ifndef PROGRESSSTATUSWIDGET_H
#define PROGRESSSTATUSWIDGET_H

#include "model/sorvanite_global.h"

#include <vwidget.h>

class Ui_ProgressStatusWidget;

// Label, progress bar and cancel button for the main window's status area.
// It deletes itself when closed.
class LIBSORVANITE_EXPORT ProgressStatusWidget : public VWidget
{
    Q_OBJECT
public:
    explicit ProgressStatusWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ProgressStatusWidget() override;

    bool wasCanceled() const;

signals:
    void canceled();

public slots:
    void setRange(int min, int max);
    void setRange(int max);
    void setValue(int value);
    void increaseValue();
    int value();
    void setFormat(const QString& format);
    void setLabel(const QString& text);
    void removeMe();

private slots:
    void cancel();

private:
    bool m_canceled = false;
    Ui_ProgressStatusWidget* ui = nullptr;
};

#endif
