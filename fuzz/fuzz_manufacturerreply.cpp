// The manufacturer server's reply as the program reads it: the document into
// the model, checked against the server's schema, its response and every
// manufacturer and prefix in it read through the model.

#include "fuzzsupport.h"

#include "min/manufacturer.h"
#include "min/manufacturermodel.h"

namespace {

void walk(const ManufacturerModel& model, const QModelIndex& parent, int depth)
{
    const int rows = model.rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            model.data(index, Qt::DisplayRole);
            model.data(index, Qt::ToolTipRole);
            model.data(index, Qt::UserRole);
        }
        if (depth < 64)
            walk(model, model.index(row, 0, parent), depth + 1);
    }
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    SorvFuzz::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ManufacturerModel model;
    if (!model.load(SorvFuzz::bytes(data, size)))
        return 0;
    model.isValidXML();
    model.validationError();
    model.message();
    model.result();
    walk(model, QModelIndex(), 0);
    if (ManufacturerModelRootItem* response = model.response()) {
        for (int row = 0; row < response->rowCount(); ++row) {
            if (auto* manufacturer = dynamic_cast<Manufacturer*>(response->child(row))) {
                manufacturer->name();
                delete manufacturer->copy();
            }
        }
    }
    model.save().toByteArray();
    return 0;
}
