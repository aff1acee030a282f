#include "reading/style.h"

#include <charconv>

#include "html/tree.h"
#include "sys/ascii.h"

namespace wxsave {

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trimmedHtmlSpace(std::string_view text) {
  while (!text.empty() && isHtmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isHtmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string styleValue(const GumboNode* node, std::string_view property) {
  const char* style = attributeOf(node, "style");
  if (style == nullptr) return "";
  std::string found;
  std::string_view rest(style);
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view declaration = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    if (asciiLower(trimmedHtmlSpace(declaration.substr(0, colon))) != property) continue;
    std::string value = asciiLower(trimmedHtmlSpace(declaration.substr(colon + 1)));
    if (size_t bang = value.find('!'); bang != std::string::npos)
      value = trimmedHtmlSpace(value.substr(0, bang));
    found = value;
  }
  return found;
}

bool hasClass(const GumboNode* node, std::string_view name) {
  const char* classes = attributeOf(node, "class");
  if (classes == nullptr) return false;
  std::string_view rest(classes);
  while (!rest.empty()) {
    while (!rest.empty() && isHtmlSpace(rest.front())) rest.remove_prefix(1);
    size_t end = 0;
    while (end < rest.size() && !isHtmlSpace(rest[end])) ++end;
    if (rest.substr(0, end) == name) return true;
    rest.remove_prefix(end);
  }
  return false;
}

int weightSays(const GumboNode* node) {
  std::string weight = styleValue(node, "font-weight");
  if (weight.empty()) return -1;
  if (weight == "bold" || weight == "bolder") return 1;
  if (weight == "normal" || weight == "lighter") return 0;
  int number = 0;
  auto [end, error] = std::from_chars(weight.data(), weight.data() + weight.size(), number);
  if (error != std::errc()) return -1;
  return number >= 600 ? 1 : 0;
}

int slantSays(const GumboNode* node) {
  std::string style = styleValue(node, "font-style");
  if (style.empty()) return -1;
  return style.starts_with("italic") || style.starts_with("oblique") ? 1 : 0;
}

bool struckByStyle(const GumboNode* node) {
  return styleValue(node, "text-decoration").find("line-through") != std::string::npos ||
         styleValue(node, "text-decoration-line").find("line-through") != std::string::npos;
}

bool hidden(const GumboNode* node) {
  if (attributeOf(node, "hidden") != nullptr) return true;
  return styleValue(node, "display") == "none";
}

}  // namespace wxsave
