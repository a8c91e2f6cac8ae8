// The program's built-in resource files (the contents of resources/), compiled into the binary.
#pragma once

#include <cstddef>
#include <span>

struct EmbeddedResource {
    const char* name;  // path below resources/, e.g. "strings.txt"
    const unsigned char* data;
    size_t size;
};

std::span<const EmbeddedResource> embeddedResources();
