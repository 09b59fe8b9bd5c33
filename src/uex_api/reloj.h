#pragma once
// The clock of the UEX client (failover window, breaker, cache ages, operation
// ages). Tests replace it with a fake one.
#include <memory>

namespace uex_api {

class Reloj {
 public:
  virtual ~Reloj() = default;
  // Unix time in seconds, with fractions.
  virtual double ahora() const = 0;
};

// The process clock (the system clock unless replaced).
const Reloj& reloj();
double ahora();
// Tests: replace the process clock (nullptr restores the system clock).
void fijar_reloj(std::shared_ptr<Reloj> r);

// A clock that moves only when told to.
class RelojFalso : public Reloj {
 public:
  explicit RelojFalso(double inicio = 1700000000.0);
  double ahora() const override;
  void fijar(double t);
  void avanzar(double segundos);

 private:
  struct Estado;
  std::shared_ptr<Estado> estado_;
};

}  // namespace uex_api
