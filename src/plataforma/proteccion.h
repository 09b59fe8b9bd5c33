#pragma once
// Per-user protection of small secrets at rest (the user's API keys and tokens).
// What one user protects only that user can read back: on Windows through the
// system's per-user data protection, on Linux through AES-256-GCM under a random
// key that lives in a 0600 file in the user's configuration folder, away from the
// data folder, so a copied data folder does not carry the key with it.
#include <optional>
#include <string>
#include <string_view>

namespace plataforma {

// The protected bytes for `plano`, or nothing when the secret store is unusable.
// The same input gives different bytes every time.
std::optional<std::string> proteger(std::string_view plano);

// The plain bytes back, or nothing when `protegido` was made by another user or
// machine, was altered, or is not a protected value at all.
std::optional<std::string> desproteger(std::string_view protegido);

}  // namespace plataforma
