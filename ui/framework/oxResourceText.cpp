/*
 * Splits resource text into lines and each line into words, marking which words were quoted texts.
 * oxNextResourceLine moves a position through the source and counts lines in the caller's record,
 * so a parser reuses one record from start to end.
 */
#include "ui/framework/oxResourceText.h"

namespace {

// Returns false only for a quoted text without its closing quote; a backslash at the very end of a
// line is kept and leaves the text unclosed. Outside quotes, a word runs up to the next blank.
bool tokenize(std::string_view line, oxResourceLine& out)
{
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#')
            break;
        if (c == '"') {
            std::string text;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    text += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                } else {
                    text += d;
                }
            }
            if (!closed)
                return false;
            out.words.push_back(text);
            out.quoted.push_back(true);
            continue;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        out.words.emplace_back(line.substr(start, i - start));
        out.quoted.push_back(false);
    }
    return true;
}

}  // namespace

bool oxNextResourceLine(std::string_view source, size_t& pos, oxResourceLine& line, bool& broken)
{
    if (pos > source.size())
        return false;
    size_t end = source.find('\n', pos);
    if (end == std::string_view::npos)
        end = source.size();
    std::string_view text = source.substr(pos, end - pos);
    // Skipping the newline can leave pos at size + 1, which ends reading on the next call, so a
    // source ending in a newline gives a final empty line.
    pos = end + 1;
    line.words.clear();
    line.quoted.clear();
    ++line.number;
    broken = !tokenize(text, line);
    return true;
}
