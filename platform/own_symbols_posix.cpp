// Reads the program's own ELF symbol table for backtraces.
#include "platform/own_symbols_posix.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace platform {

namespace {

struct Function {
    std::uintptr_t start;
    std::uintptr_t size;
    std::uint32_t name; // offset into the string table
};

// Filled once by `load` and only read afterwards. `functions` stays empty when anything on the way
// fails, and every lookup then finds nothing.
struct SymbolTable {
    std::string executable;
    std::uintptr_t bias = 0; // load address minus link address
    std::vector<Function> functions; // by start
    std::vector<char> names;
};

// Loops because pread may return fewer bytes than asked. End of file counts as failure, so a file
// that shrank ends the loop instead of spinning it.
bool read_at(int fd, void* into, std::size_t size, std::uint64_t offset) {
    auto* out = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

int main_program_bias(dl_phdr_info* info, std::size_t, void* data) {
    *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
    return 1; // the first object is the program itself
}

// Everything is checked against the file's size: a file changed under us
// gives no names, never a wild read.
void load(SymbolTable& table) {
    const auto executable = executable_path();
    table.executable = executable ? executable->string() : std::string();
    ::dl_iterate_phdr(&main_program_bias, &table.bias);
    // This link opens the running image even when its path has since been renamed or deleted.
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const off_t file_size = ::lseek(fd, 0, SEEK_END);
    ElfW(Ehdr) header;
    std::vector<ElfW(Shdr)> sections;
    if (file_size > 0 && read_at(fd, &header, sizeof header, 0) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_shentsize == sizeof(ElfW(Shdr)) &&
        header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)) <= std::uint64_t(file_size)) {
        sections.resize(header.e_shnum);
        if (!read_at(fd, sections.data(), sections.size() * sizeof(ElfW(Shdr)), header.e_shoff))
            sections.clear();
    }
    for (const auto& section : sections) {
        // `sh_link` is the index of the string table that belongs to this symbol table, so it must
        // be in range before it is used below.
        if (section.sh_type != SHT_SYMTAB || section.sh_link >= sections.size() ||
            section.sh_entsize != sizeof(ElfW(Sym)))
            continue;
        const auto& strings = sections[section.sh_link];
        if (section.sh_offset + section.sh_size > std::uint64_t(file_size) ||
            strings.sh_offset + strings.sh_size > std::uint64_t(file_size) || strings.sh_size == 0)
            break;
        std::vector<ElfW(Sym)> symbols(section.sh_size / sizeof(ElfW(Sym)));
        table.names.resize(strings.sh_size);
        if (!read_at(fd, symbols.data(), symbols.size() * sizeof(ElfW(Sym)), section.sh_offset) ||
            !read_at(fd, table.names.data(), table.names.size(), strings.sh_offset)) {
            // `functions` is still empty here, so no entry is left pointing into the cleared
            // names.
            table.names.clear();
            break;
        }
        table.names.back() = '\0'; // every name ends inside the table
        // Imported functions have the value 0, as their code lies in another object. The check on
        // `st_name` keeps the later index into `names` in range.
        for (const auto& symbol : symbols)
            if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC && symbol.st_value != 0 &&
                symbol.st_name < table.names.size())
                table.functions.push_back({symbol.st_value, symbol.st_size, symbol.st_name});
        // The binary search in `own_function_at` needs this order.
        std::sort(table.functions.begin(), table.functions.end(),
                  [](const Function& a, const Function& b) { return a.start < b.start; });
        break;
    }
    ::close(fd);
}

} // namespace

std::optional<OwnSymbol> own_function_at(std::uintptr_t address) {
    static SymbolTable table;
    static std::once_flag loaded;
    std::call_once(loaded, [] { load(table); });
    // The table holds link addresses: with a bias of 0x5000, the running address 0x6139 is looked
    // up as 0x1139.
    const std::uintptr_t linked = address - table.bias;
    // Finds the first function that starts after the address, so the one before it is the last
    // that starts at or below it.
    auto after = std::upper_bound(table.functions.begin(), table.functions.end(), linked,
                                  [](std::uintptr_t at, const Function& f) { return at < f.start; });
    if (after == table.functions.begin()) return std::nullopt;
    const Function& function = *std::prev(after);
    // A gap between functions belongs to neither. With start 0x1130 and size 0x20, 0x1139 gives
    // offset 9 and 0x1150 gives nothing. A symbol of size 0 covers just its own start address.
    if (linked - function.start >= std::max<std::uintptr_t>(function.size, 1)) return std::nullopt;
    return OwnSymbol{table.executable, std::string(&table.names[function.name]), linked - function.start};
}

} // namespace platform
