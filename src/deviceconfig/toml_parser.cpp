#include "deviceconfig/toml_parser.h"

#include <iterator>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "deviceconfig/toml_fault.h"
#include "deviceconfig/toml_numbers.h"
#include "deviceconfig/toml_scanner.h"
#include "deviceconfig/toml_strings.h"

namespace {

// What a fault message reports besides its description: the line of the last key, header or top-level
// comment taken in, and the path of the table in force, the enclosing inline tables and the key whose
// value is being read.
struct Parser {
    TomlScanner s;
    TomlTable root;
    TomlTable* table = &root;
    std::vector<std::string> context;
    std::string currentKey;
    int line = 0;
    int depth = 0;
};

template <typename T = void>
using Parsed = std::expected<T, TomlSyntaxFault>;

std::string joinPath(const std::vector<std::string>& names, std::size_t count, std::string_view last = {}) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) path.push_back('.');
        path += names[i];
    }
    if (!last.empty()) {
        if (count > 0) path.push_back('.');
        path += last;
    }
    return path;
}

// The one place where a syntax fault is made. `at` is the offset of the faulty character, or npos for the
// scanner's position.
std::unexpected<TomlSyntaxFault> fault(Parser& p, std::string_view description,
                                       std::size_t at = std::string_view::npos) {
    return std::unexpected(TomlSyntaxFault{p.line, joinPath(p.context, p.context.size(), p.currentKey),
                                           std::string(description), at == std::string_view::npos ? p.s.pos : at});
}

// A fault of a string, where the string reader found it.
std::unexpected<TomlSyntaxFault> stringFault(Parser& p, const StringFault& found) {
    auto made = fault(p, stringFaultDescription(found), found.offset);
    made.error().unclosedString = found.kind == StringFaultKind::Unclosed;
    return made;
}

std::string gotInstead(const Parser& p) { return quoteChar(p.s.current().code); }

void skipComment(TomlScanner& s) {
    while (!s.atEnd() && !isLineEnd(s.peek())) s.advance();
}

// The names "Array contains values of type ..." uses.
const char* arrayTypeName(const TomlValue& value) {
    // In the order of the alternatives of TomlValue; tables of either kind are "Hash".
    constexpr const char* kNames[] = {"String", "Integer", "Float", "Bool", "Datetime", "Array", "Hash", "Hash"};
    static_assert(std::size(kNames) == std::variant_size_v<decltype(TomlValue::v)>);
    return kNames[value.v.index()];
}

Parsed<TomlValue> parseValue(Parser& p);

// A key without dots: bare, or one single-line string.
Parsed<std::string> parseKey(Parser& p) {
    TomlScanner& s = p.s;
    const int c = s.peek();
    if (c == '=') return fault(p, "unexpected key separator '='");
    if (c == '"' || c == '\'') {
        auto name = scanString(s, StringUse::Key);
        if (!name) return stringFault(p, name.error());
        return *name;
    }
    const std::size_t start = s.pos;
    while (isBareKeyChar(s.peek())) s.advance();
    if (!isBlank(s.peek()) && s.peek() != '=') return fault(p, "bare keys cannot contain " + gotInstead(p));
    return std::string(s.text.substr(start, s.pos - start));
}

// Where a key-value pair stands: in a table, where a key may not be given twice, or inside an inline
// table, where the later value counts.
enum class PairIn { Table, InlineTable };

// key = value, into `into`.
Parsed<> parseKeyValue(Parser& p, TomlTable& into, PairIn place) {
    const bool inInlineTable = place == PairIn::InlineTable;
    const TomlPlace keyPlace{p.s.line, p.s.pos};
    auto key = parseKey(p);
    if (!key) return std::unexpected(key.error());
    p.line = keyPlace.line;
    p.currentKey = *key;
    p.s.skipBlanks();
    if (p.s.peek() != '=') return fault(p, "expected key separator '=', but got " + gotInstead(p) + " instead");
    p.s.advance();
    p.s.skipBlanks();
    const std::size_t valueStart = p.s.pos;
    auto value = parseValue(p);
    if (!value) return std::unexpected(value.error());
    const TomlSpan written{valueStart, p.s.pos - valueStart};
    if (TomlEntry* old = findEntry(into, *key)) {
        if (!inInlineTable) {
            return fault(p, "Key '" + joinPath(p.context, p.context.size(), *key) + "' has already been defined.",
                         keyPlace.offset);
        }
        *old = TomlEntry{std::move(old->key), std::move(*value), keyPlace, written};  // the later one counts
    } else {
        addKey(into, std::move(*key), std::move(*value), keyPlace, written);
    }
    if (!inInlineTable) p.currentKey.clear();
    return {};
}

Parsed<> enterNesting(Parser& p) {
    if (++p.depth > kMaxTomlNesting) {
        return fault(p, "arrays and inline tables cannot be nested more than " + std::to_string(kMaxTomlNesting) +
                            " levels deep");
    }
    p.s.advance();  // the opening bracket or brace
    return {};
}

