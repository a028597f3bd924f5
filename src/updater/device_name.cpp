#include "updater/device_name.h"

#include <array>

namespace dov {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

bool SameLetters(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != upper[i]) return false;
  }
  return true;
}

// The digits the system accepts after COM and LPT: 1 to 9 and the
// superscripts one, two and three.
bool IsPortDigit(char16_t c) {
  return (c >= u'1' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' ||
         c == u'\u00B3';
}

bool IsReservedName(std::u16string_view name) {
  // The name ends at its extension or at a colon; blanks before that are
  // not part of it.
  name = name.substr(0, name.find_first_of(u".:"));
  while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
  static constexpr std::array<std::u16string_view, 6> kNames = {
      u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  for (const std::u16string_view reserved : kNames) {
    if (SameLetters(name, reserved)) return true;
  }
  return name.size() == 4 &&
         (SameLetters(name.substr(0, 3), u"COM") ||
          SameLetters(name.substr(0, 3), u"LPT")) &&
         IsPortDigit(name[3]);
}

// "\\.\" or "\\?\" (either slash), the prefixes of the device namespace.
bool IsNamespacePrefix(std::u16string_view path) {
  return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         (path[2] == u'.' || path[2] == u'?') && IsSeparator(path[3]);
}

// "C:\..." or "UNC\...": what follows the prefix when it names a file.
bool IsFileBehindPrefix(std::u16string_view rest) {
  const bool drive = rest.size() >= 3 && Upper(rest[0]) >= u'A' &&
                     Upper(rest[0]) <= u'Z' && rest[1] == u':' &&
                     IsSeparator(rest[2]);
  return drive || (rest.size() >= 4 && SameLetters(rest.substr(0, 3), u"UNC") &&
                   IsSeparator(rest[3]));
}

}  // namespace

bool NamesWindowsDevice(std::u16string_view path) {
  if (IsNamespacePrefix(path) && !IsFileBehindPrefix(path.substr(4))) {
    return true;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A drive's letter and colon ("C:NUL") end a part as a separator does.
    if (IsSeparator(path[i]) || (i == 1 && path[i] == u':')) start = i + 1;
  }
  return IsReservedName(path.substr(start));
}

}  // namespace dov
