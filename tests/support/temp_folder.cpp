// Fresh folders for tests and benchmarks, made with mkdtemp and removed with
// their objects.
#include "support/temp_folder.h"

#include <stdlib.h>

#include <system_error>

namespace test_files {

std::filesystem::path make_temp_folder(const std::string& prefix)
{
    // mkdtemp replaces the six X's inside tmpl's own buffer, so on success tmpl already holds the
    // name it made.
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    return ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path();
}

TempFolder::TempFolder(const std::string& prefix, bool enter)
{
    make(prefix, enter);
}

TempFolder::~TempFolder()
{
    remove();
}

bool TempFolder::make(const std::string& prefix, bool enter)
{
    // Any folder made before is left and deleted first, so one object holds at most one folder.
    remove();
    path = make_temp_folder(prefix);
    if (path.empty())
        return false;
    if (enter) {
        // Saved only when entering: remove() takes a non-empty old_cwd_ as the sign to go back.
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
    return true;
}

void TempFolder::remove()
{
    std::error_code ec;
    // Going back comes before remove_all, so the process is not left standing in the deleted
    // folder; errors land in ec and are ignored, as the destructor calls this too.
    if (!old_cwd_.empty()) {
        std::filesystem::current_path(old_cwd_, ec);
        old_cwd_.clear();
    }
    if (!path.empty()) {
        std::filesystem::remove_all(path, ec);
        path.clear();
    }
}

} // namespace test_files
