#include "shopxmlreader.h"

#include <vxmlguard.h>

#include <QElapsedTimer>

namespace {

bool onlySpace(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

}

ShopXmlReader::ShopXmlReader(const QByteArray& body)
    : m_body(body)
{
    if (m_body.size() > VXmlGuard::maximumSize) {
        m_result = Refused;
        m_message = VXmlGuard::tooLargeText();
    }
}

ShopXmlReader::~ShopXmlReader() = default;

void ShopXmlReader::countAnywhere(const QString& name, bool unprefixedOnly)
{
    m_counted[name].unprefixedOnly = unprefixedOnly;
}

int ShopXmlReader::count(const QString& name) const
{
    return m_counted.value(name).count;
}

QString ShopXmlReader::firstText(const QString& name) const
{
    return m_counted.value(name).text;
}

bool ShopXmlReader::feed()
{
    return VXmlGuard::feedPiece(m_reader, m_body, m_fed);
}

bool ShopXmlReader::read(int budgetMs)
{
    if (m_result != Unread)
        return true;
    QElapsedTimer clock;
    clock.start();
    int tokens = 0;
    for (;;) {
        if (m_reader.atEnd()) {
            if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError || !feed())
                break;
            // A long text is few tokens: a piece of input also ends a slice.
            if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
                return false;
            continue;
        }
        const QXmlStreamReader::TokenType token = m_reader.readNext();
        if (token == QXmlStreamReader::Characters && !m_reader.isCDATA()) {
            // Entities and pieces of one run of text may come as several tokens.
            m_run += m_reader.text();
        } else {
            flushRun();
            if (token == QXmlStreamReader::Characters) {
                addText(m_reader.text().toString());
            } else if (token == QXmlStreamReader::StartElement) {
                if (m_open.size() >= VXmlGuard::maximumDepth) {
                    m_result = Refused;
                    m_message = VXmlGuard::tooDeepText();
                    return true;
                }
                startElement();
            } else if (token == QXmlStreamReader::EndElement) {
                endElement();
            }
        }
        if (budgetMs >= 0 && (++tokens & 255) == 0 && clock.elapsed() >= budgetMs)
            return false;
    }
    finish();
    return true;
}

void ShopXmlReader::startElement()
{
    Element element;
    element.name = m_reader.name().toString();
    element.prefixed = !m_reader.prefix().isEmpty();
    element.serial = ++m_serial;
    m_open.append(element);
    const int place = m_open.size() - 1;
    Element& opened = m_open[place];
    Element* parent = place > 0 ? &m_open[place - 1] : nullptr;

    auto counted = m_counted.find(opened.name);
    if (counted != m_counted.end() && !(counted->unprefixedOnly && opened.prefixed)) {
        if (counted->count++ == 0) {
            m_countedOpen.insert(place, opened.name);
            opened.keepsText = true;
        }
    }
    elementStarted(opened, parent, m_reader.attributes());
    if (opened.keepsText)
        m_keeping.append(place);
}

void ShopXmlReader::endElement()
{
    const int place = m_open.size() - 1;
    if (place < 0)
        return;
    Element& closing = m_open[place];
    Element* parent = place > 0 ? &m_open[place - 1] : nullptr;
    if (!m_keeping.isEmpty() && m_keeping.last() == place)
        m_keeping.removeLast();
    const auto counted = m_countedOpen.find(place);
    if (counted != m_countedOpen.end()) {
        m_counted[counted.value()].text = closing.text;
        m_countedOpen.erase(counted);
    }
    elementEnded(closing, parent);
    m_open.removeLast();
    if (m_open.isEmpty())
        m_rootClosed = true;
}

void ShopXmlReader::flushRun()
{
    // As a DOM has it: a run of white space between markup is no text.
    if (!m_run.isEmpty() && !onlySpace(m_run))
        addText(m_run);
    m_run.clear();
}

void ShopXmlReader::addText(const QString& text)
{
    for (const int place : qAsConst(m_keeping))
        m_open[place].text += text;
}

void ShopXmlReader::finish()
{
    // Given in pieces, the reader cannot know that nothing follows the root.
    const bool complete = m_rootClosed && m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError;
    if (!m_reader.hasError() || complete) {
        m_result = Read;
        return;
    }
    // A document that the stream reader gave up on is refused as too deep
    // when its tags nest too deep all the same, as the guard refuses it.
    QString refusal;
    if (!VXmlGuard::check(m_body, &refusal)) {
        m_result = Refused;
        m_message = refusal;
        return;
    }
    m_result = NotWellFormed;
    m_message = m_reader.errorString();
    m_line = int(m_reader.lineNumber());
    // Columns count from 1; at the end of the data the reader stands on the
    // last character read, so an empty reply is line 1, column 1.
    m_column = int(m_reader.columnNumber())
        + (m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError ? 1 : 0);
}
