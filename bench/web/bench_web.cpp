// Start-up, idle memory and load figures of the real program:
//   - time from starting `vantorix` to the first answered /api/ping
//   - resident memory after a second of idling
//   - wrk at 64 connections on /api/ping, a static file and the landing page:
//     requests/s, p50 and p99 latency
// Targets on the development machine: ping p99 < 1 ms, idle RSS < 30 MB,
// first ping < 150 ms.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this variable; lanzar copies the environment from it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using reloj = std::chrono::steady_clock;

// Starts a program found through PATH with this process's environment plus extra_env, and returns
// its pid or -1. It does not wait: the caller must reap the child. A salida of 0 or more becomes
// the child's standard output; standard error stays shared.
pid_t lanzar(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
             int salida = -1) {
  std::vector<std::string> entorno;
  for (char** e = environ; *e != nullptr; ++e) entorno.emplace_back(*e);
  entorno.insert(entorno.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp, argv;
  // Pointers are taken only after the vector is complete, because a later insertion could move the
  // strings and leave them dangling.
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  for (auto& x : a) argv.push_back(x.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acc;
  posix_spawn_file_actions_init(&acc);
  if (salida >= 0) posix_spawn_file_actions_adddup2(&acc, salida, 1);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &acc, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&acc);
  return pid;
}

// One full connection per call, so a server that is not listening yet simply gives false and the
// caller can try again.
bool ping(int puerto) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in d{};
  d.sin_family = AF_INET;
  d.sin_port = htons(static_cast<uint16_t>(puerto));
  d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0) {
    const std::string req = "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                            "\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the other side into a failed send; otherwise
    // SIGPIPE could end the benchmark.
    if (send(s, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[512];
      const ssize_t n = recv(s, buf, sizeof buf, 0);
      // The length test comes first, so an error or a short answer never reaches the comparison of
      // the 12 status characters.
      ok = n > 12 && std::string(buf, 12) == "HTTP/1.1 200";
    }
  }
  close(s);
  return ok;
}

// A file that cannot be opened gives an empty string, which the start-up loop relies on while
// servidor.json does not exist.
std::string leer(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The kernel gives this figure in kB: a line with 20480 after the label returns 20480, printed by
// main as 20.0 MB. The 6 skips the label and atol skips the blanks. Returns -1 if the line is not
// found.
long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string linea;
  while (std::getline(in, linea)) {
    if (linea.rfind("VmRSS:", 0) == 0) return std::atol(linea.c_str() + 6);
  }
  return -1;
}

std::string wrk(const std::string& url) {
  char plantilla[] = "/tmp/vantorix-wrk-XXXXXX";
  const int fd = mkstemp(plantilla);
  const pid_t pid = lanzar({"wrk", "-t4", "-c64", "-d5s", "--latency", url}, {}, fd);
  // The file is read only after wrk has ended, so its report is complete. If wrk could not be
  // started the text is empty and each figure prints as "?".
  if (pid > 0) waitpid(pid, nullptr, 0);
  close(fd);
  const std::string out = leer(plantilla);
  unlink(plantilla);
  return out;
}

// The pattern needs one capture group, since group 1 is what comes back.
std::string campo(const std::string& texto, const std::string& patron) {
  std::smatch m;
  if (std::regex_search(texto, m, std::regex(patron))) return m[1];
  return "?";
}

}  // namespace

int main() {
  const fs::path exe = fs::path(VANTORIX_BINARY_DIR) / "vantorix";
  const fs::path datos = fs::temp_directory_path() / ("vantorix-bench-" + std::to_string(getpid()));
  fs::remove_all(datos);
  fs::create_directories(datos / "claves");
  const std::vector<std::string> entorno = {
      "QUORBEL_DATA_DIR=" + datos.string(), "QUORBEL_KEY_DIR=" + (datos / "claves").string(),
      "QUORBEL_NO_BROWSER=1", "QUORBEL_WATCHDOG_MS=3600000,1000,1000"};

  // First run: creates config.json and the session key, as a first start does.
  // The second is the usual start, which the figure reports.
  double ms_primera = 0, ms = 0;
  pid_t pid = -1;
  int puerto = 0;
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    // A file left by the first round would hand the second one the port of a process already
    // killed.
    fs::remove(datos / "servidor.json");
    const auto inicio = reloj::now();
    pid = lanzar({exe.string()}, entorno);
    if (pid <= 0) {
      std::cerr << "no se pudo lanzar " << exe << "\n";
      return 1;
    }
    puerto = 0;
    // Waits in two stages: first for the port to appear in servidor.json, then for a ping to
    // succeed on it. The wait ends after 10 seconds in either case.
    while (reloj::now() - inicio < std::chrono::seconds(10)) {
      if (puerto == 0) {
        // With exceptions off, a missing or half-written file parses to a discarded value, which
        // is not an object, so the loop just tries again.
        const auto j = nlohmann::json::parse(leer(datos / "servidor.json"), nullptr, false);
        if (j.is_object() && j.contains("puerto")) puerto = j["puerto"].get<int>();
      }
      if (puerto != 0 && ping(puerto)) break;
      // This pause keeps the polling from hogging a CPU and bounds how finely the start-up time is
      // resolved.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double t = std::chrono::duration<double, std::milli>(reloj::now() - inicio).count();
    (vuelta == 0 ? ms_primera : ms) = t;
    // Only the first process is stopped here, and reaped before the next launch; the second stays
    // up for the memory and load figures.
    if (vuelta == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  std::printf(
      "arranque hasta el primer ping: %.1f ms (primer arranque de la instalación: %.1f ms)\n", ms,
      ms_primera);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("memoria residente en reposo: %.1f MB\n", rss_kb(pid) / 1024.0);

  const std::string base = "http://127.0.0.1:" + std::to_string(puerto);
  for (const std::string ruta : {"/api/ping", "/static/estilo.css", "/"}) {
    const std::string out = wrk(base + ruta);
    // The percentile patterns start at a line break followed by blanks, so they match the rows of
    // the latency table and not a percentage elsewhere in the report.
    std::printf("wrk 64 conexiones %-20s %10s pet/s   p50 %8s   p99 %8s\n", ruta.c_str(),
                campo(out, R"(Requests/sec:\s+([0-9.]+))").c_str(),
                campo(out, R"(\n\s+50%\s+([0-9.]+\w+))").c_str(),
                campo(out, R"(\n\s+99%\s+([0-9.]+\w+))").c_str());
  }
  // Must be read before the kill, as the status file goes away with the process.
  std::printf("memoria residente tras la carga: %.1f MB\n", rss_kb(pid) / 1024.0);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  fs::remove_all(datos);
  return 0;
}
