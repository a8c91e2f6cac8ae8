/*
 * Keeps one parsed libxml2 document for the settings file and reads or replaces the text of its
 * elements. element() parses the file on first use, follows the section path with findPath, then
 * searches for the key below it with findNode; getValue and setValue both go through it. save()
 * turns the whole tree into bytes, hands them to writeFileAtomically and maps errno to the numeric
 * results the header lists. The destructor saves before freeing, and libxmlInit wraps the parser's
 * global setup and teardown.
 */
#include "core/Config.h"

#include <libxml/parser.h>

#include <cerrno>
#include <string>

#include "core/AtomicFile.h"
#include "core/oxText.h"

namespace {
// libxml2 takes file names as UTF-8 bytes, so the wide path is converted before each call.
std::string pathBytes(const oxStr& path) { return utf8FromWide(path.view()); }
}  // namespace

xmlNodePtr findNode(xmlNodePtr node, const char16_t* name)
{
    if (!node)
        return nullptr;
    // Node names in the tree are byte strings, so the wanted name is converted once and each node
    // is compared against it directly.
    std::string wanted = narrowFromWide(wideView(name));
    // Iterative pre-order walk: a hostile document cannot exhaust the stack.
    xmlNodePtr root = node;
    for (xmlNodePtr n = node; n;) {
        if (n->name && wanted == reinterpret_cast<const char*>(n->name))
            return n;
        // Children of entity references are not entered, so the walk stays within the document's
        // own elements.
        if (n->children && n->type != XML_ENTITY_REF_NODE) {
            n = n->children;
            continue;
        }
        // Climbs until it reaches an ancestor with a next sibling. Stopping at root keeps the walk
        // inside the subtree, so a sibling of the starting node is never visited.
        while (n != root && !n->next)
            n = n->parent;
        if (n == root)
            return nullptr;
        n = n->next;
    }
    return nullptr;
}

xmlNodePtr findPath(xmlNodePtr node, const char16_t* path)
{
    if (!path)
        return node;
    std::u16string_view rest = wideView(path);
    // For "a/b/c", the loop finds a, then b below a. Each search starts at the previous hit, and c
    // is searched after the loop. A missing segment makes node null and ends the walk.
    for (size_t slash; node && (slash = rest.find(u'/')) != std::u16string_view::npos;) {
        std::u16string segment(rest.substr(0, slash));
        if (segment.size() > 64)
            return nullptr;
        node = findNode(node, segment.c_str());
        rest.remove_prefix(slash + 1);
    }
    return node ? findNode(node, std::u16string(rest).c_str()) : nullptr;
}

Config::~Config()
{
    save();
    if (document_)
        xmlFreeDoc(document_);
}

int Config::load()
{
    if (document_) {
        xmlFreeDoc(document_);
        document_ = nullptr;
    }
    // XML_PARSE_NONET stops the parser from fetching anything over the network, and errors and
    // warnings are silenced. A failed parse leaves document_ null.
    document_ = xmlReadFile(pathBytes(path_).c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    return 0;
}

xmlNodePtr Config::element(const char16_t* section, const char16_t* key)
{
    // A file that failed to parse is tried again on every access.
    if (!document_)
        load();
    if (!document_)
        return nullptr;
    xmlNodePtr node = findPath(xmlDocGetRootElement(document_), section);
    return node ? findNode(node, key) : nullptr;
}

int Config::getValue(const char16_t* section, const char16_t* key, oxStr& out)
{
    if (!key)
        return 87;
    xmlNodePtr node = element(section, key);
    if (!node)
        return 1168;
    xmlChar* content = xmlNodeGetContent(node);
    out = oxStr(wideFromUtf8(content ? reinterpret_cast<const char*>(content) : ""));
    xmlFree(content);
    return 0;
}

int Config::setValue(const char16_t* section, const char16_t* key, const char16_t* text)
{
    if (!key)
        return 87;
    xmlNodePtr node = element(section, key);
    if (!node)
        return 1168;
    // The text is stored as it stands: no entity references are interpreted in it.
    xmlNodeSetContent(node, nullptr);
    std::string bytes = utf8FromWide(wideView(text));
    // An empty or null text adds nothing, so the element is left empty.
    if (!bytes.empty())
        xmlNodeAddContent(node, reinterpret_cast<const xmlChar*>(bytes.c_str()));
    return 0;
}

int Config::save()
{
    if (!document_)
        return 0;
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemory(document_, &bytes, &size);
    if (!bytes)
        return 14;
    // errno is cleared so that a value left over from earlier calls cannot be taken for this
    // write's failure. It is read before xmlFree runs.
    errno = 0;
    bool written = writeFileAtomically(pathBytes(path_), std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)));
    int error = errno;
    xmlFree(bytes);
    if (written)
        return 0;
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return 3;    // path not found
    case EACCES:
    case EPERM:
    case EROFS:
        return 5;    // access denied
    case ENOSPC:
    case EDQUOT:
        return 112;  // disk full
    default:
        return 29;   // write fault
    }
}

libxmlInit::libxmlInit() { xmlInitParser(); }
libxmlInit::~libxmlInit() { xmlCleanupParser(); }
