// The XML model reading a document: items for three tags, anything else
// refused. Whatever loads is walked through the model interface, written back
// and copied.

#include "fuzzsupport.h"

#include "vxmlitem.h"
#include "vxmlmodel.h"

namespace {

// Holds what the base class is not given here: the value attribute and the leading text of an
// element. With these the walk reads strings taken from the input through data().
class Item : public VXmlItem
{
public:
    explicit Item(const QString& tag) : VXmlItem(tag) {}

    bool load(QDomElement element, QMap<QString, VXmlParserItem*> parsers) override
    {
        if (element.isNull())
            return false;
        value = element.attribute(QStringLiteral("value"));
        // Text counts only when it comes first: <entry value="a">b</entry> gives value "a" and
        // text "b", so column 1 shows "ab", while text after a child element is left out.
        text = element.firstChild().isText() ? element.firstChild().toText().data() : QString();
        return VXmlItem::load(element, parsers);
    }
    bool save(QDomElement& element) override
    {
        element.setAttribute(QStringLiteral("value"), value);
        return VXmlItem::save(element);
    }
    QVariant data(int column, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        return column == 0 ? QVariant(tagName()) : QVariant(value + text);
    }
    VXmlItem* copy() const override
    {
        auto* item = new Item(tagName());
        item->value = value;
        item->copyBase(this);
        return item;
    }

    static VXmlItem* createList() { return new Item(QStringLiteral("list")); }
    static VXmlItem* createEntry() { return new Item(QStringLiteral("entry")); }

    QString value;
    QString text;
};

void walk(const VXmlModel& model, const QModelIndex& parent, int depth)
{
    // The row count is taken once, before the children are visited.
    const int rows = model.rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            model.data(index);
            // An index must lead back to the parent it was asked under, in both columns. The trap
            // ends the process, which libFuzzer reports as a crash with the input that led to it.
            if (model.parent(index) != parent)
                __builtin_trap();
        }
        // Children hang under column 0. The bound keeps deeply nested input from using up the
        // stack: the root's rows are depth 0, and rows at depth 64 are still read but not entered.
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
    // Built anew for each input, so no item or parser outlives the run and a crash can be repeated
    // from its input alone.
    VXmlModel model(QUrl(QStringLiteral("file:///nonexistent/fuzz.xsd")));
    model.setHeaderLabels({ QStringLiteral("Tag"), QStringLiteral("Value") });
    model.registerParser(QStringLiteral("list"), &Item::createList);
    model.registerParser(QStringLiteral("Entry"), &Item::createEntry);
    model.registerParser(QStringLiteral("plain"), [] { return new VXmlItem(QStringLiteral("plain")); });
    if (!model.load(SorvFuzz::bytes(data, size)))
        return 0;
    walk(model, QModelIndex(), 0);
    const QByteArray written = model.save().toByteArray();
    // The copy belongs to the caller and is deleted at once, which also runs the destructors over
    // the copied tree.
    delete model.rootItem()->copy();
    // What the model wrote it reads again.
    VXmlModel again(QUrl(QStringLiteral("file:///nonexistent/fuzz.xsd")));
    again.registerParser(QStringLiteral("list"), &Item::createList);
    again.registerParser(QStringLiteral("Entry"), &Item::createEntry);
    again.registerParser(QStringLiteral("plain"), [] { return new VXmlItem(QStringLiteral("plain")); });
    // An empty document is no failure of the round trip, so only written bytes must load. The
    // second model needs the same three parsers, since an unregistered tag is refused.
    if (!written.isEmpty() && !again.load(written))
        __builtin_trap();
    return 0;
}
