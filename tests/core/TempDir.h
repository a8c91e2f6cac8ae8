// A private folder per test, removed afterwards; the test runs with it as current directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable
        // buffer ending in exactly those six characters; the folder it creates is accessible only
        // to its owner.
        std::string pattern = (std::filesystem::temp_directory_path() / "zavoly-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        // The old working directory is saved before switching, so the destructor can go back to it
        // before deleting the folder; otherwise the process would be left inside a removed
        // directory.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir()
    {
        std::filesystem::current_path(previous_);
        // Removal errors go into this code instead of being thrown, because a destructor must not
        // throw.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

    static std::string read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        // A missing file gives an empty string, because iterators over a failed stream produce no
        // characters.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const std::filesystem::path& file, const std::string& bytes)
    {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the bytes are on disk before the next line runs.
        std::ofstream(file, std::ios::binary) << bytes;
    }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};
