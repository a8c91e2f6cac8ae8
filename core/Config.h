// Config: the user's settings in one XML document (config.xml), read once and written back whole.
// Values are addressed by a section path ("application/audio/input") and a key ("driver"); the
// program only replaces the text of elements the shipped file already has, it never adds any.
#pragma once

#include <libxml/tree.h>

#include "core/oxStr.h"

// Depth-first, pre-order search of the subtree at `node` (the node itself first, every node kind)
// for a node whose name is `name`; null when none.
xmlNodePtr findNode(xmlNodePtr node, const char16_t* name);
// Follows the "/"-separated segments of `path` with findNode; a null path gives `node` itself.
// A segment before the last may have at most 64 characters; a longer one finds nothing.
xmlNodePtr findPath(xmlNodePtr node, const char16_t* path);

class Config {
public:
    Config() = default;
    virtual ~Config();  // saves, then frees the document
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    void setPath(const char16_t* path) { path_ = path; }
    const oxStr& path() const { return path_; }

    // Parses the file; without a well-formed file no document is held. Always 0.
    int load();
    // 0; 87 for a null key; 1168 when the document, the section or the key is missing (out unchanged).
    int getValue(const char16_t* section, const char16_t* key, oxStr& out);
    // Replaces the element's text (null or empty: empties it); same results as getValue.
    int setValue(const char16_t* section, const char16_t* key, const char16_t* text);
    // Writes the held document back to the file (replaced whole, never torn). 0, also when no
    // document is held; otherwise why the file could not be written (3 path not found, 5 access
    // denied, 112 disk full, 29 other write faults, 14 out of memory), the old file untouched.
    int save();

private:
    xmlNodePtr element(const char16_t* section, const char16_t* key);

    oxStr path_;
    xmlDocPtr document_ = nullptr;
};

// Initialises the XML library for the life of the process (construct it before any Config).
class libxmlInit {
public:
    libxmlInit();
    virtual ~libxmlInit();
};