// Blanks, line ends and comments between the elements of an array.
void skipArrayGap(TomlScanner& s) {
    for (;;) {
        const int c = s.peek();
        if (isBlank(c) || isLineEnd(c)) {
            s.advance();
        } else if (c == '#') {
            skipComment(s);
        } else {
            return;
        }
    }
}

Parsed<TomlValue> parseArray(Parser& p) {
    if (auto r = enterNesting(p); !r) return std::unexpected(r.error());
    TomlScanner& s = p.s;
    TomlArray items;
    std::size_t firstOtherType = std::string_view::npos;  // where the first element of another type begins
    for (;;) {
        skipArrayGap(s);
        if (s.peek() == ',') return fault(p, "unexpected comma");
        if (s.peek() == ']') break;
        const std::size_t itemStart = s.pos;
        auto item = parseValue(p);
        if (!item) return std::unexpected(item.error());
        if (!items.empty() && item->v.index() != items.front().v.index() && firstOtherType == std::string_view::npos)
            firstOtherType = itemStart;
        items.push_back(std::move(*item));
        skipArrayGap(s);
        if (s.peek() == ',') {
            s.advance();
        } else if (s.peek() != ']') {
            return fault(p, "expected a comma or array terminator ']', but got " + gotInstead(p) + " instead");
        }
    }
    s.advance();
    --p.depth;
    for (const TomlValue& item : items) {
        if (item.v.index() != items.front().v.index()) {
            return fault(p,
                         std::string("Array contains values of type '") + arrayTypeName(items.front()) + "' and '" +
                             arrayTypeName(item) + "', but arrays must be homogeneous.",
                         firstOtherType);
        }
    }
    return TomlValue{std::move(items)};
}

// What may stand where an inline table expects a key, a comma or its closing brace.
Parsed<> checkInlineGap(Parser& p) {
    const int c = p.s.peek();
    if (isLineEnd(c)) return fault(p, "newlines not allowed within inline tables");
    if (c == '#') return fault(p, "comments are not allowed within inline tables");
    return {};
}

Parsed<TomlValue> parseInlineTable(Parser& p) {
    if (auto r = enterNesting(p); !r) return std::unexpected(r.error());
    TomlScanner& s = p.s;
    std::string outerKey = std::exchange(p.currentKey, std::string());
    p.context.push_back(outerKey);
    TomlTable table;
    for (;;) {
        s.skipBlanks();
        if (auto r = checkInlineGap(p); !r) return std::unexpected(r.error());
        if (s.peek() == ',') return fault(p, "unexpected comma");
        if (s.peek() == '}') break;
        if (auto r = parseKeyValue(p, table, PairIn::InlineTable); !r) return std::unexpected(r.error());
        s.skipBlanks();
        if (auto r = checkInlineGap(p); !r) return std::unexpected(r.error());
        if (s.peek() == ',') {
            s.advance();
        } else if (s.peek() != '}') {
            return fault(p,
                         "expected a comma or an inline table terminator '}', but got " + gotInstead(p) + " instead");
        }
    }
    s.advance();
    --p.depth;
    p.context.pop_back();
    p.currentKey = std::move(outerKey);
    return TomlValue{std::move(table)};
}

Parsed<TomlValue> parseWord(Parser& p) {
    TomlScanner& s = p.s;
    const std::size_t start = s.pos;
    while ((s.peek() >= 'a' && s.peek() <= 'z') || (s.peek() >= 'A' && s.peek() <= 'Z')) s.advance();
    std::string_view word = s.text.substr(start, s.pos - start);
    if (word == "true") return TomlValue{true};
    if (word == "false") return TomlValue{false};
    return fault(p, "expected value but found " + quoteText(word) + " instead", start);
}

Parsed<TomlValue> parseValue(Parser& p) {
    TomlScanner& s = p.s;
    s.skipBlanks();
    const int c = s.peek();
    const std::size_t start = s.pos;
    if (isDigit(c) || c == '+' || c == '-') {
        auto number = scanNumberOrDatetime(s);
        if (!number) return fault(p, number.error(), start);
        return std::move(*number);
    }
    if (c == '"' || c == '\'') {
        auto text = scanString(s, StringUse::Value);
        if (!text) return stringFault(p, text.error());
        return TomlValue{std::move(*text)};
    }
    if (c == '[') return parseArray(p);
    if (c == '{') return parseInlineTable(p);
    if (c == '.') return fault(p, "floats must start with a digit, not '.'");
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return parseWord(p);
    return fault(p, "expected value but found " + gotInstead(p) + " instead");
}

