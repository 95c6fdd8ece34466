#ifndef EDITMINTYPES_H
#define EDITMINTYPES_H

#include "widgets/namedesceditor.h"

class MINValidator;

// Editor and picker of the MIN types ("sorvanite_mintypes"). Types that a
// validator plug-in provides are shown but cannot be changed.
class LIBSORVANITE_EXPORT EditMinTypes : public NameDescEditor
{
    Q_OBJECT
public:
    explicit EditMinTypes(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    // A picker whose list starts filtered by name.
    explicit EditMinTypes(QString name, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

protected slots:
    void editSelected() override;

protected:
    bool mayStore(const QString& name, unsigned int id, VSqlDatabase& db) override;

private:
    Catalogue catalogue() const;

    MINValidator* validator = nullptr;
};

#endif
