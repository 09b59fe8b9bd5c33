#pragma once
// The three translation services (Google's public endpoint, DeepL, MyMemory) on
// their own hosts, translating with a small fixed dictionary so tests can expect
// exact words. Faults (refusal, stalls, scripted answers) come from the core.
#include <atomic>
#include <string>
#include <string_view>

#include "sustituto.h"

namespace sustituto {

class Traductores : public Peer {
 public:
  explicit Traductores(Servicio&) {}
  std::string nombre() const override { return "traductores"; }
  std::vector<hosts::Servicio> anfitriones() const override;
  void montar(hosts::Servicio h, httplib::Server& srv) override;
  void reiniciar() override;

  // Every translation waits this long before answering (a slow service).
  void fijar_retraso_ms(int ms) { retraso_ms_ = ms; }
  // The most translation requests that were in progress at once since the reset.
  int maximo_simultaneo() const { return maximo_.load(); }

  // The dictionary: `destino` is es or en; words it does not know stay as they are.
  static std::string traducir(std::string_view texto, std::string_view destino);
  // en, es or fr, from the words of the text (en when it cannot tell).
  static std::string detectar(std::string_view texto);

 private:
  class EnCurso;
  std::atomic<int> retraso_ms_{0};
  std::atomic<int> en_curso_{0};
  std::atomic<int> maximo_{0};
};

}  // namespace sustituto
