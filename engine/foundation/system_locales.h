// The system locales a collation can name: Windows locale ids (kept because
// table headers and callers use them) with the ICU locale that compares
// them, their English language name and their ANSI code page.
#pragma once

#include <cstdint>
#include <span>

namespace vaz {

struct SystemLocale {
  int32_t Id;                    // Windows locale id (1031 German, 1038 Hungarian)
  const char* IcuName;           // "de_DE"
  const char16_t* LanguageName;  // English language name: "German"
  uint16_t AnsiCodePage;
};

// Every known locale in ascending id order, the order in which the system
// enumerates them.
std::span<const SystemLocale> SystemLocales();

// The locale of an id, or nullptr.
const SystemLocale* FindSystemLocale(int32_t id);

}  // namespace vaz
