// oxModule: a set of named resource files and the string table among them ("strings.txt").
// The program's own module holds the files compiled in from resources/.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class oxModule {
public:
    struct File {
        std::string name;
        std::string_view bytes;
    };

    explicit oxModule(std::vector<File> files);
    static const oxModule& program();

    // The bytes of a resource file; empty when there is none of that name.
    std::string_view file(std::string_view name) const;
    bool has(std::string_view name) const;

    // Text of string `number`; empty when the table has no such entry.
    std::u16string_view string(unsigned number) const;

private:
    std::vector<File> files_;
    mutable std::once_flag parsed_;
    mutable std::map<unsigned, std::u16string> strings_;
};

// Parses a string table ("<number> "<text>"" per line, // comments). On a malformed line returns
// false with its 1-based number in *badLine; the entries before it are kept.
bool parseStringTable(std::string_view source, std::map<unsigned, std::u16string>& out, int* badLine = nullptr);
