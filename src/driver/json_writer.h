#pragma once

// A JSON writer that needs no memory of its own: what it writes gathers in a buffer inside the writer
// and goes to its sink when the buffer is full and when the object ends, so that a run whose memory has
// run out can still end with its JSON object.
//
// Strings are written as RFC 8259 has them: the quote and the backslash escaped with a backslash, every
// control character (U+0000 to U+001F) as \u00XX, everything else as its UTF-8 bytes. Bytes that are no
// valid UTF-8 (a path that is not UTF-8) become U+FFFD, written as \ufffd, one for each such byte, so that
// the object is valid JSON for every parser; a path that holds such bytes cannot be opened from the
// object.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

struct JsonWriter {
    void (*sink)(void* context, std::string_view bytes) = nullptr;
    void* context = nullptr;
    char buffer[4096];
    std::size_t used = 0;
    bool firstMember = true;  // no comma before the next member of the object
};

// "{".
void beginJsonObject(JsonWriter& out);

// "}" and a line feed; gives everything still buffered to the sink.
void endJsonObject(JsonWriter& out);

// A member whose value is a string made of `pieces` one after the other; each piece is checked for
// UTF-8 on its own.
void jsonMember(JsonWriter& out, std::string_view key, std::initializer_list<std::string_view> pieces);
void jsonMember(JsonWriter& out, std::string_view key, std::string_view text);
void jsonMember(JsonWriter& out, std::string_view key, std::uint64_t number);
// Seconds to the millisecond, as a JSON number ("0.125"); a value that is not finite or below zero is 0.
void jsonSecondsMember(JsonWriter& out, std::string_view key, double seconds);
void jsonNullMember(JsonWriter& out, std::string_view key);
void jsonBoolMember(JsonWriter& out, std::string_view key, bool value);
// A member whose value is an array of strings, in their order.
void jsonMember(JsonWriter& out, std::string_view key, std::span<const std::string> texts);
