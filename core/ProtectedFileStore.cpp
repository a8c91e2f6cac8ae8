// The protected credential file: one entry a line, "domain<TAB>user<TAB>password", each field
// UTF-8 with '%', tab, line breaks and other control characters percent-encoded.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/AtomicFile.h"
#include "core/CredentialStore.h"
#include "core/UserFolders.h"
#include "core/oxText.h"

namespace {

// Written as the first line of every file; readEntries skips it on reading.
const char* const kHeading = "# ZAVOLY SIP account passwords: domain, user, password (percent-encoded UTF-8)";

// Serialises the read-change-write of the file within the process.
std::mutex fileMutex;

// Works byte by byte on the UTF-8 form. Control bytes, DEL and '%' become %XX in upper-case hex,
// so a tab (0x09) becomes %09. Bytes from 0x80 up pass through, which keeps multibyte characters
// intact. No raw tab can appear in a field, so the three-field split stays unambiguous.
std::string encode(std::u16string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8FromWide(text)) {
        if (c < 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reverses encode. Every '%' must be followed by two hex digits, otherwise the whole field is
// rejected. The collected bytes are then converted back from UTF-8.
bool decode(std::string_view field, std::u16string& out)
{
    std::string bytes;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            bytes += field[i];
            continue;
        }
        // Needs two characters after the '%'; for example, "ab%4" fails here.
        if (i + 2 >= field.size())
            return false;
        char pair[3] = {field[i + 1], field[i + 2], 0};
        char* end = nullptr;
        long value = std::strtol(pair, &end, 16);
        // strtol must consume both characters; a character that is not hex stops it early.
        if (end != pair + 2)
            return false;
        bytes += static_cast<char>(value);
        i += 2;
    }
    out = wideFromUtf8(bytes);
    return true;
}

// One line of the file. raw is set only for lines that do not split into exactly three fields.
// Such entries never match a lookup but are written back unchanged.
struct Entry {
    std::string domain, user, password;  // encoded, as in the file
    std::string raw;                     // a line we could not read is kept as it stands
};

// False when the file is there but could not be read whole (refused, a symlink, a read error):
// whoever would rewrite it must not, or every entry it holds would be lost.
bool readEntries(const std::string& path, std::vector<Entry>& entries)
{
    entries.clear();
    if (path.empty())
        return false;
    // O_NOFOLLOW makes a symlink fail to open, and that counts as unreadable. Only a missing file
    // is treated as an empty store.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    // Reads to the end, retrying on EINTR. n keeps the last read's result, so a negative n after
    // the loop means a read error.
    while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(chunk, static_cast<size_t>(n));
    close(fd);
    if (n < 0) {
        // The text holds passwords, so it is overwritten with zeros before the string is released.
        std::fill(text.begin(), text.end(), '\0');
        return false;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line == kHeading)
            continue;
        // Splits at the first two tabs: "d\tu\tp" gives a=1 and b=3, with fields d, u and p. A
        // line with fewer than two tabs, or with a third tab, is kept raw.
        size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos || line.find('\t', b + 1) != std::string::npos) {
            entries.push_back({{}, {}, {}, line});
            continue;
        }
        entries.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1), {}});
    }
    std::fill(text.begin(), text.end(), '\0');
    return true;
}

bool writeEntries(const std::string& path, const std::vector<Entry>& entries)
{
    // The folder is the path up to its last '/'. It is made private starting from itself, so only
    // that folder, not its parents, is checked and tightened.
    std::string folder = path.substr(0, path.rfind('/'));
    if (!makePrivateFolder(folder, folder))
        return false;
    std::string text = std::string(kHeading) + "\n";
    for (const Entry& e : entries)
        text += (e.raw.empty() ? e.domain + "\t" + e.user + "\t" + e.password : e.raw) + "\n";
    bool ok = writeFileAtomically(path, text, 0600);
    std::fill(text.begin(), text.end(), '\0');
    return ok;
}

}  // namespace

std::string ProtectedFileStore::defaultPath()
{
    std::string folder = userDataFolder();
    // An empty path makes store fail, lookup find nothing and remove succeed.
    return folder.empty() ? folder : folder + "/credentials";
}

ProtectedFileStore::ProtectedFileStore(std::string path) : path_(std::move(path)) {}

bool ProtectedFileStore::store(std::u16string_view domain, std::u16string_view user, std::u16string_view password)
{
    if (password.empty())
        return remove(domain, user);
    // The lock covers the read, the change and the write. Without it, two threads could each
    // rewrite the file and lose the other's entry.
    std::lock_guard hold(fileMutex);
    std::vector<Entry> entries;
    // A file that could not be read whole is left alone rather than rewritten holding only the new
    // entry.
    if (!readEntries(path_, entries))
        return false;
    std::string d = encode(domain), u = encode(user), p = encode(password);
    bool found = false;
    // Every matching entry gets the new password, so duplicate lines stay consistent.
    for (Entry& e : entries)
        if (e.raw.empty() && e.domain == d && e.user == u) {
            e.password = p;
            found = true;
        }
    if (!found)
        entries.push_back({d, u, p, {}});
    return writeEntries(path_, entries);
}

bool ProtectedFileStore::lookup(std::u16string_view domain, std::u16string_view user, std::u16string& password)
{
    std::lock_guard hold(fileMutex);
    std::string d = encode(domain), u = encode(user);
    std::vector<Entry> entries;
    // When the file cannot be read, entries stays empty and the lookup finds nothing.
    readEntries(path_, entries);
    for (const Entry& e : entries)
        if (e.raw.empty() && e.domain == d && e.user == u)
            return decode(e.password, password);
    return false;
}

bool ProtectedFileStore::remove(std::u16string_view domain, std::u16string_view user)
{
    std::lock_guard hold(fileMutex);
    if (path_.empty())
        return true;  // without a place for the file nothing can be kept in it
    std::vector<Entry> entries;
    if (!readEntries(path_, entries))
        return false;
    std::string d = encode(domain), u = encode(user);
    size_t before = entries.size();
    std::erase_if(entries, [&](const Entry& e) { return e.raw.empty() && e.domain == d && e.user == u; });
    // The file is rewritten only when an entry was actually dropped; having nothing to remove
    // counts as success.
    return entries.size() == before || writeEntries(path_, entries);
}
