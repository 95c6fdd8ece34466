/*
 * A tool bar that takes its button style from the settings.
 */
#ifndef VTOOLBAR_H
#define VTOOLBAR_H

#include "vormak_global.h"

#include <QToolBar>

class LIBVORMAK_EXPORT VToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit VToolBar(QWidget* parent = nullptr);
};

#endif
