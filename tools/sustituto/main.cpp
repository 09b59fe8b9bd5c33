// vantorix-sustituto: every outside service on loopback, for the demo and for
// trying flows offline.
//   --demo               load the demo catalogue, listings and conversations
//   --puerto-base N      host i listens on N + i (default: free ports)
//   --entorno FICHERO    write the QUORBEL_URL_* assignments there once listening
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "sustituto.h"

namespace {
volatile std::sig_atomic_t fin = 0;
void al_recibir(int) { fin = 1; }
}  // namespace

int main(int argc, char** argv) {
  bool demo = false;
  int puerto_base = 0;
  std::string entorno;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--demo") {
      demo = true;
    } else if (a == "--puerto-base" && i + 1 < argc) {
      puerto_base = std::atoi(argv[++i]);
    } else if (a == "--entorno" && i + 1 < argc) {
      entorno = argv[++i];
    } else {
      std::cerr << "uso: vantorix-sustituto [--demo] [--puerto-base N] [--entorno FICHERO]\n";
      return 2;
    }
  }
  std::signal(SIGINT, al_recibir);
  std::signal(SIGTERM, al_recibir);

  sustituto::Servicio servicio;
  if (demo) servicio.sembrar_demo();
  servicio.iniciar(puerto_base);
  std::string texto = servicio.entorno_como_texto();
  if (!entorno.empty()) {
    std::string tmp = entorno + ".tmp";
    std::ofstream(tmp) << texto;
    std::rename(tmp.c_str(), entorno.c_str());
  }
  std::cout << texto << std::flush;
  while (!fin) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  servicio.parar();
  return 0;
}
