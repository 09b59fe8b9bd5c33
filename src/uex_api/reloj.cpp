#include "uex_api/reloj.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace uex_api {

namespace {

class RelojSistema : public Reloj {
 public:
  double ahora() const override {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
  }
};

RelojSistema& reloj_sistema() {
  static RelojSistema r;
  return r;
}

// Read on every API call, so a plain atomic pointer; the clocks set by tests
// are kept alive here until the process ends (there are only a handful).
std::atomic<const Reloj*> reloj_actual{nullptr};
std::mutex mu_conservados;
std::vector<std::shared_ptr<Reloj>>& conservados() {
  static std::vector<std::shared_ptr<Reloj>> v;
  return v;
}

}  // namespace

const Reloj& reloj() {
  const Reloj* r = reloj_actual.load(std::memory_order_acquire);
  return r != nullptr ? *r : reloj_sistema();
}

double ahora() { return reloj().ahora(); }

void fijar_reloj(std::shared_ptr<Reloj> r) {
  if (!r) {
    reloj_actual.store(nullptr, std::memory_order_release);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_conservados);
    conservados().push_back(r);
  }
  reloj_actual.store(r.get(), std::memory_order_release);
}

struct RelojFalso::Estado {
  std::atomic<double> t;
};

RelojFalso::RelojFalso(double inicio) : estado_(std::make_shared<Estado>()) {
  estado_->t.store(inicio);
}
double RelojFalso::ahora() const { return estado_->t.load(); }
void RelojFalso::fijar(double t) { estado_->t.store(t); }
void RelojFalso::avanzar(double segundos) {
  double viejo = estado_->t.load();
  while (!estado_->t.compare_exchange_weak(viejo, viejo + segundos)) {
  }
}

}  // namespace uex_api
