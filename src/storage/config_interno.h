#pragma once
// Pieces of the configuration store shared by its own files; not for other modules.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace storage::interno {

inline constexpr std::string_view kPrefijoProtegido = "protegido:";

// "protegido:" + Base64 of the protected bytes. Throws std::runtime_error when the
// per-user secret store can't be used (the value is never written plain instead).
std::string proteger_credencial(std::string_view plano);

// The plain text of a stored "protegido:..." value; nothing when it can't be
// decoded or unprotected.
std::optional<std::string> desproteger_credencial(std::string_view guardado);

// `bytes` random bytes from the system's secure generator, as lower-case hex.
std::string hex_aleatorio(std::size_t bytes);

}  // namespace storage::interno
