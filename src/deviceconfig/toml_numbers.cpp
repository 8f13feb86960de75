/*
 * Reads and checks TOML integers, floats and date-times for the parser. scanNumberOrDatetime lets
 * takeWord move the scanner over the word and choose its shape from the characters it meets, then
 * hands that slice to integerValue, floatValue or isDatetimeForm. The underscore and period rules
 * are checked on the word as written, and the form and value only after the underscores are
 * removed. Each rejection returns a message quoting the word, and the scanner is left at the end
 * of the word.
 */
#include "deviceconfig/toml_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "compat/float_from_chars.h"
#include "deviceconfig/toml_fault.h"

namespace {

using Scan = std::expected<TomlValue, std::string>;

// Integer is where every word starts; the other two shapes are only ever reached from it, never
// left.
enum class Shape { Integer, Float, Datetime };

bool isFloatChar(int c) { return isDigit(c) || c == '_' || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'; }
bool isDatetimeChar(int c) {
    return isDigit(c) || c == '-' || c == 'T' || c == ':' || c == '.' || c == 'Z' || c == '+';
}

// Takes the word of a number or date-time. A word of digits turns into a date-time at its first "-",
// into a float at its first ".", "e" or "E"; behind a sign it is a number, never a date-time.
std::expected<Shape, std::string> takeWord(TomlScanner& s) {
    Shape shape = Shape::Integer;
    // Cleared by a leading sign or an underscore, so "-2024-01-01" or "1_979-05-27" stops before
    // the "-" instead of turning into a date-time.
    bool mayBeDatetime = true;
    if (s.peek() == '+' || s.peek() == '-') {
        s.advance();
        mayBeDatetime = false;
        if (s.peek() == '.') return std::unexpected(std::string("floats must start with a digit, not '.'"));
        if (!isDigit(s.peek())) return std::unexpected("expected a digit but got " + quoteChar(s.current().code));
    }
    for (;;) {
        const int c = s.peek();
        if (shape == Shape::Integer) {
            // Digits keep the shape as it is.
            if (isDigit(c)) {
            } else if (c == '_') {
                mayBeDatetime = false;
            } else if (c == '-' && mayBeDatetime) {
                shape = Shape::Datetime;
            } else if (c == '.' || c == 'e' || c == 'E') {
                shape = Shape::Float;
            } else {
                return shape;
            }
        } else if (!(shape == Shape::Float ? isFloatChar(c) : isDatetimeChar(c))) {
            return shape;
        }
        s.advance();
    }
}

// Every underscore stands between two digits.
bool underscoresOk(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '_') continue;
        // "1__0" fails at the first underscore, "1_" at the end of the word, and "1_000" passes.
        if (i == 0 || i + 1 == word.size() || !isDigit(word[i - 1]) || !isDigit(word[i + 1])) return false;
    }
    return true;
}

// Every "." is followed by a digit.
bool periodsOk(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        // Rejects "1." and "1.e5", which isFloatForm would also refuse, but with a more precise
        // message.
        if (word[i] == '.' && (i + 1 == word.size() || !isDigit(word[i + 1]))) return false;
    }
    return true;
}

std::string withoutUnderscores(std::string_view word) {
    std::string out;
    for (char c : word) {
        if (c != '_') out.push_back(c);
    }
    return out;
}

// The digits from `pos` on; gives how many there were.
std::size_t skipDigits(std::string_view text, std::size_t& pos) {
    std::size_t start = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    return pos - start;
}

// [sign] integer part without leading zeros, then a fraction, an exponent or both (underscores gone).
bool isFloatForm(std::string_view t) {
    std::size_t pos = 0;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) ++pos;
    std::size_t intStart = pos;
    std::size_t intDigits = skipDigits(t, pos);
    // "0.5" passes; "01.5" fails, since its integer part has two digits and starts with 0.
    if (intDigits == 0 || (intDigits > 1 && t[intStart] == '0')) return false;
    bool fraction = false, exponent = false;
    if (pos < t.size() && t[pos] == '.') {
        ++pos;
        if (skipDigits(t, pos) == 0) return false;
        fraction = true;
    }
    if (pos < t.size() && (t[pos] == 'e' || t[pos] == 'E')) {
        ++pos;
        if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) ++pos;
        if (skipDigits(t, pos) == 0) return false;
        exponent = true;
    }
    // "1.5.2" stops at the second "." and fails because characters are left over.
    return pos == t.size() && (fraction || exponent);
}

Scan integerValue(std::string_view word) {
    if (!underscoresOk(word)) {
        return std::unexpected("Invalid integer " + quoteText(word) + ": underscores must be surrounded by digits");
    }
    std::string digits = withoutUnderscores(word);
    std::string_view unsigned_ = digits;
    // The word starts with a digit or a sign followed by a digit, so it is never empty here. The
    // sign is skipped only to test for leading zeros: "-0" passes, "007" fails.
    if (unsigned_.front() == '+' || unsigned_.front() == '-') unsigned_.remove_prefix(1);
    if (unsigned_.size() > 1 && unsigned_.front() == '0') {
        return std::unexpected("Invalid integer " + quoteText(word) + ": leading zeros are not allowed");
    }
    std::string_view number = digits;
    // std::from_chars takes a leading '-' but not a '+', so only the plus is removed.
    if (number.front() == '+') number.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // "9223372036854775808" is out of range, while "-9223372036854775808" still fits.
    if (ec == std::errc::result_out_of_range) {
        return std::unexpected("Integer '" + std::string(word) + "' is out of the range of 64-bit signed integers.");
    }
    (void)end;
    return TomlValue{value};
}

