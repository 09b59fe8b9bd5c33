// Title functions on any bytes: no crash, no exception, and the invariants that
// hold for every input.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "uex_api/titulos.h"

namespace {

// A trap kills the process, so the fuzzer keeps the input; unlike assert, it still works with
// NDEBUG.
void comprobar(bool condicion) {
  if (!condicion) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  using namespace uex_api;
  std::string entrada(reinterpret_cast<const char*>(datos), n);
  // The first newline splits the input: "x\ny\nz" gives a = "x" and b = "y\nz". Without one, a is
  // everything and b is empty.
  size_t corte = entrada.find('\n');
  std::string a = entrada.substr(0, corte);
  std::string b = corte == std::string::npos ? "" : entrada.substr(corte + 1);

  std::string na = normalize_text(a);
  comprobar(normalize_text(na) == na);  // idempotent
  for (char c : na) comprobar((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ');
  comprobar(tokens_match(na, a));
  (void)family_query(a);
  if (auto q = _quality_from_title(a)) comprobar(*q >= 1 && *q <= 1000);
  if (auto s = _scu_quantity_from_title(a)) comprobar(*s > 0);
  (void)_has_backpack(a);
  (void)_strip_version_markers(a);
  (void)_strip_bare_quality_numbers(a);
  for (bool ignorar : {false, true}) {
    auto firma = title_signature(a, ignorar);
    comprobar(firma == title_signature(a, ignorar));
    // A title matches itself exactly when cleaning leaves it some token; one made only of removed
    // text matches nothing, itself included.
    bool con_tokens = !text_tokens(_cleaned_for_signature(a, ignorar)).empty();
    comprobar(fuzzy_title_match(a, a, ignorar) == con_tokens);
    (void)fuzzy_title_match(a, b, ignorar);
  }
  double r = sequence_ratio(a, b);
  comprobar(r >= 0 && r <= 1);
  // Must hold for the empty string too, where a plain division by length would fail.
  comprobar(sequence_ratio(a, a) == 1.0);
  double u = sequence_ratio_utf8(a, b);
  comprobar(u >= 0 && u <= 1);

  nlohmann::json lista = nlohmann::json::array();
  size_t inicio = 0;
  // Takes up to 12 lines as entries, with 0, 4 and 8 as items. The <= lets a trailing newline add
  // an empty name: "a\n" gives "a" and "".
  for (int i = 0; i < 12 && inicio <= entrada.size(); ++i) {
    size_t fin = entrada.find('\n', inicio);
    std::string linea = entrada.substr(inicio, fin == std::string::npos ? fin : fin - inicio);
    lista.push_back({{"kind", i % 4 == 0 ? "item" : "listing"}, {"name", linea}});
    if (fin == std::string::npos) break;
    inicio = fin + 1;
  }
  comprobar(dedupe_fuzzy_listings(lista).size() <= lista.size());
  return 0;
}
