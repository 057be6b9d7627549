// Fresh folders under /tmp for tests and benchmarks, made with mkdtemp: a
// name nobody can guess and plant beforehand, as a name made of the process
// id could be.
#pragma once

#include <filesystem>
#include <string>

namespace test_files {

// /tmp/<prefix>XXXXXX, made; empty when it cannot be made.
std::filesystem::path make_temp_folder(const std::string& prefix);

// A fresh folder that goes with the object, with everything in it. Entered,
// it is also the current folder meanwhile: leaving it (remove, or the end
// of the object) goes back to the folder that was current before.
struct TempFolder {
    std::filesystem::path path; // empty until made, or when it cannot be

    TempFolder() = default;
    explicit TempFolder(const std::string& prefix, bool enter = false);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Makes /tmp/<prefix>XXXXXX (the one made before goes first) and, with
    // `enter`, makes it the current folder. False when it cannot be made.
    bool make(const std::string& prefix, bool enter = false);
    // Back to the folder before (when entered), then the folder goes.
    void remove();

private:
    std::filesystem::path old_cwd_; // non-empty while entered
};

} // namespace test_files
