/*
 * Turns a DecodeResult into the JSON report by joining text, and into two plain line lists for the
 * summary and the violations. json() writes the top level and calls cardJson for each card, which
 * calls panelJson for each panel; repliesJson and filterJson add what the setters supplied. The
 * setters have to run before json(), which reads replies, filter outcome and preview names as they
 * stand at that moment. String values pass through quote(), and a comma goes in front of every
 * list element but the first.
 */
#include "ReportWriter.h"

#include "PreviewWriter.h"

#include <cstdio>

namespace cardsim {

namespace {

std::string quote(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // Six characters and the terminator need seven bytes, so the buffer has room.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string boolText(bool b)
{
    return b ? "true" : "false";
}

std::string stringList(const std::vector<std::string>& lines)
{
    std::string out = "[";
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? ", " : "") + quote(lines[i]);
    return out + "]";
}

}  // namespace

// Exact text comparison with the names given to setPreviews, so the caller must build the name the
// same way as it was built for the written file.
bool ReportWriter::hasPreview(const std::string& file) const
{
    for (const std::string& f : m_previews) {
        if (f == file)
            return true;
    }
    return false;
}

std::string ReportWriter::panelJson(const Panel& p, const std::string& preview) const
{
    std::string s =
        "{\"name\": " + quote(p.name) + ", \"width\": " + std::to_string(p.width) +
        ", \"height\": " + std::to_string(p.height) + ", \"x\": " + std::to_string(p.x) +
        ", \"top\": " + std::to_string(p.top) + ", \"hasArea\": " + boolText(p.hasArea) +
        ", \"dpiMode\": " + std::to_string(p.dpiMode) + ", \"ribbon\": " + std::to_string(p.ribbon) +
        ", \"bitsPerPixel\": " + std::to_string(p.bitsPerPixel) +
        ", \"bottomRowFirst\": " + boolText(p.bottomRowFirst) + ", \"cardWidth\": " + std::to_string(p.cardWidth) +
        ", \"cardHeight\": " + std::to_string(p.cardHeight) + ", \"dataOffset\": " + std::to_string(p.dataOffset) +
        ", \"size\": " + std::to_string(p.data.size());
    // The key is left out, not set to null, when no such file was written.
    if (hasPreview(preview))
        s += ", \"preview\": " + quote(preview);
    return s + "}";
}

// Takes the index and not the card itself, because the preview file names are made from the card's
// position in r.cards. Panels likewise use their position k within the side, while the side part
// comes from side.index and not from the loop counter.
std::string ReportWriter::cardJson(const DecodeResult& r, std::size_t c) const
{
    const Card& card = r.cards[c];
    std::string s = "    {\"offset\": " + std::to_string(card.offset) + ", \"complete\": " + boolText(card.complete) +
                    ",\n     \"summary\": " + stringList(card.summary) + ",\n     \"sides\": [";
    for (std::size_t i = 0; i < card.sides.size(); ++i) {
        const Side& side = card.sides[i];
        s += std::string(i ? "," : "") + "\n      {\"side\": " + quote(PreviewWriter::sideName(side.index));
        const std::string composite = PreviewWriter::sideFile(c, side.index);
        if (hasPreview(composite))
            s += ", \"preview\": " + quote(composite);
        s += ", \"panels\": [";
        for (std::size_t k = 0; k < side.panels.size(); ++k)
            s += std::string(k ? "," : "") + "\n        " +
                 panelJson(side.panels[k], PreviewWriter::panelFile(c, side.index, k, side.panels[k].name));
        s += "]}";
    }
    return s + "]}";
}

// Without setReplies the pointer is null and the result is an empty array, so the key is present
// either way. The list is not copied and must outlive the call.
std::string ReportWriter::repliesJson() const
{
    std::string s = "[";
    if (m_replies != nullptr) {
        for (std::size_t i = 0; i < m_replies->size(); ++i) {
            const SentReply& r = (*m_replies)[i];
            s += std::string(i ? "," : "") + "\n    {\"command\": " + std::to_string(r.command) +
                 ", \"kind\": " + quote(r.kind) + ", \"bytes\": " + std::to_string(r.bytes.size()) +
                 ", \"delivered\": " + boolText(r.delivered) + "}";
        }
    }
    return s + "]";
}

std::string ReportWriter::filterJson() const
{
    return "{\"ran\": " + boolText(m_filter.ran) + ", \"exitStatus\": " + std::to_string(m_filter.exitStatus) +
           ", \"signal\": " + std::to_string(m_filter.signal) + ", \"timedOut\": " + boolText(m_filter.timedOut) +
           ", \"command\": " + quote(m_filter.command) + "}";
}

std::string ReportWriter::json(const DecodeResult& r, std::size_t streamBytes) const
{
    std::string s = "{\n  \"model\": " + quote(modelName(m_model)) + ",\n  \"ok\": " + boolText(r.ok) +
                    ",\n  \"bytes\": " + std::to_string(streamBytes) + ",\n  \"violations\": [";
    for (std::size_t i = 0; i < r.violations.size(); ++i)
        s += std::string(i ? "," : "") + "\n    {\"offset\": " + std::to_string(r.violations[i].offset) +
             ", \"message\": " + quote(r.violations[i].message) + "}";
    s += "],\n  \"summary\": " + stringList(r.summary) + ",\n  \"commands\": [";
    for (std::size_t i = 0; i < r.commands.size(); ++i) {
        const Command& c = r.commands[i];
        s += std::string(i ? "," : "") + "\n    {\"offset\": " + std::to_string(c.offset) +
             ", \"length\": " + std::to_string(c.length) + ", \"summary\": " + quote(c.summary) +
             ", \"framed\": " + boolText(c.framed) + ", \"sequence\": " + std::to_string(c.sequence) +
             ", \"awaitsReply\": " + boolText(c.awaitsReply) + "}";
    }
    s += "],\n  \"cards\": [";
    for (std::size_t c = 0; c < r.cards.size(); ++c)
        s += std::string(c ? "," : "") + "\n" + cardJson(r, c);
    s += "],\n  \"replies\": " + repliesJson();
    // Unlike the replies, the filter object appears only after setFilter, so a reader can tell "no
    // filter given" from a filter that did not run.
    if (m_hasFilter)
        s += ",\n  \"filter\": " + filterJson();
    return s + "\n}\n";
}

std::string ReportWriter::summaryText(const DecodeResult& r)
{
    std::string s;
    for (const std::string& line : r.summary)
        s += line + "\n";
    return s;
}

// One line per violation, such as "offset 12: message"; an empty list gives an empty string.
std::string ReportWriter::violationText(const DecodeResult& r)
{
    std::string s;
    for (const Violation& v : r.violations)
        s += "offset " + std::to_string(v.offset) + ": " + v.message + "\n";
    return s;
}

}  // namespace cardsim
