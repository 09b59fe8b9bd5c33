#pragma once
// Text helpers shared by the translators: trimming, lower case, UTF-8 checks.
#include <string>
#include <string_view>

namespace translate {

// Removes surrounding white space, Unicode spaces included.
std::string recortar(std::string_view s);
// Unicode lower case; invalid UTF-8 comes back unchanged.
std::string minusculas(std::string_view s);
bool utf8_valido(std::string_view s);

}  // namespace translate
