// Inside the Windows platform layer only: the text conversions, error
// reporting and handle helpers its files share (win32_support.cpp).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

// Strict UTF-8 -> UTF-16; nullopt for bytes that are not UTF-8.
std::optional<std::wstring> to_wide(std::string_view text);
// Strict UTF-16 -> UTF-8; nullopt for an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view text);

[[noreturn]] void throw_os_error(DWORD code);
[[noreturn]] void throw_last_error();
// A refusal of our own, carrying a system code of the right kind and a
// message that says what was refused.
[[noreturn]] void throw_refusal(DWORD code, std::string message);
// UTF-16 of `text`, or a refusal that names `what` was not UTF-8.
std::wstring wide_or_refuse(std::string_view text, const char* what);

void close_handle(HANDLE& handle) noexcept;

// The full form of `path`, or `path` itself when the system cannot say.
std::wstring full_path(const std::wstring& path);

// A full path as the system takes it beyond MAX_PATH: "\\?\" before a
// drive path, "\\?\UNC\" for a share; shorter paths and paths already in
// that form are returned as they are.
std::wstring long_path_form(const std::wstring& full);

inline DWORD attributes_of(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

} // namespace platform::win32
