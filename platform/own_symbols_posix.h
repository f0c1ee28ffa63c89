// Names for code addresses of this program, read from its own executable's
// full symbol table. A statically linked program has no dynamic symbol table,
// so the C library cannot name its frames; this can.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct OwnSymbol {
    std::string executable; // the path the program was started from
    std::string name;       // as linked (mangled)
    std::uintptr_t offset;  // of the address into the function
};

// The function of this program's executable that holds `address`; nothing
// when the executable cannot be read, has no symbol table (stripped) or no
// function covers the address. Reads the table once per process.
std::optional<OwnSymbol> own_function_at(std::uintptr_t address);

} // namespace platform
