#pragma once
// What the window's activity panel shows: how many UEX calls are in progress,
// and the named long operations with their progress (polled via /api/actividad).
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace uex_api {

// Scope marker around one outgoing UEX call (an API call with all its failover
// attempts, a website page fetch, a photo page fetch): counts it while alive.
class MarcadorActividad {
 public:
  MarcadorActividad();
  ~MarcadorActividad();
  MarcadorActividad(const MarcadorActividad&) = delete;
  MarcadorActividad& operator=(const MarcadorActividad&) = delete;
};

// True while at least one UEX call is in progress.
bool actividad_en_curso();
// The count itself (for tests and diagnostics).
int llamadas_en_curso();

// Progress of one registered long operation. Every member is safe to call from
// any thread and never throws.
class Operacion {
 public:
  int id() const;  // 1 upwards; -1 when it could not be registered
  std::string nombre() const;
  // Renames it while it runs (a phase: "Archivando mensajes: ...").
  void fijar_nombre(std::string nombre);
  void avanzar(long n = 1);
  // The number of steps may change while the operation runs (phases).
  void fijar_total(std::optional<long> total);
  std::optional<long> total() const;
  long hecho() const;

  struct Datos;
  explicit Operacion(std::shared_ptr<Datos> d) : d_(std::move(d)) {}

 private:
  friend class AmbitoOperacion;
  std::shared_ptr<Datos> d_;
};

// Scope of a long operation: registered on construction, moved to the recent
// list when it ends (normally or by an exception).
class AmbitoOperacion {
 public:
  AmbitoOperacion(std::string nombre, std::optional<long> total);
  ~AmbitoOperacion();
  AmbitoOperacion(const AmbitoOperacion&) = delete;
  AmbitoOperacion& operator=(const AmbitoOperacion&) = delete;
  AmbitoOperacion(AmbitoOperacion&& otro) noexcept;
  AmbitoOperacion& operator=(AmbitoOperacion&&) = delete;

  Operacion& operator*() { return op_; }
  Operacion* operator->() { return &op_; }
  void avanzar(long n = 1) { op_.avanzar(n); }

 private:
  Operacion op_;
  bool activo_ = true;
};

// Usage:  auto op = uex_api::operacion("Sincronizando anuncios con UEX", n);
//         ... op.avanzar(); ...
[[nodiscard]] AmbitoOperacion operacion(std::string nombre,
                                        std::optional<long> total = std::nullopt);

// {"activas": [{nombre, progreso, detalle}...], "recientes": [{nombre, hace}...]}
nlohmann::json estado_operaciones();

// Body of GET /api/actividad: {"analizando", "operaciones", "recientes"}. The
// route must answer it with "Cache-Control: no-store".
nlohmann::json actividad_json();

// Tests only: empty registry and zero counters.
void reiniciar_actividad_para_pruebas();

}  // namespace uex_api
