#ifndef SHOPXMLREADER_H
#define SHOPXMLREADER_H

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>
#include <QXmlStreamReader>

// Reads a reply of the shop as a stream, a slice at a time, into the plain
// records of a subclass: no DOM is built, and the thread that reads keeps
// serving its events between slices. It holds the limits of the XML guard
// (size, depth), and reads element texts as a DOM gives them: all the text
// below the element, without the runs that are only white space.
class ShopXmlReader
{
public:
    enum Result {
        Unread,
        Read,
        Refused,      // larger or nested deeper than the limits
        NotWellFormed // the parser's error, with its line and column
    };

    virtual ~ShopXmlReader();
    ShopXmlReader(const ShopXmlReader&) = delete;
    ShopXmlReader& operator=(const ShopXmlReader&) = delete;

    // Reads on for about `budgetMs` (all of it when negative); true once
    // the reply is read or given up.
    bool read(int budgetMs = -1);
    bool isRead() const { return m_result != Unread; }
    Result result() const { return m_result; }
    // The refusal's text or the parser's message.
    QString message() const { return m_message; }
    int errorLine() const { return m_line; }
    int errorColumn() const { return m_column; }
    const QByteArray& body() const { return m_body; }

    // How many elements of that name the reply holds anywhere (of those
    // counted, see countAnywhere()), and the text of the first of them.
    int count(const QString& name) const;
    QString firstText(const QString& name) const;

protected:
    struct Element
    {
        QString name; // the local name; a prefix does not count
        bool prefixed = false;
        quint64 serial = 0; // one for each element of the reply, never 0
        int role = 0;       // the subclass's own
        int record = -1;    // the subclass's own
        unsigned seen = 0;  // which of its children the subclass has met
        bool keepsText = false;
        QString text;
    };

    explicit ShopXmlReader(const QByteArray& body);

    // Elements of this name are counted wherever they are; with
    // `unprefixedOnly`, only those written without a prefix.
    void countAnywhere(const QString& name, bool unprefixedOnly);

    // `parent` is null for the root element. Both stay valid until the
    // call returns. The text of an element that the subclass marks with
    // keepsText is whole in elementEnded().
    virtual void elementStarted(Element& element, Element* parent, const QXmlStreamAttributes& attributes) = 0;
    virtual void elementEnded(Element& element, Element* parent) = 0;

private:
    struct Counted
    {
        bool unprefixedOnly = false;
        int count = 0;
        QString text;
    };

    bool feed();
    void startElement();
    void endElement();
    void flushRun();
    void addText(const QString& text);
    void finish();

    QByteArray m_body;
    int m_fed = 0;
    QXmlStreamReader m_reader;
    QVector<Element> m_open;
    QVector<int> m_keeping; // places in m_open of the elements that keep their text
    QString m_run;          // character data since the last markup
    quint64 m_serial = 0;
    bool m_rootClosed = false;
    QHash<QString, Counted> m_counted;
    QHash<int, QString> m_countedOpen; // place in m_open -> counted name of a first one
    Result m_result = Unread;
    QString m_message;
    int m_line = 0;
    int m_column = 0;
};

#endif
