#ifndef CONNECTMEDIASEARCHDIALOG_H
#define CONNECTMEDIASEARCHDIALOG_H

#include "model/sorvanite_global.h"

#include <vdialog.h>

class ConnectMediaSearch;
class Medium;
class SearchPlugin;

// Asks the user to pair the attributes of one kind of medium with those of a
// search plug-in, but only while the stored pairs are incomplete.
class LIBSORVANITE_EXPORT ConnectMediaSearchDialog : public VDialog
{
    Q_OBJECT
public:
    explicit ConnectMediaSearchDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ConnectMediaSearchDialog() override;

    void setPlugins(Medium* medium, SearchPlugin* search);

public slots:
    // Use this in place of a plain modal run: answers 1 at once, without
    // showing anything, when the stored mapping is complete.
    int exec() override;

private slots:
    void finish();

private:
    ConnectMediaSearch* m_mapping;
};

#endif
