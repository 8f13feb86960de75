#pragma once

// Small helpers for tests that need files on disk.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

// A fresh directory that is removed with everything in it when the test ends.
struct TempDir {
    std::filesystem::path path;

    TempDir() {
        std::random_device seed;
        path = std::filesystem::temp_directory_path() / ("l2s-test-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes `content` to the file `name` in the directory and gives its full path.
    std::string write(std::string_view name, std::string_view content) const {
        auto file = path / name;
        std::ofstream out(file, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return file.string();
    }
};

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
