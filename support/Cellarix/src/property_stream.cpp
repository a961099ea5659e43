/*
 * Writes and reads the control's saved properties as a little-endian byte stream, and converts
 * text between UTF-8 in memory and UTF-16 on disk. Writer and Reader each wrap an IStream and keep
 * the first failing HRESULT; once it is set, every later call does nothing. That lets
 * WriteProperties and ReadProperties issue the whole field sequence and check the result once at
 * the end. StreamSize mirrors Writer's layout byte for byte and has to change with it.
 */
#include "property_stream.h"

#include <array>

namespace cellarix {
namespace {

// A text longer than this is no property of ours (a damaged stream).
constexpr uint32_t kMaxTextBytes = 1u << 20;
constexpr char32_t kReplacement = 0xFFFD;
// Defined here so a short or malformed stream is reported with the standard storage read error.
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);

class Writer {
 public:
  explicit Writer(IStream* stream) : stream_(stream) {}
  template <class T>
  void Number(T n) {
    std::array<uint8_t, sizeof(T)> bytes;
    // Byte i holds bits 8i to 8i+7, least significant first; a negative value passes through
    // uint64_t in two's complement, so int32_t -2 is written FE FF FF FF.
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * i));
    Bytes(bytes.data(), bytes.size());
  }
  void Bytes(const void* data, size_t count) {
    // After a failure nothing more is written, and Result reports that first error.
    if (FAILED(hr_)) return;
    uint32_t written = 0;
    hr_ = stream_->Write(data, static_cast<uint32_t>(count), &written);
    // A short write with a success code still counts as failure.
    if (SUCCEEDED(hr_) && written != count) hr_ = E_FAIL;
  }
  void Variant(const com::Variant& value) {
    if (value.Type() == VT_BSTR) {
      Number<uint16_t>(VT_BSTR);
      const std::string& text = value.GetString();
      // Empty text is only its count 0, with no terminator; otherwise the count covers the UTF-16
      // units plus the appended NUL, so "ab" writes count 6, then 61 00 62 00 00 00.
      if (text.empty()) {
        Number<uint32_t>(0);
        return;
      }
      const std::u16string units = Utf16FromUtf8(text) + u'\0';
      Number<uint32_t>(static_cast<uint32_t>(units.size() * 2));
      for (char16_t unit : units) Number<uint16_t>(unit);
    } else {
      // Anything that is not text is stored as VT_I4; a value ChangeType cannot make an integer
      // stops the writer with E_INVALIDARG.
      com::Variant number;
      if (FAILED(value.ChangeType(VT_I4, &number))) {
        hr_ = E_INVALIDARG;
        return;
      }
      Number<uint16_t>(VT_I4);
      Number<int32_t>(number.GetI4());
    }
  }
  HRESULT Result() const { return hr_; }

 private:
  IStream* stream_;
  HRESULT hr_ = S_OK;
};

class Reader {
 public:
  explicit Reader(IStream* stream) : stream_(stream) {}
  template <class T>
  T Number() {
    // Zero-filled so a failed read yields 0 rather than leftover bytes.
    std::array<uint8_t, sizeof(T)> bytes{};
    Bytes(bytes.data(), bytes.size());
    uint64_t n = 0;
    for (size_t i = 0; i < sizeof(T); ++i) n |= uint64_t{bytes[i]} << (8 * i);
    return static_cast<T>(n);
  }
  void Bytes(void* data, size_t count) {
    if (FAILED(hr_)) return;
    uint32_t read = 0;
    const HRESULT hr = stream_->Read(data, static_cast<uint32_t>(count), &read);
    if (FAILED(hr)) hr_ = hr;
    else if (read != count) hr_ = STG_E_READFAULT;
  }
  com::Variant Variant() {
    const uint16_t type = Number<uint16_t>();
    if (FAILED(hr_)) return {};
    switch (type) {
      // VT_I2 is accepted when reading, though Writer only ever produces VT_I4 and VT_BSTR.
      case VT_I2: return com::Variant(Number<int16_t>());
      case VT_I4: return com::Variant(Number<int32_t>());
      case VT_BSTR: {
        const uint32_t count = Number<uint32_t>();
        if (FAILED(hr_)) return {};
        if (count == 0) return com::Variant(std::string());
        // The count must be whole 16-bit units and at most 1 MiB, so a damaged count cannot make
        // the string below allocate a huge buffer.
        if (count % 2 != 0 || count > kMaxTextBytes) {
          hr_ = STG_E_READFAULT;
          return {};
        }
        std::u16string units(count / 2, u'\0');
        for (char16_t& unit : units) unit = Number<uint16_t>();
        if (FAILED(hr_)) return {};
        // Drops the single trailing NUL that Writer adds; text stored without one is kept whole.
        if (!units.empty() && units.back() == u'\0') units.pop_back();
        return com::Variant(Utf8FromUtf16(units));
      }
      default:
        hr_ = STG_E_READFAULT;
        return {};
    }
  }
  HRESULT Result() const { return hr_; }

