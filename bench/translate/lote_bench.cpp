// A batch of 40 untranslated messages against a translation service that takes
// 100 ms per answer: eight at a time it should take about 5 x 100 ms, where one
// after another would take 40 x 100 ms.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "peers/traductores.h"
#include "rutas/rutas.h"
#include "sustituto.h"
#include "translate/http.h"
#include "translate/traductor.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  int retraso_ms = argc > 1 ? std::atoi(argv[1]) : 100;
  int rondas = 7;

  std::string plantilla = (fs::temp_directory_path() / "vantorix-translate-bench-XXXXXX").string();
  if (mkdtemp(plantilla.data()) == nullptr) return 1;
  setenv("QUORBEL_DATA_DIR", plantilla.c_str(), 1);
  rutas::reubicar_para_pruebas();

  sustituto::Servicio s;
  s.iniciar();
  s.exportar_entorno();
  auto* peer = s.peer<sustituto::Traductores>();
  peer->fijar_retraso_ms(retraso_ms);

  std::printf("translate_bench: 40 textos sin caché, servicio de %d ms por respuesta\n",
              retraso_ms);
  std::vector<double> tiempos;
  for (int r = 0; r < rondas; ++r) {
    // A fresh cache file each round, so every text goes to the service.
    fs::path archivo = fs::path(plantilla) / ("ronda-" + std::to_string(r) + ".json");
    translate::Opciones o;
    o.archivo_cache = archivo;
    translate::Traductor t(o);
    std::vector<std::string> textos;
    for (int i = 0; i < 40; ++i) textos.push_back("hello message " + std::to_string(r * 100 + i));

    auto inicio = std::chrono::steady_clock::now();
    auto res = t.bilingual_lote(textos);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio)
                    .count();
    size_t traducidos = 0;
    for (const auto& b : res) traducidos += b.has_value();
    std::printf("  ronda %d: %.1f ms, %zu/40 traducidos, %zu escrituras de caché, %d a la vez\n", r,
                ms, traducidos, t.escrituras_de_cache(), peer->maximo_simultaneo());
    tiempos.push_back(ms);
  }
  std::sort(tiempos.begin(), tiempos.end());
  std::printf("lote de 40: mediana %.1f ms, mejor %.1f ms (ideal 5 x %d = %d ms; en serie %d ms)\n",
              tiempos[tiempos.size() / 2], tiempos.front(), retraso_ms, 5 * retraso_ms,
              40 * retraso_ms);
  translate::cerrar_conexiones();
  s.parar();
  std::error_code ec;
  fs::remove_all(plantilla, ec);
  return 0;
}
