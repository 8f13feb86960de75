/*
 * Writes JSON objects through the writer's fixed buffer: every byte goes through put, which copies
 * into the buffer and hands it to the sink whenever it fills, so a long value reaches the sink in
 * several calls. Calls must run beginJsonObject, then the members, then endJsonObject; putKey uses
 * firstMember, which beginJsonObject sets, to put a comma before every member but the first.
 * endJsonObject hands what is left to the sink.
 */
#include "driver/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace {

// With no sink the bytes are dropped, but used is still reset so the buffer can take more.
void flush(JsonWriter& out) {
    if (out.used > 0 && out.sink) out.sink(out.context, std::string_view(out.buffer, out.used));
    out.used = 0;
}

void put(JsonWriter& out, std::string_view bytes) {
    while (!bytes.empty()) {
        // The buffer is emptied only when full, so small pieces gather into few sink calls.
        if (out.used == sizeof out.buffer) flush(out);
        const std::size_t room = std::min(sizeof out.buffer - out.used, bytes.size());
        bytes.copy(out.buffer + out.used, room);
        out.used += room;
        bytes.remove_prefix(room);
    }
}

// The bytes of a string between its quotes. Bytes that need no escape are copied in runs.
void putEscaped(JsonWriter& out, std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    std::size_t plainFrom = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x80) {
            const Utf8Char c = decodeUtf8(text, pos);
            // A decoded U+FFFD one byte wide marks a byte that is not valid UTF-8; a real U+FFFD
            // takes three bytes and is copied as it is.
            const bool valid = c.code != kReplacementChar || c.width > 1;  // U+FFFD itself is three bytes
            if (valid) {
                pos += c.width;
                continue;
            }
        } else if (byte >= 0x20 && byte != '"' && byte != '\\') {
            ++pos;
            continue;
        }
        // The plain run before the byte that needs escaping goes out first, keeping the order of
        // the bytes.
        put(out, text.substr(plainFrom, pos - plainFrom));
        if (byte >= 0x80) {
            put(out, "\\ufffd");
        } else if (byte == '"' || byte == '\\') {
            const char escaped[] = {'\\', static_cast<char>(byte)};
            put(out, std::string_view(escaped, sizeof escaped));
        } else {
            const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
            put(out, std::string_view(escaped, sizeof escaped));
        }
        plainFrom = ++pos;
    }
    put(out, text.substr(plainFrom));
}

void putKey(JsonWriter& out, std::string_view key) {
    if (!out.firstMember) put(out, ",");
    out.firstMember = false;
    put(out, "\"");
    putEscaped(out, key);
    put(out, "\":");
}

}  // namespace

void beginJsonObject(JsonWriter& out) {
    put(out, "{");
    out.firstMember = true;
}

void endJsonObject(JsonWriter& out) {
    put(out, "}\n");
    flush(out);
}

void jsonMember(JsonWriter& out, std::string_view key, std::initializer_list<std::string_view> pieces) {
    putKey(out, key);
    put(out, "\"");
    for (std::string_view piece : pieces) putEscaped(out, piece);
    put(out, "\"");
}

void jsonMember(JsonWriter& out, std::string_view key, std::string_view text) { jsonMember(out, key, {text}); }

void jsonMember(JsonWriter& out, std::string_view key, std::uint64_t number) {
    putKey(out, key);
    // 20 digits hold the largest 64-bit count, 18446744073709551615, so to_chars cannot run out of
    // room.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    put(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void jsonSecondsMember(JsonWriter& out, std::string_view key, double seconds) {
    putKey(out, key);
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    char text[48];
    // A huge value such as 1e300 needs over 300 characters with %.3f; it does not fit the 48 bytes
    // and is written as "0".
    const int size = std::snprintf(text, sizeof text, "%.3f", seconds);
    const bool fits = size > 0 && static_cast<std::size_t>(size) < sizeof text;
    put(out, fits ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view("0"));
}

void jsonNullMember(JsonWriter& out, std::string_view key) {
    putKey(out, key);
    put(out, "null");
}

void jsonBoolMember(JsonWriter& out, std::string_view key, bool value) {
    putKey(out, key);
    put(out, value ? "true" : "false");
}

void jsonMember(JsonWriter& out, std::string_view key, std::span<const std::string> texts) {
    putKey(out, key);
    put(out, "[");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        put(out, i == 0 ? "\"" : ",\"");
        putEscaped(out, texts[i]);
        put(out, "\"");
    }
    put(out, "]");
}
