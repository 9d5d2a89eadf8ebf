#include "media/module_platform.h"

// Windows: a module is looked for beside the running program alone, and
// loaded by its full path with a search confined to the module's own folder
// and the system folder, so that neither the module nor the FFmpeg DLLs it
// imports can come from the current folder or PATH.

#include <filesystem>
#include <system_error>
#include <vector>

#include <windows.h>

namespace {

namespace fs = std::filesystem;

// The running program's folder; empty when Windows does not say.
fs::path program_folder() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(name.size());
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), size);
    if (length == 0) return {};
    if (length < size) return fs::path(name.data()).parent_path();
    // Cut short: a longer path than MAX_PATH.
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
}

// Windows' own words for error |code|, without the line end it adds.
std::string system_message(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message =
      length > 0 && text != nullptr ? std::string(text, length) : "";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' ||
          message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

}  // namespace

std::string module_places(const std::string& file) {
  const fs::path folder = program_folder();
  return folder.empty() ? file : (folder / file).string();
}

void* load_module_symbol(const std::string& file, const char* symbol,
                         std::string& reason) {
  const fs::path folder = program_folder();
  const fs::path path = folder / file;
  std::error_code error;
  if (folder.empty() || !fs::is_regular_file(path, error)) {
    reason = file + " is not installed: looked for " + module_places(file);
    return nullptr;
  }
  HMODULE module = LoadLibraryExW(
      path.c_str(), nullptr,
      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    reason =
        "cannot load " + path.string() + ": " + system_message(GetLastError());
    return nullptr;
  }
  const FARPROC address = GetProcAddress(module, symbol);
  if (address == nullptr) {
    FreeLibrary(module);
    reason =
        path.string() + " is not this tool set's module: it has no " + symbol;
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}
