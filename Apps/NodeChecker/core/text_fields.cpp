#include "text_fields.h"

#include "string_table.h"

namespace nodechecker {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// Widths count characters, not bytes, so a UTF-8 name is never cut inside a character.
std::string FixedField(const std::string& text, size_t width) {
  std::string field;
  size_t characters = 0;
  for (size_t i = 0; i < text.size();) {
    size_t end = i + 1;
    while (end < text.size() && IsContinuationByte(text[end])) ++end;
    if (characters == width) break;
    field.append(text, i, end - i);
    ++characters;
    i = end;
  }
  field.append(width - characters, ' ');
  return field;
}

std::string HSpe(const std::string& text, int number) { return FixedField(text, LoadString(number).size()); }

}  // namespace nodechecker
