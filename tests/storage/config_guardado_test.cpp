// Saving config.json: atomic replacement, a crash or a failed write leaves the old
// file whole, and concurrent changes through the lost-update guard all survive.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "config_prueba.h"

namespace {

using namespace std::chrono_literals;

// Checks that config.json is replaced whole or not at all, and that changes made at the same time
// don't undo each other. save_config writes a complete configuration, update_config runs a
// function on the current one under a lock, and save_config_cambios applies the difference between
// two copies. Crashes and a full disk are played in forked children, so the kill or the limit hits
// the child while the parent inspects the result. Many tests end by listing the data folder, where
// config.json must be alone.
TEST_F(ConfigPrueba, GuardarNoDejaTemporalesYReemplazaElArchivo) {
  ordered_json cfg = storage::load_config();
  for (int i = 0; i < 20; ++i) {
    cfg["rebaja_dias"] = i;
    storage::save_config(cfg);
    EXPECT_EQ(archivos_en_datos(), std::set<std::string>{"config.json"});
    EXPECT_EQ(storage::load_config().at("rebaja_dias"), i);
  }
}

TEST_F(ConfigPrueba, UnGuardadoInterrumpidoDejaElArchivoViejoOElNuevoEntero) {
  // Large enough that a save takes a while and a kill has a chance of landing in the middle of
  // one.
  const std::size_t largo = 400000;
  ordered_json cfg = storage::load_config();
  cfg["username"] = std::string(largo, 'a');
  storage::save_config(cfg);

  // The fixed seed repeats the same delays on every run, though the point each kill hits still
  // depends on scheduling.
  std::mt19937 azar(12345);
  bool hubo_temporal = false;
  for (int ronda = 0; ronda < 25; ++ronda) {
    const pid_t hijo = fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      try {
        ordered_json c = storage::load_config();
        // Endless on purpose: the child should end by SIGKILL. If a save throws it exits with 1
        // instead, and the WIFSIGNALED check below fails.
        for (int i = 0;; ++i) {
          // Consecutive saves alternate between all "b" and all "a", both of the same length, so a
          // file mixed from two saves would show both letters.
          c["username"] = std::string(largo, i % 2 == 0 ? 'b' : 'a');
          storage::save_config(c);
        }
      } catch (...) {
      }
      _exit(1);
    }
    // The delay runs from 1000 to 20999 microseconds, which spreads the kills over loading,
    // writing and replacing.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + azar() % 20000));
    kill(hijo, SIGKILL);
    int estado = 0;
    waitpid(hijo, &estado, 0);
    ASSERT_TRUE(WIFSIGNALED(estado));

    // Parsed without exceptions, so a truncated file fails the assertion below with its round
    // number.
    const ordered_json archivo = ordered_json::parse(leer_crudo(), nullptr, false);
    ASSERT_TRUE(archivo.is_object()) << "round " << ronda;
    const std::string nombre = archivo.at("username");
    ASSERT_EQ(nombre.size(), largo);
    EXPECT_TRUE(nombre == std::string(largo, 'a') || nombre == std::string(largo, 'b'));
    EXPECT_EQ(storage::load_config().at("username"), nombre);
    // Used just in the final message. Whether a kill leaves a temporary file is a matter of
    // timing, so it is not asserted.
    hubo_temporal = hubo_temporal || archivos_en_datos().size() > 1;
  }
  // The next save sweeps what a killed save left behind.
  storage::update_config([](ordered_json& c) { c["username"] = "Piloto"; });
  EXPECT_EQ(archivos_en_datos(), std::set<std::string>{"config.json"})
      << "a temp file was seen after a kill: " << hubo_temporal;
}

TEST_F(ConfigPrueba, UnaEscrituraQueFallaLanzaElErrorYDejaElArchivoViejo) {
  storage::update_config([](ordered_json& c) { c["username"] = "Piloto"; });
  const std::string antes = leer_crudo();
  // Keeps the old contents under the 16384-byte limit set below, so that the 100000-character name
  // is what exceeds it.
  ASSERT_LT(antes.size(), 16000u);

  // In a child process the file size limit plays a full disk.
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG, an
    // ordinary error that the code has to report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limite{16384, 16384};
    setrlimit(RLIMIT_FSIZE, &limite);
    int codigo = 10;
    try {
      storage::update_config([](ordered_json& c) { c["username"] = std::string(100000, 'x'); });
      codigo = 1;  // reported success
    } catch (const std::system_error& e) {
      // The original error code must survive up to the caller; a system_error with another code
      // counts as a failure.
      codigo = (e.code().value() == EFBIG) ? 0 : 2;
    } catch (...) {
      codigo = 3;
    }
    _exit(codigo);
  }
  int estado = 0;
  waitpid(hijo, &estado, 0);
  ASSERT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 0) << "1: no error raised, 2: another error, 3: not system_error";
  EXPECT_EQ(leer_crudo(), antes);
  // The parent has not saved since the failure, so no later save has swept the folder: the failed
  // one removed its own temporary file.
  EXPECT_EQ(archivos_en_datos(), std::set<std::string>{"config.json"});
}

