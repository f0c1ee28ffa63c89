/*
 * Finds, reads and parses the compiled terminal description that TERM names.
 * load_terminal_description turns the environment into a directory list, takes the first matching
 * file and has its bytes parsed by parse_compiled_description, where one Cursor moves through
 * header, names, booleans, numbers, strings and an optional extended section. The sections carry
 * no markers, so each must be read in file order and at its full declared size, or those after it
 * are misread. Read and format errors become nullopt in read_description_file, after which the
 * built-in mintty description may still apply.
 */
#include "runner/terminals/terminfo_database.h"

#include <system_error>

#include "platform/platform.h"
#include "runner/terminals/terminfo_names.h"

namespace runner {

const std::string* TerminalDescription::string_capability(std::string_view name) const {
    const auto found = strings.find(name);
    return found == strings.end() ? nullptr : &found->second;
}

std::int32_t TerminalDescription::colour_count() const {
    // Zero makes CapabilityTerminal refuse every colour, so a description without both setters
    // counts as colourless even if it has "colors".
    if (!string_capability("setaf") || !string_capability("setab"))
        return 0;
    const auto colours = numbers.find("colors");
    return colours == numbers.end() ? 0 : colours->second;
}

namespace {

constexpr int legacy_magic = 0x011A;
constexpr int extended_number_magic = 0x021E;
// Descriptions are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t largest_file = 1024 * 1024;

// Little-endian reads over the file's bytes with bounds checks.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

