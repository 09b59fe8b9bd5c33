/*
 * Reads and writes the rows of the ads table, with each statement run inside a transaction opened
 * for reading or for writing. An ad's status moves through separate calls: set_publish_result()
 * makes it published, set_publish_error() marks the failure, and mark_expired_ads() turns
 * published ads past their date into expired ones. get_auto_republish_expired() looks only at the
 * stored status, so the expiry pass has to run before it to have the latest expiries included.
 */
#include "storage/anuncios.h"

#include "storage/db.h"
#include "storage/db_consultas.h"

namespace storage {

using detalle::primera_fila;
using detalle::todas_las_filas;

std::vector<Registro> list_ads() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    // The id settles ties between ads with the same change time, so the order is stable.
    SQLite::Statement st(db, "SELECT * FROM ads ORDER BY date_updated DESC, id DESC");
    return todas_las_filas(st);
  });
}

std::optional<Registro> get_ad(std::int64_t ad_id) {
  return en_transaccion(Acceso::lectura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT * FROM ads WHERE id = ?");
    st.bind(1, ad_id);
    return primera_fila(st);
  });
}

std::optional<Registro> find_ad_by_listing(std::int64_t id_listing) {
  return en_transaccion(Acceso::lectura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT * FROM ads WHERE id_listing = ? ORDER BY id LIMIT 1");
    st.bind(1, id_listing);
    return primera_fila(st);
  });
}

std::vector<Registro> get_published_ads() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    SQLite::Statement st(db,
                         "SELECT * FROM ads WHERE status = 'published' AND id_listing IS NOT NULL"
                         " ORDER BY id");
    return todas_las_filas(st);
  });
}

std::int64_t create_ad(const Registro& data) {
  std::string columnas;
  std::string marcas;
  // Column names and placeholders grow in the same loop, and the binding loop below walks
  // AD_FIELDS again, so the three stay in step when a field is added.
  for (std::string_view c : AD_FIELDS) {
    columnas += std::string(c) + ", ";
    marcas += "?, ";
  }
  // The six columns after the fields take a placeholder, the constants 1, 0 and 0, and two more
  // placeholders. With 23 fields, auto_republish is therefore parameter 24 and the two dates are
  // 25 and 26.
  const std::string sql = "INSERT INTO ads (" + columnas +
                          "auto_republish, foto_marco, foto_logo, foto_sello, date_created, "
                          "date_updated) VALUES (" +
                          marcas + "?, 1, 0, 0, ?, ?)";
  return en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, sql);
    int i = 1;
    for (std::string_view c : AD_FIELDS) vincular(st, i++, campo(data, std::string(c).c_str()));
    st.bind(i++, static_cast<std::int64_t>(es_verdadero(campo(data, "auto_republish")) ? 1 : 0));
    // One reading of the clock serves both dates, so a new ad starts with equal creation and
    // change times.
    const std::int64_t t = ahora();
    st.bind(i++, t);
    st.bind(i++, t);
    st.exec();
    // SQLite keeps the last row id per connection, so it is read right after the insert on the
    // same one.
    return db.getLastInsertRowid();
  });
}

void update_ad(std::int64_t ad_id, const Registro& data) {
  // Column names come only from the AD_FIELDS allow-list; values are bound.
  std::string sets;
  // Holds pointers into `data`, which outlives the transaction below. An entry is added together
  // with its piece of `sets`, so placeholders and values share one order.
  std::vector<const Registro*> valores;
  for (std::string_view c : AD_FIELDS) {
    const std::string nombre(c);
    if (!data.is_object() || !data.contains(nombre)) continue;
    sets += nombre + " = ?, ";
    valores.push_back(&data.at(nombre));
  }
  const bool con_auto = data.is_object() && data.contains("auto_republish");
  if (con_auto) sets += "auto_republish = ?, ";
  // The date closes the list, which uses up the trailing comma and keeps the statement valid even
  // when no known key is present. With title and auto_republish given, the parameters are title 1,
  // auto_republish 2, date 3 and id 4.
  const std::string sql = "UPDATE ads SET " + sets + "date_updated = ? WHERE id = ?";
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, sql);
    int i = 1;
    for (const Registro* v : valores) vincular(st, i++, *v);
    if (con_auto) {
      st.bind(i++, static_cast<std::int64_t>(es_verdadero(data.at("auto_republish")) ? 1 : 0));
    }
    st.bind(i++, ahora());
    st.bind(i++, ad_id);
    st.exec();
  });
}

