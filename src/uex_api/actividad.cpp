/*
 * Counts the outgoing calls in progress and keeps a registry of long operations, then reports both
 * as JSON. The call count is a lone atomic; everything about operations sits behind one mutex. An
 * operation's data is shared between its scope object and the registry: the scope's constructor
 * lists it, its handle updates it while work goes on, and its destructor moves the name to a
 * bounded list of recent ones. Readers build their JSON under the same mutex, so they see whole
 * updates.
 */
#include "uex_api/actividad.h"

#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>

#include "uex_api/constantes.h"
#include "uex_api/reloj.h"

namespace uex_api {

// Fields are read and written under ops_lock once the operation is listed, because the reporting
// thread reads them while the worker changes them.
struct Operacion::Datos {
  int id = -1;
  std::string nombre;
  std::optional<long> total;
  long hecho = 0;
};

namespace {

std::atomic<int> actividad_en_curso_{0};

struct Reciente {
  std::string nombre;
  double fin;
};

// One lock for the whole registry, held only while it changes or is read.
std::mutex ops_lock;
std::map<int, std::shared_ptr<Operacion::Datos>> ops_activas;  // id order = registration order
std::deque<Reciente> ops_recientes;                            // oldest first
int ops_next_id = 0;

}  // namespace

MarcadorActividad::MarcadorActividad() { actividad_en_curso_.fetch_add(1); }
MarcadorActividad::~MarcadorActividad() { actividad_en_curso_.fetch_sub(1); }

bool actividad_en_curso() { return actividad_en_curso_.load() > 0; }
int llamadas_en_curso() { return actividad_en_curso_.load(); }

int Operacion::id() const {
  std::lock_guard<std::mutex> lock(ops_lock);
  return d_->id;
}
std::string Operacion::nombre() const {
  std::lock_guard<std::mutex> lock(ops_lock);
  return d_->nombre;
}
void Operacion::fijar_nombre(std::string nombre) {
  std::lock_guard<std::mutex> lock(ops_lock);
  d_->nombre = std::move(nombre);
}
void Operacion::avanzar(long n) {
  std::lock_guard<std::mutex> lock(ops_lock);
  d_->hecho += n;
}
void Operacion::fijar_total(std::optional<long> total) {
  std::lock_guard<std::mutex> lock(ops_lock);
  d_->total = total;
}
std::optional<long> Operacion::total() const {
  std::lock_guard<std::mutex> lock(ops_lock);
  return d_->total;
}
long Operacion::hecho() const {
  std::lock_guard<std::mutex> lock(ops_lock);
  return d_->hecho;
}

// Needs no lock: nobody else can see the data until the constructor lists it.
static std::shared_ptr<Operacion::Datos> nuevos_datos(std::string nombre,
                                                      std::optional<long> total) {
  auto d = std::make_shared<Operacion::Datos>();
  d->nombre = std::move(nombre);
  d->total = total;
  return d;
}

AmbitoOperacion::AmbitoOperacion(std::string nombre, std::optional<long> total)
    : op_(nuevos_datos(std::move(nombre), total)) {
  // A failed registration leaves an unlisted operation that still counts steps.
  try {
    std::lock_guard<std::mutex> lock(ops_lock);
    auto& d = op_.d_;
    d->id = ++ops_next_id;
    ops_activas.emplace(d->id, d);
  } catch (...) {
  }
}

// Copies the handle, so the source still points at valid data, but clears its flag so that just
// one of the two destructors files the operation as finished.
AmbitoOperacion::AmbitoOperacion(AmbitoOperacion&& otro) noexcept
    : op_(otro.op_), activo_(otro.activo_) {
  otro.activo_ = false;
}

AmbitoOperacion::~AmbitoOperacion() {
  if (!activo_) return;
  try {
    double fin = ahora();
    std::lock_guard<std::mutex> lock(ops_lock);
    auto& d = op_.d_;
    if (d->id < 0) return;
    // Erasing drops the registry's reference only; op_ still holds the data, so the name can be
    // read on the next line.
    ops_activas.erase(d->id);
    ops_recientes.push_back({d->nombre, fin});
    while (ops_recientes.size() > OPS_RECIENTES_MAX) ops_recientes.pop_front();
  } catch (...) {
  }
}

AmbitoOperacion operacion(std::string nombre, std::optional<long> total) {
  return AmbitoOperacion(std::move(nombre), total);
}

nlohmann::json estado_operaciones() {
  nlohmann::json activas = nlohmann::json::array();
  nlohmann::json recientes = nlohmann::json::array();
  try {
    double t = ahora();
    std::lock_guard<std::mutex> lock(ops_lock);
    for (const auto& [id, d] : ops_activas) {
      nlohmann::json e = {{"nombre", d->nombre}, {"progreso", nullptr}, {"detalle", nullptr}};
      // Without a total, or with a total of zero, both fields stay null, which also avoids
      // dividing by zero. With 3 of 8 steps, 37.5 becomes 38 and the detail is "3/8"; with 1 of 8,
      // 12.5 becomes 12.
      if (d->total && *d->total != 0) {
        // nearbyint rounds halves to the even integer (the default rounding mode).
        e["progreso"] = static_cast<long>(
            std::nearbyint(100.0 * static_cast<double>(d->hecho) / static_cast<double>(*d->total)));
        e["detalle"] = std::to_string(d->hecho) + "/" + std::to_string(*d->total);
      }
      activas.push_back(std::move(e));
    }
    // Walks backwards to list the newest first. The cast drops fractions: 4.9 seconds ago shows as
    // 4.
    for (auto it = ops_recientes.rbegin(); it != ops_recientes.rend(); ++it)
      recientes.push_back({{"nombre", it->nombre}, {"hace", static_cast<long>(t - it->fin)}});
  } catch (...) {
    // Keeps both keys, since actividad_json looks them up.
    return {{"activas", nlohmann::json::array()}, {"recientes", nlohmann::json::array()}};
  }
  return {{"activas", std::move(activas)}, {"recientes", std::move(recientes)}};
}

nlohmann::json actividad_json() {
  nlohmann::json estado = estado_operaciones();
  return {{"analizando", actividad_en_curso()},
          {"operaciones", std::move(estado["activas"])},
          {"recientes", std::move(estado["recientes"])}};
}

void reiniciar_actividad_para_pruebas() {
  actividad_en_curso_.store(0);
  std::lock_guard<std::mutex> lock(ops_lock);
  ops_activas.clear();
  ops_recientes.clear();
  ops_next_id = 0;
}

}  // namespace uex_api
