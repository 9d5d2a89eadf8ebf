#include "companion/shown_name.h"

namespace {

// On Windows a backslash separates folders, and no file name holds a control
// character, so a path is shown with its backslashes as they are; elsewhere
// a backslash is a name's own byte, doubled so that an escape reads back one
// way.
#ifdef _WIN32
constexpr bool kBackslashShownAsItIs = true;
#else
constexpr bool kBackslashShownAsItIs = false;
#endif

// Takes an unsigned char because a signed one would put UTF-8 bytes below 0x20.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

bool has_control_characters(std::string_view name) {
  for (const char c : name)
    if (is_control(static_cast<unsigned char>(c))) return true;
  return false;
}

std::string shown_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\\':
        shown += kBackslashShownAsItIs ? "\\" : "\\\\";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\t':
        shown += "\\t";
        break;
      case '\r':
        shown += "\\r";
        break;
      case 0x1B:
        shown += "\\e";
        break;
      default:
        if (is_control(byte)) {
          shown += "\\x";
          shown += kHex[byte >> 4];
          shown += kHex[byte & 0x0F];
        } else {
          shown += c;
        }
    }
  }
  return shown;
}

std::string shown_path(std::string_view path) {
  // The separators are the bytes shown as they are: '/' everywhere, and the
  // backslash on Windows, so the whole path is shown as one name is.
  return shown_name(path);
}

std::string shown_message(std::string message) {
  while (!message.empty() && (message.back() == '\n' ||
                              message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return shown_name(message);
}
