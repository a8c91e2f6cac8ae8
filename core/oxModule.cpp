/*
 * Serves named resource files as views of bytes the module does not copy, found by linear search
 * with the first match winning. The program's module is built once from the embedded resources.
 * Its string table is parsed from "strings.txt" on the first string lookup, once even with
 * concurrent callers, and kept in a map from number to text. A malformed line is reported on
 * stderr, and the entries read before it stay usable.
 */
#include "core/oxModule.h"

#include <cstdio>

#include "core/oxText.h"
#include "resources/embedded.h"

oxModule::oxModule(std::vector<File> files) : files_(std::move(files)) {}

const oxModule& oxModule::program()
{
    static const oxModule module = [] {
        std::vector<File> files;
        for (const EmbeddedResource& r : embeddedResources())
            files.push_back({r.name, {reinterpret_cast<const char*>(r.data), r.size}});
        return oxModule(std::move(files));
    }();
    return module;
}

std::string_view oxModule::file(std::string_view name) const
{
    for (const File& f : files_)
        if (f.name == name)
            return f.bytes;
    return {};
}

bool oxModule::has(std::string_view name) const
{
    for (const File& f : files_)
        if (f.name == name)
            return true;
    return false;
}

std::u16string_view oxModule::string(unsigned number) const
{
    // A missing "strings.txt" reads as empty bytes and yields an empty table, not an error.
    std::call_once(parsed_, [this] {
        int bad = 0;
        if (!parseStringTable(file("strings.txt"), strings_, &bad))
            std::fprintf(stderr, "strings.txt: line %d is not '<number> \"<text>\"'\n", bad);
    });
    auto it = strings_.find(number);
    return it == strings_.end() ? std::u16string_view() : std::u16string_view(it->second);
}

bool parseStringTable(std::string_view source, std::map<unsigned, std::u16string>& out, int* badLine)
{
    int lineNumber = 0;
    while (!source.empty()) {
        size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
        ++lineNumber;

        auto skipSpace = [&line] {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
                line.remove_prefix(1);
        };
        auto fail = [&] {
            if (badLine)
                *badLine = lineNumber;
            return false;
        };
        skipSpace();
        // Blank lines, lines of spaces and comment lines are skipped; '\r' counts as space, so
        // CRLF files parse.
        if (line.empty() || line.starts_with("//"))
            continue;

        unsigned number = 0;
        size_t digits = 0;
        // At most nine digits are read, so the number cannot overflow; a tenth digit then fails
        // the quote test, so "1234567890 \"x\"" is rejected.
        for (; digits < line.size() && line[digits] >= '0' && line[digits] <= '9' && digits < 9; ++digits)
            number = number * 10 + static_cast<unsigned>(line[digits] - '0');
        if (digits == 0)
            return fail();
        line.remove_prefix(digits);
        skipSpace();
        if (line.empty() || line.front() != '"')
            return fail();
        line.remove_prefix(1);

        std::string text;
        bool closed = false;
        while (!line.empty() && !closed) {
            char c = line.front();
            line.remove_prefix(1);
            if (c == '"') {
                closed = true;
            } else if (c == '\\') {
                if (line.empty())
                    return fail();
                char e = line.front();
                line.remove_prefix(1);
                switch (e) {
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                case '"': text += '"'; break;
                case '\\': text += '\\'; break;
                default: return fail();
                }
            } else {
                text += c;
            }
        }
        skipSpace();
        // After the closing quote only spaces or a // comment may follow; an unclosed quote fails
        // too.
        if (!closed || !(line.empty() || line.starts_with("//")))
            return fail();
        // A repeated number replaces the earlier text; the text is decoded from UTF-8, with bad
        // sequences becoming U+FFFD.
        out[number] = wideFromUtf8(text);
    }
    return true;
}
