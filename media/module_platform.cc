/*
 * Finds a shared module by file name in a short list of folders and hands back the address of one
 * symbol in it. The list is rebuilt from the program's own path on each call, and both the search
 * and the text naming the places use it. Failure is null with a sentence in |reason|; success
 * leaves |reason| untouched.
 */
#include "media/module_platform.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <dlfcn.h>

namespace {

namespace fs = std::filesystem;

// The folders a module may be in: the running program's own, then the tool
// set's library folder, SCANTAPE_MODULE_DIR relative to it.
std::vector<fs::path> module_folders() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  // With no folders, module_places falls back to the bare file name.
  if (error || program.empty()) return {};
  const fs::path folder = program.parent_path();
  return {folder, (folder / SCANTAPE_MODULE_DIR).lexically_normal()};
}

}  // namespace

std::string module_places(const std::string& file) {
  std::string places;
  const std::vector<fs::path> folders = module_folders();
  for (std::size_t k = 0; k < folders.size(); ++k) {
    if (k > 0) places += k + 1 == folders.size() ? " or " : ", ";
    places += (folders[k] / file).string();
  }
  return places.empty() ? file : places;
}

void* load_module_symbol(const std::string& file, const char* symbol,
                         std::string& reason) {
  for (const fs::path& folder : module_folders()) {
    const fs::path path = folder / file;
    std::error_code error;
    if (!fs::is_regular_file(path, error)) continue;
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      reason = "cannot load " + path.string() + ": " +
               (why != nullptr ? why : "the dynamic loader refused it");
      // A file that exists but fails to load ends the search; the later folder is not tried.
      return nullptr;
    }
    void* address = dlsym(module, symbol);
    if (address == nullptr) {
      dlclose(module);
      reason =
          path.string() + " is not this tool set's module: it has no " + symbol;
      return nullptr;
    }
    return address;
  }
  reason = file + " is not installed: looked for " + module_places(file);
  return nullptr;
}
