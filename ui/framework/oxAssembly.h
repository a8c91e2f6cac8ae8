// oxAssembly: a loaded module, its file path and the program's version record.
// A version is four 16-bit parts in one 64-bit value, major in the top bits.
#pragma once

#include <cstdint>

#include "core/oxStr.h"

class oxAssembly {
public:
    static oxAssembly executable();
    static oxAssembly forModule(const char16_t* name);
    oxAssembly(oxAssembly&& other) noexcept;
    oxAssembly(const oxAssembly&) = delete;
    oxAssembly& operator=(const oxAssembly&) = delete;
    ~oxAssembly();

    void* handle() const { return handle_; }
    oxStr path();
    // Both outputs are set to 0 first; 160 when both are absent.
    int getVersion(uint64_t* fileVersion, uint64_t* productVersion) const;
    // "%d.%d.%d.%d", or "%d.%d" in short form; zeros when the version cannot be read.
    oxStr fileVersionText(bool shortForm) const;
    oxStr productVersionText(bool shortForm) const;
    static uint64_t parseVersion(const char16_t* text);
    static oxStr formatVersion(uint64_t version, bool shortForm);

private:
    oxAssembly(void* handle, bool own);
    void* handle_ = nullptr;
    bool own_ = false;
    bool program_ = false;
    oxStr path_;
};

// The user's temporary folder, ending in a separator.
oxStr tempPath();
