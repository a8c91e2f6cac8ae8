// The line format shared by the resource text files (dialog templates, menus): words separated by
// blanks, texts in double quotes (escapes \n \r \t, any other \x stands for x), '#' starts a comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct oxResourceLine {
    std::vector<std::string> words;
    std::vector<bool> quoted;  // per word: it was a quoted text
    int number = 0;            // 1-based line number
};

// Reads the next line of `source` from `pos` into `line`; false at the end. A line with an
// unterminated text sets `broken`.
bool oxNextResourceLine(std::string_view source, size_t& pos, oxResourceLine& line, bool& broken);
