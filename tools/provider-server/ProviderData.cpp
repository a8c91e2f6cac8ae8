/*
 * Parses the provider data file with libxml2 into a ProviderData. Each <account>, and each
 * <service> under <services>, becomes a list of its child elements as (name, text) pairs. The
 * <version> children fill the version fields, except kit, whose file is read whole into memory.
 * Each <rate> element's attributes become a Rate, and each <page> is stored under its path
 * attribute. The helpers copy libxml strings into std::string and free them, so callers never hold
 * libxml memory.
 */
#include "ProviderData.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

std::string textOf(xmlNodePtr node)
{
    xmlChar* content = xmlNodeGetContent(node);
    // A node with no content, or a missing attribute, gives "" rather than an error, so absent
    // elements read as empty strings.
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

std::string attribute(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

bool is(xmlNodePtr node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

Fields fieldsOf(xmlNodePtr parent)
{
    Fields fields;
    for (xmlNodePtr child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            fields.emplace_back(reinterpret_cast<const char*>(child->name), textOf(child));
    return fields;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    // A path with no slash means the data file is in the current folder: "data.xml" gives "." and
    // "dir/data.xml" gives "dir".
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

bool loadProviderData(const std::string& path, ProviderData& data, std::string& error)
{
    // XML_PARSE_NONET stops the parser from fetching external entities or DTDs over the network.
    xmlDocPtr document = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    xmlNodePtr root = document ? xmlDocGetRootElement(document) : nullptr;
    if (!root || !is(root, "provider")) {
        error = "not a provider data file: " + path;
        // xmlFreeDoc takes null, so this also covers a file that did not parse.
        xmlFreeDoc(document);
        return false;
    }
    for (xmlNodePtr node = root->children; node; node = node->next) {
        if (is(node, "account")) {
            data.accounts.push_back(fieldsOf(node));
        } else if (is(node, "services")) {
            for (xmlNodePtr service = node->children; service; service = service->next)
                if (is(service, "service"))
                    data.services.push_back(fieldsOf(service));
        } else if (is(node, "version")) {
            for (auto& field : fieldsOf(node)) {
                if (field.first == "kit") {
                    // A relative kit path is taken from the data file's folder, not the working
                    // directory: with /srv/data.xml and kit "setup.exe", /srv/setup.exe is read.
                    std::string file = field.second.starts_with('/') ? field.second : folderOf(path) + "/" + field.second;
                    std::ifstream in(file, std::ios::binary);
                    if (!in) {
                        error = "cannot read the kit " + file;
                        // Entries already added to `data` stay there; only the false result and
                        // `error` mark the failure.
                        xmlFreeDoc(document);
                        return false;
                    }
                    // Reads the file as raw bytes; a later kit field replaces an earlier one.
                    data.kit.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                } else {
                    data.version.push_back(field);
                }
            }
        } else if (is(node, "rates")) {
            for (xmlNodePtr rate = node->children; rate; rate = rate->next)
                if (is(rate, "rate"))
                    data.rates.push_back({attribute(rate, "prefix"), attribute(rate, "rate"), attribute(rate, "qos"),
                                          attribute(rate, "networktype")});
        } else if (is(node, "page")) {
            // A repeated path overwrites the earlier page.
            data.pages[attribute(node, "path")] = {attribute(node, "title"), textOf(node)};
        }
    }
    xmlFreeDoc(document);
    return true;
}