 private:
  IStream* stream_;
  HRESULT hr_ = S_OK;
};

// Encodes one code point in one to four bytes chosen by its range; U+00E9 gives C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u16string Utf16FromUtf8(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3,
    // 11110xxx gives 4; a continuation byte or 0xF8 and above gives 0 and becomes U+FFFD.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t c = kReplacement;
    size_t used = 1;
    if (length == 1) {
      c = lead;
    } else if (length > 1 && i + length <= text.size()) {
      // 0x7F >> length keeps the lead's payload bits: 5 for two bytes, 4 for three, 3 for four.
      char32_t value = lead & (0x7F >> length);
      bool ok = true;
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        ok = ok && (next & 0xC0) == 0x80;
        value = (value << 6) | (next & 0x3F);
      }
      static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and
      // surrogates. On rejection only the lead byte is consumed, so each bad byte gives one U+FFFD
      // and decoding resumes at the next byte.
      if (ok && value >= kSmallest[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        c = value;
        used = length;
      }
    }
    i += used;
    if (c >= 0x10000) {
      // Above U+FFFF the code point becomes a surrogate pair: U+1F600 gives D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf8FromUtf16(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one joins into one code point; either one alone becomes
    // U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

HRESULT WriteProperties(IStream* stream, const SavedProperties& p) {
  if (stream == nullptr) return E_POINTER;
  Writer out(stream);
  out.Number<uint32_t>(kStreamVersion);
  out.Number<uint32_t>(static_cast<uint32_t>(p.extent.cx));
  out.Number<uint32_t>(static_cast<uint32_t>(p.extent.cy));
  out.Variant(p.branch);
  out.Variant(p.vendor);
  out.Variant(p.appName);
  return out.Result();
}

HRESULT ReadProperties(IStream* stream, SavedProperties* p) {
  if (stream == nullptr || p == nullptr) return E_POINTER;
  Reader in(stream);
  const uint32_t version = in.Number<uint32_t>();
  if (FAILED(in.Result())) return in.Result();
  // Versions up to kStreamVersion are read with this same layout; only a later version is refused.
  if (version > kStreamVersion) return E_FAIL;
  // Fields go into a local copy, so *p is untouched unless the whole stream reads cleanly.
  SavedProperties read;
  read.extent.cx = static_cast<int32_t>(in.Number<uint32_t>());
  read.extent.cy = static_cast<int32_t>(in.Number<uint32_t>());
  read.branch = in.Variant();
  read.vendor = in.Variant();
  read.appName = in.Variant();
  if (FAILED(in.Result())) return in.Result();
  *p = std::move(read);
  return S_OK;
}

uint64_t StreamSize(const SavedProperties& p) {
  auto variantSize = [](const com::Variant& v) -> uint64_t {
    // Must match Writer::Variant: a 2-byte type plus a 4-byte integer or count, and for non-empty
    // text the UTF-16 units with their terminator.
    if (v.Type() != VT_BSTR) return 2 + 4;
    if (v.GetString().empty()) return 2 + 4;
    return 2 + 4 + (Utf16FromUtf8(v.GetString()).size() + 1) * 2;
  };
  return 4 + 4 + 4 + variantSize(p.branch) + variantSize(p.vendor) + variantSize(p.appName);
}

}  // namespace cellarix
