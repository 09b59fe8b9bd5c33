/*
 * Stores ratings that arrive without an id by deriving a key from their content and letting the
 * database drop repeats. upsert_valoraciones writes the fields as received, while
 * _clave_valoracion hashes a normalised copy of three of them, so normalising affects matching
 * alone. Stored keys depend on each step of it: after a change to the trimming, the lower-casing
 * or the separator, ratings already stored may be inserted a second time.
 */
#include "storage/valoraciones.h"

#include <openssl/evp.h>
#include <utf8proc.h>

#include <stdexcept>

#include "storage/db.h"
#include "storage/db_consultas.h"

namespace storage {
namespace {

// Null and empty text give the same empty key part, and the number 5 gives the same part as the
// text "5".
std::string como_texto(const Registro& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  return a_texto_json(v);
}

// The control characters are listed by hand because Unicode files them under category Cc, not
// among the separators. A no-break space (U+00A0) is caught by its category, Zs.
bool es_blanco(utf8proc_int32_t cp) {
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0d) || (cp >= 0x1c && cp <= 0x1f) || cp == 0x85) {
    return true;
  }
  const auto cat = utf8proc_category(cp);
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

// Trims Unicode blanks at both ends and lower-cases every letter (not only ASCII),
// so "  Ñandú " and "ñandú" give the same key. Bytes that are not valid UTF-8 are
// kept as they are.
std::string recortar_minusculas(const std::string& s) {
  struct Punto {
    utf8proc_int32_t cp;  // -1: a raw byte
    unsigned char byte;
  };
  std::vector<Punto> puntos;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t resto = static_cast<utf8proc_ssize_t>(s.size());
  while (resto > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, resto, &cp);
    // An undecodable byte becomes an entry of its own and the scan moves on by one, so the loop
    // still ends. Its cp of -1 also stops the trimming at that point.
    if (n <= 0) {
      puntos.push_back({-1, *p});
      ++p;
      --resto;
      continue;
    }
    puntos.push_back({cp, 0});
    p += n;
    resto -= n;
  }
  std::size_t ini = 0;
  std::size_t fin = puntos.size();
  while (ini < fin && puntos[ini].cp >= 0 && es_blanco(puntos[ini].cp)) ++ini;
  while (fin > ini && puntos[fin - 1].cp >= 0 && es_blanco(puntos[fin - 1].cp)) --fin;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = ini; i < fin; ++i) {
    if (puntos[i].cp < 0) {
      out += static_cast<char>(puntos[i].byte);
      continue;
    }
    // Four bytes hold the longest UTF-8 sequence, and utf8proc_tolower maps one code point to
    // exactly one other.
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(utf8proc_tolower(puntos[i].cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

// Writes two digits per byte, high half first: 0xa7 becomes "a7", and the 32 bytes of the digest
// give 64 characters.
std::string sha256_hex(const std::string& datos) {
  unsigned char resumen[EVP_MAX_MD_SIZE];
  unsigned int largo = 0;
  if (EVP_Digest(datos.data(), datos.size(), resumen, &largo, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("no se pudo calcular SHA-256");
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < largo; ++i) {
    out += hex[resumen[i] >> 4];
    out += hex[resumen[i] & 0x0f];
  }
  return out;
}

}  // namespace

std::string _clave_valoracion(const Registro& resena) {
  const std::string base = recortar_minusculas(como_texto(campo(resena, "autor"))) + "|" +
                           recortar_minusculas(como_texto(campo(resena, "comentario"))) + "|" +
                           recortar_minusculas(como_texto(campo(resena, "anuncio")));
  return sha256_hex(base);
}

std::int64_t upsert_valoraciones(const Registro& lista) {
  if (!lista.is_array() || lista.empty()) return 0;
  return en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement st(db,
                         "INSERT INTO valoraciones (autor, estrellas, comentario, anuncio,"
                         " fecha_texto, fecha_registro, clave_unica) VALUES (?, ?, ?, ?, ?, ?, ?)"
                         " ON CONFLICT(clave_unica) DO NOTHING");
    const std::int64_t t = ahora();
    std::int64_t nuevas = 0;
    for (const Registro& r : lista) {
      vincular(st, 1, campo(r, "autor"));
      vincular(st, 2, campo(r, "estrellas"));
      vincular(st, 3, campo(r, "comentario"));
      vincular(st, 4, campo(r, "anuncio"));
      vincular(st, 5, campo(r, "fecha_texto"));
      st.bind(6, t);
      st.bind(7, _clave_valoracion(r));
      // exec answers the rows changed: 1 for an insert, 0 when clave_unica is already stored. A
      // rating that appears twice in one list therefore counts once.
      nuevas += st.exec();
      st.reset();
    }
    return nuevas;
  });
}

std::vector<Registro> listar_valoraciones() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    // Ratings of one batch share a single fecha_registro, so id settles the order among them.
    SQLite::Statement st(db, "SELECT * FROM valoraciones ORDER BY fecha_registro DESC, id DESC");
    return detalle::todas_las_filas(st);
  });
}

}  // namespace storage
