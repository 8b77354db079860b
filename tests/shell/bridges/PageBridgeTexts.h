#pragma once

// Texts the two bridges of the page's own origin (file export and writing
// copy) are tested with: the largest text they take, built once per test
// program, and message bodies carrying it.
//
// Both are built with plain string work, not the JSON library: the largest
// bodies are 64 MiB, and in the sanitizer build a value-by-value dump of them
// cost seconds of every run.

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace murmo::testing {

// Exactly 64 MiB of UTF-8 made of two-byte characters, so a limit counted in
// characters or UTF-16 units instead of bytes would let one byte more pass.
inline const std::string& largestBridgeText() {
    static const std::string text = [] {
        constexpr std::size_t kBytes = 67'108'864;
        std::string built;
        built.reserve(kBytes);
        built = "\xC3\xA9";  // é
        // Doubling: a few whole copies rather than millions of appends.
        while (built.size() < kBytes) built.append(built, 0, std::min(built.size(), kBytes - built.size()));
        return built;
    }();
    return text;
}

// The body cannot carry text that is not UTF-8: JSON has no spelling for it.
inline bool isWellFormedUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 codePoint = 0;
        U8_NEXT(bytes, offset, length, codePoint);
        if (codePoint < 0) return false;
    }
    return true;
}

// `value` as a JSON string: quotes, backslashes and control characters
// escaped, every other byte as it is. Runs between escapes are appended
// whole.
inline void appendJSONString(std::string& json, std::string_view value) {
    constexpr char kHexDigits[] = "0123456789abcdef";
    json += '"';
    const char* run = value.data();
    const char* const end = value.data() + value.size();
    for (const char* at = run; at != end; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        json.append(run, at);
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else {
            json += "\\u00";
            json += kHexDigits[byte >> 4];
            json += kHexDigits[byte & 0xF];
        }
        run = at + 1;
    }
    json.append(run, end);
    json += '"';
}

// The JSON text of an object of string members, each value byte for byte.
inline std::string bodyWith(std::initializer_list<std::pair<const char*, std::string_view>> members) {
    std::size_t capacity = 2;
    for (const auto& [key, value] : members) capacity += std::string_view(key).size() + value.size() + 8;
    std::string body;
    body.reserve(capacity);
    body += '{';
    for (const auto& [key, value] : members) {
        if (!isWellFormedUTF8(key) || !isWellFormedUTF8(value)) throw std::invalid_argument("body text is not UTF-8");
        if (body.size() > 1) body += ',';
        appendJSONString(body, key);
        body += ':';
        appendJSONString(body, value);
    }
    body += '}';
    return body;
}

}  // namespace murmo::testing