    std::string_view take(std::size_t count, const char* what) {
        // Comparing with what is left, instead of adding count to pos_, cannot overflow. It also
        // keeps pos_ at or below the size, without which remaining() would wrap.
        if (count > remaining())
            throw TerminfoFormatError(std::string("file ends inside the ") + what);
        const auto piece = bytes_.substr(pos_, count);
        pos_ += count;
        return piece;
    }
    std::int16_t int16(const char* what) {
        const auto piece = take(2, what);
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended over the
        // other byte. FF FF becomes 0xFFFF and then, as int16_t, the absent marker -1.
        const auto value = static_cast<std::uint16_t>(static_cast<unsigned char>(piece[0]) |
                                                      static_cast<unsigned char>(piece[1]) << 8);
        return static_cast<std::int16_t>(value);
    }
    std::int32_t int32(const char* what) {
        const auto piece = take(4, what);
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(piece[static_cast<std::size_t>(i)]);
        return static_cast<std::int32_t>(value);
    }
    std::int32_t number(bool wide, const char* what) { return wide ? int32(what) : int16(what); }
    // Sections after the boolean flags start at an even offset.
    void align() {
        if (pos_ % 2 != 0 && remaining() > 0)
            ++pos_;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

std::size_t count_field(Cursor& cursor, const char* what) {
    const std::int16_t value = cursor.int16(what);
    // Refused before the cast, which would turn -1 into an enormous size.
    if (value < 0)
        throw TerminfoFormatError(std::string("negative ") + what);
    return static_cast<std::size_t>(value);
}

// The NUL-terminated string at `offset` in `table`; nullopt for the absent
// (-1) and cancelled (-2) markers.
std::optional<std::string> table_string(std::string_view table, std::int16_t offset) {
    if (offset == -1 || offset == -2)
        return std::nullopt;
    if (offset < 0 || static_cast<std::size_t>(offset) >= table.size())
        throw TerminfoFormatError("string offset outside the string table");
    const auto rest = table.substr(static_cast<std::size_t>(offset));
    const auto end = rest.find('\0');
    if (end == std::string_view::npos)
        throw TerminfoFormatError("unterminated string in the string table");
    return std::string(rest.substr(0, end));
}

std::vector<std::string> split_names(std::string_view section) {
    const auto end = section.find('\0');
    if (end == std::string_view::npos)
        throw TerminfoFormatError("unterminated names section");
    section = section.substr(0, end);
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const auto bar = section.find('|', start);
        // For the last name bar is npos, and substr cuts the huge count to the end of the section.
        // "xterm|X terminal" gives "xterm" and "X terminal".
        names.emplace_back(section.substr(start, bar - start));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    return names;
}

// The user-defined capabilities that may follow the standard ones.
void parse_extended_section(Cursor& cursor, bool wide, TerminalDescription& description) {
    const std::size_t booleans = count_field(cursor, "extended boolean count");
    const std::size_t numbers = count_field(cursor, "extended number count");
    const std::size_t strings = count_field(cursor, "extended string count");
    // Read only to move past the field; the loops below take their sizes from the other counts.
    count_field(cursor, "extended string table item count");
    const std::size_t table_size = count_field(cursor, "extended string table size");

    const auto boolean_values = cursor.take(booleans, "extended booleans");
    cursor.align();
    std::vector<std::int32_t> number_values;
    for (std::size_t i = 0; i < numbers; ++i)
        number_values.push_back(cursor.number(wide, "extended numbers"));
    // One offset per string value, then one per capability name.
    const std::size_t name_count = booleans + numbers + strings;
    std::vector<std::int16_t> offsets;
    // With 1 boolean, 2 numbers and 3 strings there are 6 names and so 9 offsets: 0 to 2 for the
    // values, 3 to 8 for the names.
    for (std::size_t i = 0; i < strings + name_count; ++i)
        offsets.push_back(cursor.int16("extended string offsets"));
    const auto table = cursor.take(table_size, "extended string table");

    std::vector<std::optional<std::string>> string_values;
    std::size_t names_base = 0; // the names follow the last string value
    for (std::size_t i = 0; i < strings; ++i) {
        string_values.push_back(table_string(table, offsets[i]));
        // Name offsets count from the end of the values, and an absent value takes no room: "ab",
        // absent and "c" put the names at 3 + 2 = 5.
        if (string_values.back())
            names_base += string_values.back()->size() + 1;
    }
    // Must come before substr, which would throw std::out_of_range here, an exception
    // read_description_file does not catch.
    if (names_base > table.size())
        throw TerminfoFormatError("extended names outside the string table");
    const auto name_table = table.substr(names_base);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < name_count; ++i) {
        auto name = table_string(name_table, offsets[strings + i]);
        if (!name)
            throw TerminfoFormatError("extended capability without a name");
        names.push_back(std::move(*name));
    }

    // Names run booleans, numbers, strings, hence the index shifts below. Only flags equal to 1,
    // non-negative numbers and present strings are stored, and they replace a standard capability
    // of the same name.
    for (std::size_t i = 0; i < booleans; ++i)
        if (boolean_values[i] == 1)
            description.booleans[names[i]] = true;
    for (std::size_t i = 0; i < numbers; ++i)
        if (number_values[i] >= 0)
            description.numbers[names[booleans + i]] = number_values[i];
    for (std::size_t i = 0; i < strings; ++i)
        if (string_values[i])
            description.strings[names[booleans + numbers + i]] = std::move(*string_values[i]);
}

} // namespace

TerminalDescription parse_compiled_description(std::string_view bytes) {
    Cursor cursor(bytes);
    const int magic = static_cast<std::uint16_t>(cursor.int16("header"));
    if (magic != legacy_magic && magic != extended_number_magic)
        throw TerminfoFormatError("not a compiled terminal description (bad magic number)");
    // Only the width of the numbers depends on the magic; counts and string offsets are 16 bits in
    // both formats.
    const bool wide = magic == extended_number_magic;
    const std::size_t names_size = count_field(cursor, "names size");
    const std::size_t booleans = count_field(cursor, "boolean count");
    const std::size_t numbers = count_field(cursor, "number count");
    const std::size_t strings = count_field(cursor, "string count");
    const std::size_t table_size = count_field(cursor, "string table size");

    TerminalDescription description;
    description.names = split_names(cursor.take(names_size, "names section"));

    const auto boolean_values = cursor.take(booleans, "booleans");
    for (std::size_t i = 0; i < booleans && i < terminfo::boolean_count; ++i)
        if (boolean_values[i] == 1)
            description.booleans[std::string(terminfo::boolean_names[i])] = true;
    cursor.align();

    // Runs over every number, even those beyond the known names, since each read moves the cursor
    // towards the string offsets. Only the storing is limited to known names.
    for (std::size_t i = 0; i < numbers; ++i) {
        const std::int32_t value = cursor.number(wide, "numbers");
        if (value >= 0 && i < terminfo::number_count)
            description.numbers[std::string(terminfo::number_names[i])] = value;
    }

    std::vector<std::int16_t> offsets;
    for (std::size_t i = 0; i < strings; ++i)
        offsets.push_back(cursor.int16("string offsets"));
    const auto table = cursor.take(table_size, "string table");
    for (std::size_t i = 0; i < strings && i < terminfo::string_count; ++i)
        if (auto value = table_string(table, offsets[i]))
            description.strings[std::string(terminfo::string_names[i])] = std::move(*value);

    // An odd-sized table may be followed by a padding byte. Skipping it first keeps a lone last
    // byte from being taken for an extended section, whose header read would fail the whole parse.
    cursor.align();
    if (cursor.remaining() > 0)
        parse_extended_section(cursor, wide, description);
    return description;
}

TerminfoEnvironment current_terminfo_environment() {
    const auto lookup = [](std::string_view name) -> std::optional<std::string> {
        auto value = platform::env_var(name);
        if (value.state != platform::EnvValue::State::set)
            return std::nullopt;
        return std::move(value.value);
    };
    TerminfoEnvironment env;
    env.term = lookup("TERM");
    env.terminfo = lookup("TERMINFO");
    env.terminfo_dirs = lookup("TERMINFO_DIRS");
    env.home = platform::home_directory();
    env.msyscon = lookup("MSYSCON");
    return env;
}

std::vector<std::filesystem::path> terminfo_search_directories(const TerminfoEnvironment& env) {
    std::vector<std::filesystem::path> directories;
    if (env.terminfo)
        directories.push_back(platform::text_path(*env.terminfo));
    // TERMINFO_DIRS replaces the home and system directories instead of adding to them; TERMINFO
    // comes first either way. An empty part stands for the system directory, so "/a::/b" gives /a,
    // /usr/share/terminfo and /b, and an empty value gives /usr/share/terminfo alone.
    if (env.terminfo_dirs) {
        std::string_view rest = *env.terminfo_dirs;
        while (true) {
            const auto colon = rest.find(':');
            const auto part = rest.substr(0, colon);
            directories.push_back(platform::text_path(part.empty() ? std::string_view("/usr/share/terminfo") : part));
            if (colon == std::string_view::npos)
                break;
            rest = rest.substr(colon + 1);
        }
    } else {
        if (env.home)
            directories.push_back(platform::text_path(*env.home) / ".terminfo");
        for (const char* directory : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                      "/boot/system/data/terminfo"})
            directories.emplace_back(directory);
    }
    return directories;
}

