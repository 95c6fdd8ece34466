/*
 * Shows the progress of a running job and lets the user ask for its end. The job's owner feeds
 * range, value and texts through the slots, which pass them to the bar and label; a click on the
 * button runs cancel(), which emits canceled() and sets the flag that wasCanceled() returns.
 * removeMe() closes the widget, and closing deletes it.
 */
#include "widgets/progressstatuswidget.h"

#include <vpushbutton.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

class Ui_ProgressStatusWidget
{
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* label = nullptr;
    QProgressBar* progressBar = nullptr;
    VPushButton* cancelButton = nullptr;

    void setupUi(VWidget* form)
    {
        form->setObjectName(QStringLiteral("ProgressStatusWidget"));
        form->resize(226, 20);
        QSizePolicy formPolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
        formPolicy.setHorizontalStretch(20);
        form->setSizePolicy(formPolicy);
        form->setMinimumSize(QSize(0, 20));
        form->setSizeIncrement(QSize(0, 20));
        form->setBaseSize(QSize(0, 0));

        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        // Default margins would add to the 20 pixels the children already need in height.
        horizontalLayout->setContentsMargins(0, 0, 0, 0);

        label = new QLabel(form);
        label->setObjectName(QStringLiteral("label"));
        QSizePolicy labelPolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        labelPolicy.setHorizontalStretch(20);
        labelPolicy.setVerticalStretch(100);
        label->setSizePolicy(labelPolicy);
        label->setMinimumSize(QSize(100, 20));
        // The label stays between 100 and 150 pixels wide; width beyond that goes to the bar.
        label->setMaximumWidth(150);
        horizontalLayout->addWidget(label);

        progressBar = new QProgressBar(form);
        progressBar->setObjectName(QStringLiteral("progressBar"));
        progressBar->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum));
        progressBar->setMinimumHeight(20);
        progressBar->setValue(0);
        horizontalLayout->addWidget(progressBar);

        cancelButton = new VPushButton(form);
        cancelButton->setObjectName(QStringLiteral("cancelButton"));
        cancelButton->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum));
        cancelButton->setMinimumSize(QSize(20, 20));
        horizontalLayout->addWidget(cancelButton);

        form->VWidget::setWindowTitle(ProgressStatusWidget::tr("Progress"));
    }
};

ProgressStatusWidget::ProgressStatusWidget(QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
{
    // Closing deletes the widget, so it must be created with new, and pointers to it are invalid
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ProgressStatusWidget"));
    m_canceled = false;
    ui = new Ui_ProgressStatusWidget;
    ui->setupUi(this);
    connect(ui->cancelButton, &QPushButton::clicked, this, &ProgressStatusWidget::cancel);
    ui->cancelButton->setIcon(QStringLiteral("process-stop"), QStringLiteral(":/icons/button_cancel.png"));
}

ProgressStatusWidget::~ProgressStatusWidget()
{
    // Frees only the struct of pointers; the widgets are children of this one and go with it.
    delete ui;
}

bool ProgressStatusWidget::wasCanceled() const
{
    return m_canceled;
}

// A range of 0 to 0 turns the bar into a busy indicator without steps, which setRange(0) below
// gives as well.
void ProgressStatusWidget::setRange(int min, int max)
{
    ui->progressBar->setRange(min, max);
}

void ProgressStatusWidget::setRange(int max)
{
    setRange(0, max);
}

void ProgressStatusWidget::setValue(int value)
{
    ui->progressBar->setValue(value);
}

void ProgressStatusWidget::increaseValue()
{
    // The bar ignores values beyond its range, so stop at the maximum instead.
    const int next = ui->progressBar->value() + 1;
    // With a range of 0 to 10 a call at 10 changes nothing, so surplus steps do no harm.
    if (next <= ui->progressBar->maximum())
        ui->progressBar->setValue(next);
}

int ProgressStatusWidget::value()
{
    return ui->progressBar->value();
}

void ProgressStatusWidget::setFormat(const QString& format)
{
    ui->progressBar->setFormat(format);
}

void ProgressStatusWidget::setLabel(const QString& text)
{
    ui->label->setText(text);
}

// Meant to be connected to the signal that ends the job: sender() is then the worker, and all its
// connections to this widget are cut. Called directly, there is no sender and it just closes.
void ProgressStatusWidget::removeMe()
{
    // A worker may still emit after its end signal; none of it may reach a
    // widget that is about to be deleted.
    if (QObject* origin = sender())
        disconnect(origin, nullptr, this, nullptr);
    // Deletion on close is deferred to the event loop, so the slot can still return normally.
    close();
}

// Only announces the wish: the widget stays open and stopping the job is up to the receiver. The
// flag is never reset, so each job needs a widget of its own.
void ProgressStatusWidget::cancel()
{
    // Emitted before the flag is set: a directly connected receiver still reads false.
    emit canceled();
    m_canceled = true;
}