void set_foto_flags(std::int64_t ad_id, std::optional<bool> foto_logo,
                    std::optional<bool> foto_sello, std::optional<bool> foto_marco) {
  struct Bandera {
    const char* columna;
    std::optional<bool> valor;
  };
  // The same table drives both the SQL text and the binding, so the order of the flags can't
  // differ between them.
  const Bandera banderas[] = {
      {"foto_logo", foto_logo}, {"foto_sello", foto_sello}, {"foto_marco", foto_marco}};
  std::string sets;
  for (const Bandera& b : banderas) {
    if (b.valor) sets += std::string(b.columna) + " = ?, ";
  }
  if (sets.empty()) return;  // no flag given: not even the change time moves
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, "UPDATE ads SET " + sets + "date_updated = ? WHERE id = ?");
    // With foto_logo true and foto_marco false, the values bound are 1, 0, the time and the id;
    // foto_sello keeps what it had.
    int i = 1;
    for (const Bandera& b : banderas) {
      if (b.valor) st.bind(i++, static_cast<std::int64_t>(*b.valor ? 1 : 0));
    }
    st.bind(i++, ahora());
    st.bind(i++, ad_id);
    st.exec();
  });
}

void set_retocada(std::int64_t ad_id, std::optional<std::int64_t> cuando) {
  // Leaves date_updated alone, so a retouch does not move the ad up in list_ads().
  const std::int64_t valor = cuando.value_or(ahora());
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, "UPDATE ads SET retocada_at = ? WHERE id = ?");
    st.bind(1, valor);
    st.bind(2, ad_id);
    st.exec();
  });
}

std::set<std::int64_t> ids_retocadas() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    // Leaves out both ads without a mark (null) and those whose mark was cleared with 0.
    SQLite::Statement st(db,
                         "SELECT id FROM ads WHERE retocada_at IS NOT NULL AND retocada_at > 0");
    std::set<std::int64_t> ids;
    while (st.executeStep()) ids.insert(st.getColumn(0).getInt64());
    return ids;
  });
}

void set_publish_result(std::int64_t ad_id, std::int64_t id_listing,
                        const std::optional<std::string>& listing_url,
                        std::optional<std::int64_t> date_expiration) {
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    // Clears last_error so that an earlier failure does not stay beside the published status.
    SQLite::Statement st(db,
                         "UPDATE ads SET status = 'published', id_listing = ?, listing_url = ?,"
                         " date_expiration = ?, last_error = NULL, date_updated = ? WHERE id = ?");
    st.bind(1, id_listing);
    if (listing_url) {
      st.bind(2, *listing_url);
    } else {
      // Binding an index without a value writes null, so an absent address replaces one from an
      // earlier publication.
      st.bind(2);
    }
    if (date_expiration) {
      st.bind(3, *date_expiration);
    } else {
      st.bind(3);
    }
    st.bind(4, ahora());
    st.bind(5, ad_id);
    st.exec();
  });
}

void record_republish(std::int64_t ad_id, std::int64_t added_views,
                      const std::optional<std::string>& motivo) {
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    // In SQL a null plus a number is null, so COALESCE starts the sum at 0: null with 12 views
    // gives 12, and 5 more later give 17.
    SQLite::Statement st(db,
                         "UPDATE ads SET views_anteriores = COALESCE(views_anteriores, 0) + ?,"
                         " republicado_motivo = ?, date_updated = ? WHERE id = ?");
    st.bind(1, added_views);
    if (motivo) {
      st.bind(2, *motivo);
    } else {
      st.bind(2);
    }
    st.bind(3, ahora());
    st.bind(4, ad_id);
    st.exec();
  });
}

void set_publish_error(std::int64_t ad_id, const std::string& error) {
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    // The listing id stays in the row, but get_published_ads() stops returning the ad because its
    // status is no longer published.
    SQLite::Statement st(
        db, "UPDATE ads SET status = 'error', last_error = ?, date_updated = ? WHERE id = ?");
    st.bind(1, error);
    st.bind(2, ahora());
    st.bind(3, ad_id);
    st.exec();
  });
}

void mark_expired_ads() {
  en_transaccion(Acceso::escritura, [](SQLite::Database& db) {
    // An ad without an expiry date stays published, and so does one whose date equals the current
    // time, because the comparison is strict.
    SQLite::Statement st(db,
                         "UPDATE ads SET status = 'expired' WHERE status = 'published'"
                         " AND date_expiration IS NOT NULL AND date_expiration < ?");
    st.bind(1, ahora());
    st.exec();
  });
}

std::vector<Registro> get_auto_republish_expired() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    SQLite::Statement st(
        db, "SELECT * FROM ads WHERE status = 'expired' AND auto_republish = 1 ORDER BY id");
    return todas_las_filas(st);
  });
}

void delete_ad(std::int64_t ad_id) {
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    // An id that matches no row deletes nothing and raises no error.
    SQLite::Statement st(db, "DELETE FROM ads WHERE id = ?");
    st.bind(1, ad_id);
    st.exec();
  });
}

}  // namespace storage
