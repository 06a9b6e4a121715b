// Text: a string of at most 255 characters in a fixed buffer, as DOS programs of
// this kind keep their strings. No heap; the length is the first byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace common {

class Text {
 public:
  static constexpr uint16_t kCapacity = 255;

  Text() = default;
  Text(const char* zeroTerminated) { assign(zeroTerminated); }

  uint8_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* chars() const { return chars_; }
  // The characters followed by a zero byte, for DOS calls that take ASCIIZ names.
  const char* asciiz() {
    chars_[length_] = 0;
    return chars_;
  }
  char operator[](uint16_t index) const { return index < length_ ? chars_[index] : 0; }
  void set(uint16_t index, char c) {
    if (index < length_) chars_[index] = c;
  }

  void clear() { length_ = 0; }
  void assign(const char* zeroTerminated) {
    length_ = 0;
    append(zeroTerminated);
  }
  void assign(const char* chars, uint16_t count) {
    length_ = 0;
    append(chars, count);
  }
  void append(char c) {
    if (length_ < kCapacity) chars_[length_++] = c;
  }
  void append(const char* zeroTerminated) {
    while (*zeroTerminated) append(*zeroTerminated++);
  }
  void append(const char* chars, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) append(chars[i]);
  }
  void append(const Text& other) { append(other.chars_, other.length_); }
  // Appends value in decimal, with leading zeros up to minDigits digits.
  void appendDecimal(uint32_t value, uint16_t minDigits = 1) {
    char digits[10];
    uint16_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (uint16_t i = count; i < minDigits; ++i) append('0');
    while (count > 0) append(digits[--count]);
  }
  // Inserts c before the character at index (0-based; at the end when index is the
  // length). A full text stays as it is.
  void insert(uint16_t index, char c) {
    if (length_ >= kCapacity || index > length_) return;
    for (uint16_t i = length_; i > index; --i) chars_[i] = chars_[i - 1];
    chars_[index] = c;
    ++length_;
  }
  // Removes the character at index (0-based), if there is one.
  void erase(uint16_t index) {
    if (index >= length_) return;
    for (uint16_t i = index; i + 1 < length_; ++i) chars_[i] = chars_[i + 1];
    --length_;
  }
  // Keeps the first count characters.
  void truncate(uint16_t count) {
    if (count < length_) length_ = static_cast<uint8_t>(count);
  }
  // The 1-based position of needle, or 0 when it does not occur.
  uint16_t find(const char* needle) const {
    uint16_t n = 0;
    while (needle[n]) ++n;
    for (uint16_t start = 0; start + n <= length_; ++start) {
      uint16_t i = 0;
      while (i < n && chars_[start + i] == needle[i]) ++i;
      if (i == n) return static_cast<uint16_t>(start + 1);
    }
    return 0;
  }
  bool contains(const char* needle) const { return find(needle) != 0; }
  bool equals(const char* zeroTerminated) const {
    uint16_t i = 0;
    for (; i < length_; ++i) {
      if (zeroTerminated[i] != chars_[i]) return false;
    }
    return zeroTerminated[i] == 0;
  }
  void toUpper() {
    for (uint16_t i = 0; i < length_; ++i) {
      if (chars_[i] >= 'a' && chars_[i] <= 'z') chars_[i] = static_cast<char>(chars_[i] - 32);
    }
  }

 private:
  uint8_t length_ = 0;
  char chars_[kCapacity + 1] = {};
};

static_assert(sizeof(Text) == 257);

}  // namespace common
