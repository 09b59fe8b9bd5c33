#pragma once
// The seller's ratings as read from UEX (table `valoraciones`).
#include <cstdint>
#include <string>
#include <vector>

#include "storage/registro.h"

namespace storage {

// Identity of a rating (UEX gives none): SHA-256 hex of author|comment|listing,
// each trimmed and lower-cased, so a rating read again is recognised.
std::string _clave_valoracion(const Registro& resena);

// Stores the ratings of a JSON array not stored yet; answers how many were new.
std::int64_t upsert_valoraciones(const Registro& lista);

// Every stored rating, newest fecha_registro first.
std::vector<Registro> listar_valoraciones();

}  // namespace storage
