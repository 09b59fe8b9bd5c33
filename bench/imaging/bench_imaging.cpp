// Stamping speed: apply_seal with every overlay followed by add_quality, on a
// 1024 x 1024 and a 4000 x 3000 photo, side by side with the same composition done
// by Pillow (pillow_estampar.py under /usr/bin/python3). Each measurement runs in a
// process of its own so its peak memory is its own.
//
//   bench_imaging [calls]            the table (default 8 calls per size)
//   bench_imaging --medir <photo> <calls>   one measurement (used by the table)
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <vips/vips8>

#include "imaging/imaging.h"
#include "plataforma/fuente.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Medida {
  double ms = -1, rss_mb = -1;
};

double pico_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

int medir(const fs::path& foto, int llamadas) {
  fs::path dir = fs::path(foto).parent_path() / ("cpp-" + foto.stem().string());
  fs::create_directories(dir);
  fs::path src = dir / foto.filename();
  fs::copy_file(foto, src, fs::copy_options::overwrite_existing);
  double total = 0, primera = 0;
  for (int i = 0; i <= llamadas; ++i) {
    // Outputs removed so every call really composes (they are otherwise reused).
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("stamped_")) fs::remove(e.path());
    auto t0 = std::chrono::steady_clock::now();
    fs::path s = imaging::apply_seal(src);
    imaging::add_quality(s, 850);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (i == 0)
      primera = ms;  // the first call at a size also scales the artwork
    else
      total += ms;
  }
  std::printf("ms=%.1f rss_mb=%.1f first_ms=%.1f\n", total / llamadas, pico_mb(), primera);
  return 0;
}

std::string ejecutar(const std::vector<std::string>& args) {
  int tubo[2];
  if (pipe(tubo) != 0) return "";
  posix_spawn_file_actions_t acc;
  posix_spawn_file_actions_init(&acc);
  posix_spawn_file_actions_adddup2(&acc, tubo[1], 1);
  posix_spawn_file_actions_addclose(&acc, tubo[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int r = posix_spawn(&pid, argv[0], &acc, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acc);
  close(tubo[1]);
  std::string salida;
  char buf[512];
  ssize_t n;
  while ((n = read(tubo[0], buf, sizeof buf)) > 0) salida.append(buf, static_cast<size_t>(n));
  close(tubo[0]);
  if (r == 0) waitpid(pid, nullptr, 0);
  return salida;
}

Medida leer(const std::string& s, double* primera = nullptr) {
  Medida m;
  const char* p = std::strstr(s.c_str(), "ms=");
  if (p != nullptr) std::sscanf(p, "ms=%lf rss_mb=%lf", &m.ms, &m.rss_mb);
  const char* f = std::strstr(s.c_str(), "first_ms=");
  if (primera != nullptr && f != nullptr) std::sscanf(f, "first_ms=%lf", primera);
  return m;
}

// A photo-like JPEG: smooth colour gradients with fine grain, so the encoder and
// the resampler have real work.
fs::path foto_de_prueba(const fs::path& dir, int w, int h) {
  using vips::VImage;
  fs::path p = dir / ("foto_" + std::to_string(w) + "x" + std::to_string(h) + ".jpg");
  VImage xy = VImage::xyz(w, h);
  VImage x = xy[0] / w, y = xy[1] / h;
  VImage r = x * 180 + 40, g = y * 150 + 60, b = (x + y) * 90 + 30;
  VImage grano = VImage::gaussnoise(w, h, VImage::option()->set("sigma", 14.0));
  VImage img = (VImage::bandjoin({r, g, b}) + grano - 128).cast(VIPS_FORMAT_UCHAR);
  img.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .jpegsave(p.c_str(), VImage::option()->set("Q", 90));
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  if (argc >= 4 && std::strcmp(argv[1], "--medir") == 0) return medir(argv[2], std::atoi(argv[3]));
  int llamadas = argc > 1 ? std::atoi(argv[1]) : 8;
  char plantilla[] = "/tmp/vantorix-bench-imaging-XXXXXX";
  if (mkdtemp(plantilla) == nullptr) return 1;
  fs::path dir = plantilla;
  fs::path yo = fs::read_symlink("/proc/self/exe");
  fs::path script = fs::path(VANTORIX_SOURCE_DIR) / "bench" / "imaging" / "pillow_estampar.py";
  fs::path estatico = fs::path(VANTORIX_SOURCE_DIR) / "static";
  std::string fuente = plataforma::fuente_negrita_predeterminada().string();

  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  std::printf("apply_seal (seal + logo + frame) + add_quality(850), %d calls per size, %d CPUs\n",
              llamadas, CPU_COUNT(&cpus));
  std::printf("%-11s %12s %12s %10s %12s %12s %8s\n", "photo", "C++ ms/call", "Pillow ms", "ratio",
              "C++ peak MB", "Pillow MB", "C++ 1st");
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1024, 1024}, {4000, 3000}}) {
    fs::path foto = foto_de_prueba(dir, w, h);
    double primera = 0;
    Medida c =
        leer(ejecutar({yo.string(), "--medir", foto.string(), std::to_string(llamadas)}), &primera);
    int llamadas_py = std::max(2, llamadas / 2);
    Medida p = leer(ejecutar({"/usr/bin/python3", script.string(), foto.string(),
                              (dir / ("py-" + foto.stem().string())).string(), estatico.string(),
                              fuente, std::to_string(llamadas_py)}));
    std::printf("%4dx%-6d %12.1f %12.1f %9.2fx %12.1f %12.1f %8.1f\n", w, h, c.ms, p.ms,
                c.ms > 0 ? p.ms / c.ms : 0.0, c.rss_mb, p.rss_mb, primera);
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  return 0;
}
