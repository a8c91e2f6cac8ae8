/*
 * Wraps a dlopen handle for the main program or a named shared library and finds the module's file
 * path lazily, caching it on first success. The program's version numbers come from a
 * "version.txt" record of the program module. Each number is packed as four 16-bit parts, and
 * parseVersion and formatVersion convert between that packing and dotted text. Only an assembly
 * made for the executable reports a version; others answer with an error code.
 */
#include "ui/framework/oxAssembly.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <QDir>

#include <charconv>
#include <string>

#include "core/oxModule.h"
#include "core/oxText.h"
#include "ui/framework/oxTypes.h"

oxAssembly::oxAssembly(void* handle, bool own) : handle_(handle), own_(own) {}

// The moved-from object keeps a null handle and no ownership, so only one destructor closes the
// handle; program_ and the cached path move across.
oxAssembly::oxAssembly(oxAssembly&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), own_(std::exchange(other.own_, false)),
      program_(other.program_), path_(std::move(other.path_))
{
}

oxAssembly::~oxAssembly()
{
    // Only owned handles are closed; a failed forModule load has a null handle and owns nothing.
    if (handle_ && own_)
        dlclose(handle_);
}

oxAssembly oxAssembly::executable()
{
    // dlopen(nullptr) yields the main program's handle, and the destructor's dlclose balances it.
    oxAssembly assembly(dlopen(nullptr, RTLD_NOW), true);
    assembly.program_ = true;
    assembly.path();
    return assembly;
}

oxAssembly oxAssembly::forModule(const char16_t* name)
{
    // A null or empty name means the program itself, so such an assembly also reports the version.
    if (!name || !*name)
        return executable();
    std::string file = utf8FromWide(wideView(name));
    // RTLD_NOLOAD first looks for a module already loaded without loading it; only if that fails
    // is the file loaded. Either successful open is owned and closed on destruction.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        handle = dlopen(file.c_str(), RTLD_NOW);
    oxAssembly assembly(handle, handle != nullptr);
    assembly.path();
    return assembly;
}

oxStr oxAssembly::path()
{
    // A cached path is returned as is; with no handle the result is the empty path.
    if (path_.length() > 0 || !handle_)
        return path_;
    if (program_) {
        char buffer[4096];
        // readlink does not add a terminator, so the byte count n bounds the text. On failure the
        // path stays empty and the next call tries again.
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n > 0)
            path_ = oxStr(std::u16string_view(wideFromUtf8(std::string_view(buffer, size_t(n)))));
    } else {
        link_map* map = nullptr;
        if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
            path_ = oxStr(std::u16string_view(wideFromUtf8(map->l_name)));
    }
    return path_;
}

namespace {

// The version record: "FileVersion a.b.c.d" and "ProductVersion a.b.c.d" lines.
bool readVersionRecord(uint64_t& file, uint64_t& product)
{
    std::string_view record = oxModule::program().file("version.txt");
    bool haveFile = false, haveProduct = false;
    size_t pos = 0;
    while (pos < record.size()) {
        size_t end = record.find('\n', pos);
        if (end == std::string_view::npos)
            end = record.size();
        std::string_view line = record.substr(pos, end - pos);
        pos = end + 1;
        size_t space = line.find(' ');
        if (space == std::string_view::npos)
            continue;
        std::u16string value = wideFromUtf8(line.substr(space + 1));
        while (!value.empty() && (value.back() == u'\r' || value.back() == u' '))
            value.pop_back();
        std::string_view key = line.substr(0, space);
        if (key == "FileVersion") {
            file = oxAssembly::parseVersion(value.c_str());
            haveFile = true;
        } else if (key == "ProductVersion") {
            product = oxAssembly::parseVersion(value.c_str());
            haveProduct = true;
        }
    }
    return haveFile && haveProduct;
}

}  // namespace

int oxAssembly::getVersion(uint64_t* fileVersion, uint64_t* productVersion) const
{
    // Outputs are zeroed first, so every failure below leaves 0 in them.
    if (fileVersion) *fileVersion = 0;
    if (productVersion) *productVersion = 0;
    if (!fileVersion && !productVersion)
        return ERROR_BAD_ARGUMENTS;
    // Only an assembly created by executable() has program_ set.
    if (!program_)
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    uint64_t file = 0, product = 0;
    if (!readVersionRecord(file, product))
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    if (fileVersion) *fileVersion = file;
    if (productVersion) *productVersion = product;
    return 0;
}

oxStr oxAssembly::formatVersion(uint64_t v, bool shortForm)
{
    int major = int(v >> 48 & 0xFFFF), minor = int(v >> 32 & 0xFFFF), build = int(v >> 16 & 0xFFFF), revision = int(v & 0xFFFF);
    return shortForm ? oxStr::format(u"%d.%d", major, minor) : oxStr::format(u"%d.%d.%d.%d", major, minor, build, revision);
}

oxStr oxAssembly::fileVersionText(bool shortForm) const
{
    uint64_t file = 0;
    getVersion(&file, nullptr);
    return formatVersion(file, shortForm);
}

oxStr oxAssembly::productVersionText(bool shortForm) const
{
    uint64_t product = 0;
    getVersion(nullptr, &product);
    return formatVersion(product, shortForm);
}

uint64_t oxAssembly::parseVersion(const char16_t* text)
{
    if (!text)
        return 0;
    // Text is cut to 23 code units, the length of four five-digit parts and three dots.
    std::u16string_view view = wideView(text).substr(0, 23);
    uint64_t result = 0;
    int part = 0;
    size_t start = 0;
    // start may equal the size, so "1." still reads an empty last part as 0.
    while (part < 4 && start <= view.size()) {
        size_t dot = view.find(u'.', start);
        std::u16string_view piece = view.substr(start, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start);
        // A decimal number at the part's start; anything else counts as 0.
        uint64_t value = 0;
        // Digits count only up to the first other character: "12a" gives 12, "x" gives 0.
        for (char16_t c : piece) {
            if (c < u'0' || c > u'9')
                break;
            value = value * 10 + uint64_t(c - u'0');
        }
        // Parts fill from bit 48 down, with missing parts left 0 and parts beyond four ignored;
        // "1.2" gives 0x0001000200000000. A part over 16 bits is masked, so 70000 becomes 4464.
        result |= (value & 0xFFFF) << (48 - 16 * part);
        ++part;
        if (dot == std::u16string_view::npos)
            break;
        start = dot + 1;
    }
    return result;
}

oxStr tempPath()
{
    QString path = QDir::tempPath();
    // A separator is added only when missing, so the result always ends in '/'.
    if (!path.endsWith('/'))
        path += '/';
    return oxStr(std::u16string_view(reinterpret_cast<const char16_t*>(path.utf16()), size_t(path.size())));
}
