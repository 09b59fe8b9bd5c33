/*
 * Keeps a local index of marketplace items and searches it by the words of their titles.
 * upsert_articles() filters the incoming listings and stores each title beside the form the given
 * normalizer makes of it. search_articles() compares its tokens with that stored form, so callers
 * must pass tokens normalized in the same way.
 */
#include "storage/articulos.h"

#include <unordered_set>

#include "storage/db.h"
#include "storage/db_consultas.h"

namespace storage {
namespace {

std::string texto_o_vacio(const Registro& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  return a_texto_json(v);
}

// UEX gives the photos as text; a list of URLs is joined with commas so the
// column always holds the same shape.
std::string fotos(const Registro& v) {
  if (!v.is_array()) return texto_o_vacio(v);
  std::string unidas;
  for (const auto& f : v) {
    // The comma depends on the text gathered so far, so empty entries at the start leave none: an
    // empty entry followed by b gives just b.
    if (!unidas.empty()) unidas += ',';
    unidas += texto_o_vacio(f);
  }
  return unidas;
}

// LIKE treats % and _ as wildcards; a token is matched as plain text.
std::string patron_contiene(const std::string& token) {
  // The backslash is escaped too, because search_articles() declares it as the ESCAPE character.
  // The token 5%_a becomes %5\%\_a%.
  std::string p = "%";
  for (char c : token) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  p += '%';
  return p;
}

}  // namespace

void upsert_articles(const Registro& listings, const NormalizadorTitulo& normalizer) {
  if (!listings.is_array() || listings.empty()) return;
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    // A known id refreshes only the columns listed after DO UPDATE; slug, user_username and
    // date_added keep the values of the first insert. The category is a literal null, so twelve
    // columns need eleven parameters and unit is number 5.
    SQLite::Statement st(db,
                         "INSERT INTO marketplace_articles (id, title, title_normalized,"
                         " id_category, category, unit, price, photos, slug, user_username,"
                         " date_added, date_seen) VALUES (?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?)"
                         " ON CONFLICT(id) DO UPDATE SET title = excluded.title,"
                         " title_normalized = excluded.title_normalized,"
                         " id_category = excluded.id_category, unit = excluded.unit,"
                         " price = excluded.price, photos = excluded.photos,"
                         " date_seen = excluded.date_seen");
    // Taken once, so the rows written by one call share the same date_seen.
    const std::int64_t visto = ahora();
    for (const Registro& l : listings) {
      const Registro& tipo = campo(l, "type");
      if (!tipo.is_string() || tipo.get_ref<const std::string&>() != "item") continue;
      const std::string titulo = texto_o_vacio(campo(l, "title"));
      if (titulo.empty()) continue;
      // Without an id the row would get an invented one; such a listing can't be indexed.
      if (campo(l, "id").is_null()) continue;
      vincular(st, 1, campo(l, "id"));
      st.bind(2, titulo);
      st.bind(3, normalizer(titulo));
      vincular(st, 4, campo(l, "id_category"));
      vincular(st, 5, campo(l, "unit"));
      st.bind(6, a_entero(campo(l, "price"), 0, true).valor);
      st.bind(7, fotos(campo(l, "photos")));
      st.bind(8, texto_o_vacio(campo(l, "slug")));
      st.bind(9, texto_o_vacio(campo(l, "user_username")));
      st.bind(10, a_entero(campo(l, "date_added"), 0, true).valor);
      st.bind(11, visto);
      st.exec();
      // SQLite accepts new bindings only after a reset. The reset keeps the old values, which is
      // harmless here because each listing that gets this far binds all eleven again.
      st.reset();
    }
  });
}

std::vector<Registro> search_articles(const std::vector<std::string>& query_tokens,
                                      std::size_t limit) {
  // Without tokens the WHERE 1 below would match the whole table.
  if (query_tokens.empty()) return {};
  // The statement's shape depends only on how many tokens there are.
  std::string sql = "SELECT * FROM marketplace_articles WHERE 1";
  // Each token adds a condition, so a title must contain all of them, in whatever order.
  for (std::size_t i = 0; i < query_tokens.size(); ++i) {
    sql += " AND title_normalized LIKE ? ESCAPE '\\'";
  }
  sql += " ORDER BY date_added DESC";
  return en_transaccion(Acceso::lectura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, sql);
    int i = 1;
    for (const std::string& t : query_tokens) st.bind(i++, patron_contiene(t));
    std::vector<Registro> kept;
    std::unordered_set<std::string> titulos;
    // The limit counts kept articles rather than rows read, so it can't be an SQL LIMIT. With
    // limit 2 and normalized titles a, a, b, three rows are read and the first a and b are
    // returned.
    while (kept.size() < limit && st.executeStep()) {
      std::string normalizado = st.getColumn("title_normalized").getString();
      // Rows arrive with the newest date_added first, so the newest article of each normalized
      // title is the one kept.
      if (!titulos.insert(std::move(normalizado)).second) continue;
      kept.push_back(fila_a_registro(st));
    }
    return kept;
  });
}

std::optional<Registro> get_article(std::int64_t article_id) {
  return en_transaccion(Acceso::lectura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT * FROM marketplace_articles WHERE id = ?");
    st.bind(1, article_id);
    return detalle::primera_fila(st);
  });
}

}  // namespace storage