namespace {

// The first character of `term` (UTF-8) and its code point.
std::pair<std::string, char32_t> first_character(std::string_view term) {
    const auto lead = static_cast<unsigned char>(term[0]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    length = std::min(length, term.size());
    // The mask keeps the lead byte's payload bits. For the bytes C3 A9 the length is 2, C3 & 1F is
    // 3, and 3 << 6 | 29 gives the code point E9.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        code = code << 6 | (static_cast<unsigned char>(term[i]) & 0x3F);
    return {std::string(term.substr(0, length)), code};
}

std::string lower_hex(char32_t code) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // Runs at least once, so that 0 gives "0". For 'x', which is 120, first 8 and then 7 are put
    // in front, giving "78".
    do {
        text.insert(text.begin(), digits[code % 16]);
        code /= 16;
    } while (code != 0);
    return text;
}

// Names that would lead out of the database directory are never looked up.
bool usable_terminal_name(std::string_view term) {
    return !term.empty() && term != "." && term != ".." &&
           term.find_first_of("/\\") == std::string_view::npos && term.find('\0') == std::string_view::npos;
}

bool directory_exists(const std::filesystem::path& path) {
    // The error_code overload answers false for a missing or unreadable path instead of throwing,
    // so the search goes on to the next directory.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace

std::optional<std::filesystem::path>
find_description_file(std::string_view term, const std::vector<std::filesystem::path>& directories) {
    if (!usable_terminal_name(term))
        return std::nullopt;
    // The check above has refused an empty term, which first_character relies on when it reads
    // term[0].
    const auto [first, code] = first_character(term);
    for (const auto& directory : directories) {
        if (!directory_exists(directory))
            continue;
        // For "xterm" this tries x/xterm and then 78/xterm, both before the next directory is
        // looked at.
        for (const auto& subdirectory : {first, lower_hex(code)}) {
            auto candidate = directory / platform::text_path(subdirectory) / platform::text_path(term);
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error))
                return candidate;
        }
    }
    return std::nullopt;
}

namespace {

std::optional<TerminalDescription> read_description_file(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // Tested before the file is read, so that a huge one is not loaded into memory.
    if (error || size > largest_file)
        return std::nullopt;
    try {
        return parse_compiled_description(platform::read_file(path));
    } catch (const platform::OsError&) {
        return std::nullopt;
    } catch (const TerminfoFormatError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<TerminalDescription> load_terminal_description(const TerminfoEnvironment& env) {
    if (!env.term)
        return std::nullopt;
    // Only the first file found is tried: if it cannot be read or parsed, later directories are
    // not searched and control falls to the mintty check.
    if (const auto file = find_description_file(*env.term, terminfo_search_directories(env)))
        if (auto description = read_description_file(*file))
            return description;
    if (env.msyscon == "mintty.exe")
        return builtin_mintty_description();
    return std::nullopt;
}

// Holds just enough for colour: both setters and "colors", so that colour_count gives 8, and sgr0
// for reset. In setaf, %p1%d prints the first parameter, so colour 2 becomes ESC[32m; bright red,
// 9, is first lowered to 1 by CapabilityTerminal and becomes ESC[31m.
TerminalDescription builtin_mintty_description() {
    TerminalDescription description;
    description.names = {"cygwin"};
    description.numbers["colors"] = 8;
    description.strings["sgr0"] = "\x1b[0m";
    description.strings["bold"] = "\x1b[1m";
    description.strings["setaf"] = "\x1b[3%p1%dm";
    description.strings["setab"] = "\x1b[4%p1%dm";
    return description;
}

} // namespace runner