TEST_F(ConfigPrueba, ActualizacionesConcurrentesNoPierdenNingunCambio) {
  storage::update_config([](ordered_json& c) { c["username"] = "fijo"; });
  // Keys of the defaults and keys of our own, one per thread.
  std::vector<std::string> claves_hilo = {"default_location", "rebaja_dias",     "org_rol",
                                          "msg_away_since",   "org_secciones",   "modo_escucha",
                                          "away_mode",        "default_terminal"};
  // 8 + 16 = 24 threads with 15 rounds each make 360 updates, each of which rewrites the whole
  // file.
  for (int i = 0; i < 16; ++i) claves_hilo.push_back("propia_" + std::to_string(i));
  const int kVueltas = 15;

  std::atomic<bool> fin{false};
  std::atomic<int> lecturas_rotas{0}, lecturas{0};
  std::thread lector([&] {
    while (!fin) {
      // A reader that caught a half-written file would fall back to the defaults.
      if (storage::load_config().at("username") != "fijo") ++lecturas_rotas;
      ++lecturas;
    }
  });
  std::vector<std::thread> hilos;
  for (const auto& clave : claves_hilo) {
    hilos.emplace_back([&, clave] {
      for (int v = 1; v <= kVueltas; ++v) {
        storage::update_config([&](ordered_json& c) { c[clave] = v; });
      }
    });
  }
  for (auto& h : hilos) h.join();
  // Set after the writers have finished, so the reader overlaps them for their whole run.
  fin = true;
  lector.join();

  const ordered_json cfg = storage::load_config();
  // Each thread writes its own key in rising order, so 15 is its last value. A writer that saved
  // an outdated copy over it would leave a lower number or no key.
  for (const auto& clave : claves_hilo) EXPECT_EQ(cfg.at(clave), kVueltas) << clave;
  EXPECT_EQ(cfg.at("username"), "fijo");
  EXPECT_EQ(lecturas_rotas, 0) << "of " << lecturas << " reads";
  EXPECT_EQ(archivos_en_datos(), std::set<std::string>{"config.json"});
}

TEST_F(ConfigPrueba, CargarTrabajarYGuardarCambiosDesdeMuchosHilosNoPierdeNada) {
  // The pattern of callers that make a network call between load and save.
  const int kHilos = 16;
  std::vector<std::thread> hilos;
  for (int i = 0; i < kHilos; ++i) {
    hilos.emplace_back([i] {
      for (int v = 1; v <= 3; ++v) {
        // The untouched copy is the baseline: save_config_cambios compares modificado with it to
        // find what this thread changed.
        const ordered_json original = storage::load_config();
        ordered_json modificado = original;
        // Staggers the threads by 1 to 5 ms: thread 0 sleeps 2, 3 and 4 ms, thread 1 sleeps 4, 5
        // and 1. Other saves thus land between the load and the save.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + (i * 7 + v) % 5));
        modificado["hilo_" + std::to_string(i)] = v;
        // A plain save_config(modificado) would put back the old values of the other 15 threads'
        // keys.
        storage::save_config_cambios(original, modificado);
      }
    });
  }
  for (auto& h : hilos) h.join();
  const ordered_json cfg = storage::load_config();
  for (int i = 0; i < kHilos; ++i) EXPECT_EQ(cfg.at("hilo_" + std::to_string(i)), 3) << i;
}

TEST_F(ConfigPrueba, GuardarCambiosAplicaSoloLoQueElLlamadorCambio) {
  storage::update_config([](ordered_json& c) {
    c["modo_escucha"] = true;
    c["default_location"] = "Area18";
    c["org_permisos_mapa"] = {{"naves", {"piloto"}}};
  });
  const ordered_json original = storage::load_config();

  // Another thread saves while this caller is busy.
  storage::update_config([](ordered_json& c) {
    c["username"] = "otro_hilo";
    c["org_permisos_mapa"]["fps"] = {"soldado"};
  });

  // original predates the other thread's save, so modificado lacks username "otro_hilo" and the
  // "fps" entry. Neither differs between the two copies, so both must survive in the file.
  ordered_json modificado = original;
  modificado["rebaja_pct"] = 9;
  modificado.erase("modo_escucha");
  modificado.erase("default_location");  // a default key: back to its default
  modificado["nueva"] = "sí";
  storage::save_config_cambios(original, modificado);

  const ordered_json cfg = storage::load_config();
  EXPECT_EQ(cfg.at("username"), "otro_hilo");
  EXPECT_EQ(cfg.at("org_permisos_mapa"),
            ordered_json::parse(R"({"naves": ["piloto"], "fps": ["soldado"]})"));
  EXPECT_EQ(cfg.at("rebaja_pct"), 9);
  // An erased key is a change like any other and disappears from the file. This one has no
  // default, so the load doesn't bring it back.
  EXPECT_FALSE(cfg.contains("modo_escucha"));
  EXPECT_EQ(cfg.at("default_location"), "New Babbage");
  EXPECT_EQ(cfg.at("nueva"), "sí");
}

TEST_F(ConfigPrueba, UpdateQueLanzaONoCambiaNadaNoEscribe) {
  storage::update_config([](ordered_json&) {});
  // Two equal copies give an empty difference, which must not even create the file.
  storage::save_config_cambios(storage::load_config(), storage::load_config());
  EXPECT_TRUE(archivos_en_datos().empty()) << "nothing changed, nothing written";

  storage::update_config([](ordered_json& c) { c["username"] = "Piloto"; });
  const std::string antes = leer_crudo();
  // The function changes a working copy before it throws. The exception reaches the caller and the
  // copy is dropped, so "a medias" never gets to the file.
  EXPECT_THROW(storage::update_config([](ordered_json& c) {
                 c["username"] = "a medias";
                 throw std::runtime_error("fallo a mitad");
               }),
               std::runtime_error);
  EXPECT_EQ(leer_crudo(), antes);
  // The lock was released.
  storage::update_config([](ordered_json& c) { c["rebaja_dias"] = 2; });
  EXPECT_EQ(storage::load_config().at("rebaja_dias"), 2);
}

}  // namespace
