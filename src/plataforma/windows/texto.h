/*
 * Converts text between UTF-8 and UTF-16 by asking Windows for the length first and then filling a
 * string of that size. Lengths are passed explicitly, so no terminator is counted.
 */
#pragma once
// UTF-8 <-> UTF-16 for the wide Windows calls of this folder.
#include <windows.h>

#include <string>

namespace plataforma::win {

inline std::wstring ancho(const std::string& s) {
  // Windows rejects an input length of 0, so empty text returns early.
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

inline std::string estrecho(const std::wstring& s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

}  // namespace plataforma::win