// Opens the table a header names, making the tables on its path as needed.
// `header` is where the header stands, which its faults and the tables it makes point at.
Parsed<> openTable(Parser& p, const std::vector<std::string>& names, bool arrayOfTables, TomlPlace header) {
    TomlTable* table = &p.root;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        TomlValue* step = findKey(*table, names[i]);
        if (!step) {
            TomlTable made;
            made.implicit = true;
            step = &addKey(*table, names[i], TomlValue{std::move(made)}, header);
        }
        if (auto* t = std::get_if<TomlTable>(&step->v)) {
            table = t;
        } else if (auto* list = std::get_if<TomlTableArray>(&step->v)) {
            table = &list->tables.back();
        } else {
            return fault(p, "Key '" + joinPath(names, i + 1) + "' was already created as a hash.", header.offset);
        }
    }
    // From here on a fault names the new header's path without its last name.
    p.context.assign(names.begin(), names.end() - 1);
    p.currentKey.clear();
    const std::string& last = names.back();
    TomlValue* existing = findKey(*table, last);
    if (arrayOfTables) {
        if (!existing) existing = &addKey(*table, last, TomlValue{TomlTableArray{}}, header);
        auto* list = std::get_if<TomlTableArray>(&existing->v);
        if (!list) {
            return fault(
                p, "Key '" + joinPath(names, names.size()) + "' was already created and cannot be used as an array.",
                header.offset);
        }
        p.table = &list->tables.emplace_back();
    } else if (!existing) {
        p.table = &std::get<TomlTable>(addKey(*table, last, TomlValue{TomlTable{}}, header).v);
    } else if (auto* t = std::get_if<TomlTable>(&existing->v); t && t->implicit) {
        t->implicit = false;
        p.table = t;
    } else {
        return fault(p, "Key '" + joinPath(names, names.size()) + "' has already been defined.", header.offset);
    }
    p.context = names;
    return {};
}

// [a.b] or [[a.b]]; names are bare or single-line strings, blanks may stand around them.
Parsed<> parseHeader(Parser& p) {
    TomlScanner& s = p.s;
    const std::size_t headerStart = s.pos;
    s.advance();
    const bool arrayOfTables = s.peek() == '[';
    if (arrayOfTables) s.advance();
    std::vector<std::string> names;
    for (;;) {
        s.skipBlanks();
        const int c = s.peek();
        if (c == ']' || c < 0) return fault(p, "unexpected end of table name (table names cannot be empty)");
        if (c == '.') return fault(p, "unexpected table separator (table names cannot be empty)");
        const int nameLine = s.line;
        if (c == '"' || c == '\'') {
            auto name = scanString(s, StringUse::Key);
            if (!name) return stringFault(p, name.error());
            names.push_back(std::move(*name));
        } else {
            const std::size_t start = s.pos;
            while (isBareKeyChar(s.peek())) s.advance();
            names.emplace_back(s.text.substr(start, s.pos - start));
        }
        if (names.size() == 1) p.line = nameLine;
        // Each name is one more level of tables, which are freed recursively: bound them like arrays.
        if (names.size() > static_cast<std::size_t>(kMaxTomlNesting)) {
            return fault(p, "tables cannot be nested more than " + std::to_string(kMaxTomlNesting) + " levels deep");
        }
        s.skipBlanks();
        if (s.peek() == ']') break;
        if (s.peek() != '.') {
            return fault(p, "expected '.' or ']' to end table name, but got " + gotInstead(p) + " instead");
        }
        s.advance();
    }
    s.advance();
    if (arrayOfTables) {
        if (s.peek() != ']') {
            return fault(p, "expected end of table array name delimiter ']', but got " + gotInstead(p) + " instead");
        }
        s.advance();
    }
    return openTable(p, names, arrayOfTables, TomlPlace{p.line, headerStart});
}

// Behind a key and value or a header: blanks, then a comment, a line end or the end of the file.
Parsed<> endTopLevelItem(Parser& p) {
    TomlScanner& s = p.s;
    s.skipBlanks();
    const int c = s.peek();
    if (c == '#') {
        p.line = s.line;
        skipComment(s);
    } else if (isLineEnd(c)) {
        s.advance();
    } else if (c >= 0) {
        return fault(p, "expected a top-level item to end with a newline, comment, or EOF, but got " + gotInstead(p) +
                            " instead");
    }
    return {};
}

}  // namespace

std::expected<TomlTable, TomlSyntaxFault> parseToml(std::string_view text) {
    Parser p;
    p.s.text = text;
    TomlScanner& s = p.s;
    for (;;) {
        while (isBlank(s.peek()) || isLineEnd(s.peek())) s.advance();
        const int c = s.peek();
        if (c < 0) break;
        if (c == '#') {
            p.line = s.line;
            skipComment(s);
            continue;
        }
        auto item = c == '[' ? parseHeader(p) : parseKeyValue(p, *p.table, PairIn::Table);
        if (!item) return std::unexpected(std::move(item.error()));
        if (auto end = endTopLevelItem(p); !end) return std::unexpected(std::move(end.error()));
    }
    return std::move(p.root);
}