Scan floatValue(std::string_view word) {
    if (!underscoresOk(word)) {
        return std::unexpected("Invalid float " + quoteText(word) + ": underscores must be surrounded by digits");
    }
    if (!periodsOk(word)) {
        return std::unexpected("Invalid float " + quoteText(word) + ": '.' must be followed by one or more digits");
    }
    std::string text = withoutUnderscores(word);
    if (!isFloatForm(text)) return std::unexpected("Invalid float value: " + quoteText(word));
    std::string_view number = text;
    // The plus is removed for the conversion, as for integers.
    if (number.front() == '+') number.remove_prefix(1);
    double value = 0;
    auto [end, ec] = compat::doubleFromChars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Too small a magnitude is no fault: the number rounds towards zero.
        value = std::strtod(text.c_str(), nullptr);
        if (std::isinf(value)) {
            return std::unexpected("Float '" + std::string(word) +
                                   "' is out of the range of 64-bit IEEE-754 floating-point numbers.");
        }
    }
    return TomlValue{value};
}

// Reads `count` digits at `pos` as a number; -1 when they are not all digits.
int fixedNumber(std::string_view t, std::size_t pos, std::size_t count) {
    // Reading past the end gives -1, so callers can probe fields of short words without bounds
    // checks of their own.
    if (pos + count > t.size()) return -1;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!isDigit(t[i])) return -1;
        value = value * 10 + (t[i] - '0');
    }
    return value;
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// YYYY-MM-DD, then optionally THH:MM:SS with a fraction, then optionally Z or +HH:MM / -HH:MM.
bool isDatetimeForm(std::string_view t) {
    // The fields sit at fixed places: year at 0 to 3, month at 5 and 6, day at 8 and 9. The
    // caller's size check makes t[4] and t[7] valid.
    const int year = fixedNumber(t, 0, 4), month = fixedNumber(t, 5, 2), day = fixedNumber(t, 8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || t[4] != '-' || t[7] != '-') return false;
    static const int daysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024-02-29 has 29 days to work with, since 2024 is a leap year; 1900-02-29 fails, since 1900
    // is divisible by 100 but not by 400.
    const int lastDay = daysIn[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (day > lastDay) return false;
    if (t.size() == 10) return true;

    // A time makes the word at least 19 characters long, as in "1979-05-27T07:32:00".
    if (t.size() < 19) return false;
    const int hour = fixedNumber(t, 11, 2), minute = fixedNumber(t, 14, 2), second = fixedNumber(t, 17, 2);
    if (t[10] != 'T' || hour < 0 || hour > 23 || t[13] != ':' || minute < 0 || minute > 59 || t[16] != ':' ||
        second < 0 || second > 59) {
        return false;
    }
    std::size_t pos = 19;
    if (pos < t.size() && t[pos] == '.') {
        ++pos;
        // A fraction needs at least one digit, so "...:00." fails.
        if (skipDigits(t, pos) == 0) return false;
    }
    if (pos == t.size()) return true;
    if (t[pos] == 'Z') return pos + 1 == t.size();
    if (t[pos] != '+' && t[pos] != '-') return false;
    const int offsetHour = fixedNumber(t, pos + 1, 2), offsetMinute = fixedNumber(t, pos + 4, 2);
    // The size test comes first, so t[pos + 3] is only read when the six characters of "+05:30"
    // are there.
    return pos + 6 == t.size() && offsetHour >= 0 && offsetHour <= 23 && t[pos + 3] == ':' && offsetMinute >= 0 &&
           offsetMinute <= 59;
}

}  // namespace

std::expected<TomlValue, std::string> scanNumberOrDatetime(TomlScanner& s) {
    const std::size_t start = s.pos;
    auto shape = takeWord(s);
    if (!shape) return std::unexpected(shape.error());
    // The word runs from the first character to where takeWord stopped. On a takeWord error there
    // is no word, and the error from it is passed on unchanged.
    std::string_view word = s.text.substr(start, s.pos - start);
    switch (*shape) {
        case Shape::Integer:
            return integerValue(word);
        case Shape::Float:
            return floatValue(word);
        case Shape::Datetime:
            break;
    }
    // A date-time shape is chosen at the first "-", so "2024-1" gets here; the length check also
    // keeps isDatetimeForm from indexing t[4] and t[7] past the end.
    if (word.size() < 10 || !isDatetimeForm(word)) {
        return std::unexpected("Invalid TOML Datetime: " + quoteText(word) + ".");
    }
    // The date-time is kept as the text it was written as.
    return TomlValue{TomlDatetime{std::string(word)}};
}
