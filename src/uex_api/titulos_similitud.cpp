// Ratcliff/Obershelp similarity ("gestalt pattern matching"), the variant every
// common implementation uses: the longest block is searched only over elements
// that are not popular in the second text (more than len/100 + 1 occurrences when
// it has 200 elements or more), then grown over equal neighbours of any kind; the
// procedure repeats on the parts left and right of each block.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "uex_api/titulos.h"
#include "uex_api/titulos_patrones.h"

namespace uex_api {

namespace {

// Texts are first mapped to dense symbols 0..alfabeto-1.
class Comparador {
 public:
  Comparador(std::span<const uint32_t> a, std::span<const uint32_t> b, uint32_t alfabeto)
      : a_(a), b_(b) {
    // Positions of each symbol in b, ascending (compressed rows).
    std::vector<uint32_t> cuenta(alfabeto + 1, 0);
    for (uint32_t s : b_) ++cuenta[s + 1];
    const size_t n = b_.size();
    if (n >= 200) {
      const uint32_t limite = static_cast<uint32_t>(n / 100 + 1);
      for (uint32_t s = 0; s < alfabeto; ++s)
        if (cuenta[s + 1] > limite) cuenta[s + 1] = 0;  // popular: starts no block
    }
    inicio_.assign(alfabeto + 1, 0);
    for (uint32_t s = 0; s < alfabeto; ++s) inicio_[s + 1] = inicio_[s] + cuenta[s + 1];
    posiciones_.resize(inicio_[alfabeto]);
    std::vector<uint32_t> lleno(inicio_.begin(), inicio_.end() - 1);
    for (size_t j = 0; j < n; ++j) {
      uint32_t s = b_[j];
      if (inicio_[s + 1] - inicio_[s] == 0) continue;
      posiciones_[lleno[s]++] = static_cast<uint32_t>(j);
    }
    largo_[0].assign(n, 0);
    largo_[1].assign(n, 0);
    marca_[0].assign(n, 0);
    marca_[1].assign(n, 0);
  }

  size_t caracteres_coincidentes() {
    struct Tramo {
      size_t alo, ahi, blo, bhi;
    };
    size_t total = 0;
    std::vector<Tramo> pendientes{{0, a_.size(), 0, b_.size()}};
    while (!pendientes.empty()) {
      Tramo t = pendientes.back();
      pendientes.pop_back();
      size_t i, j, k;
      bloque_mas_largo(t.alo, t.ahi, t.blo, t.bhi, i, j, k);
      if (k == 0) continue;
      total += k;
      if (t.alo < i && t.blo < j) pendientes.push_back({t.alo, i, t.blo, j});
      if (i + k < t.ahi && j + k < t.bhi) pendientes.push_back({i + k, t.ahi, j + k, t.bhi});
    }
    return total;
  }

 private:
  void bloque_mas_largo(size_t alo, size_t ahi, size_t blo, size_t bhi, size_t& besti,
                        size_t& bestj, size_t& bestsize) {
    besti = alo;
    bestj = blo;
    bestsize = 0;
    // largo_[p][j]: length of the block ending at a[i] and b[j], valid while
    // marca_[p][j] holds the step that wrote it (p alternates with i).
    ronda_ += 2;
    for (size_t i = alo; i < ahi; ++i) {
      const uint64_t paso = ronda_ + (i - alo);
      const int p = static_cast<int>(paso & 1);
      const int q = 1 - p;
      const uint32_t s = a_[i];
      for (uint32_t x = inicio_[s]; x < inicio_[s + 1]; ++x) {
        const size_t j = posiciones_[x];
        if (j < blo) continue;
        if (j >= bhi) break;
        size_t k = 1;
        if (j > 0 && marca_[q][j - 1] == paso - 1) k = largo_[q][j - 1] + 1;
        largo_[p][j] = k;
        marca_[p][j] = paso;
        if (k > bestsize) {
          besti = i - k + 1;
          bestj = j - k + 1;
          bestsize = k;
        }
      }
    }
    ronda_ += ahi - alo;
    while (besti > alo && bestj > blo && a_[besti - 1] == b_[bestj - 1]) {
      --besti;
      --bestj;
      ++bestsize;
    }
    while (besti + bestsize < ahi && bestj + bestsize < bhi &&
           a_[besti + bestsize] == b_[bestj + bestsize])
      ++bestsize;
  }

  std::span<const uint32_t> a_, b_;
  std::vector<uint32_t> inicio_;
  std::vector<uint32_t> posiciones_;
  std::vector<size_t> largo_[2];
  std::vector<uint64_t> marca_[2];
  uint64_t ronda_ = 0;
};

double razon(std::span<const uint32_t> a, std::span<const uint32_t> b, uint32_t alfabeto) {
  const size_t t = a.size() + b.size();
  if (t == 0) return 1.0;
  Comparador c(a, b, alfabeto);
  return 2.0 * static_cast<double>(c.caracteres_coincidentes()) / static_cast<double>(t);
}

std::vector<char32_t> puntos_de_codigo(std::string_view utf8) {
  std::string valido = titulos_detalle::texto_valido(utf8);
  std::vector<char32_t> r;
  r.reserve(valido.size());
  for (size_t i = 0; i < valido.size();) {
    unsigned char c = static_cast<unsigned char>(valido[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(valido[i + k]) & 0x3F);
    r.push_back(cp);
    i += n;
  }
  return r;
}

}  // namespace

double sequence_ratio(std::string_view a, std::string_view b) {
  std::vector<uint32_t> sa(a.size()), sb(b.size());
  for (size_t i = 0; i < a.size(); ++i) sa[i] = static_cast<unsigned char>(a[i]);
  for (size_t i = 0; i < b.size(); ++i) sb[i] = static_cast<unsigned char>(b[i]);
  return razon(sa, sb, 256);
}

double sequence_ratio_utf8(std::string_view a, std::string_view b) {
  std::vector<char32_t> pa = puntos_de_codigo(a), pb = puntos_de_codigo(b);
  // Dense symbols: the rank of each code point among those in either text.
  std::vector<char32_t> alfabeto(pa);
  alfabeto.insert(alfabeto.end(), pb.begin(), pb.end());
  std::sort(alfabeto.begin(), alfabeto.end());
  alfabeto.erase(std::unique(alfabeto.begin(), alfabeto.end()), alfabeto.end());
  auto simbolo = [&](char32_t c) {
    return static_cast<uint32_t>(std::lower_bound(alfabeto.begin(), alfabeto.end(), c) -
                                 alfabeto.begin());
  };
  std::vector<uint32_t> sa, sb;
  sa.reserve(pa.size());
  sb.reserve(pb.size());
  for (char32_t c : pa) sa.push_back(simbolo(c));
  for (char32_t c : pb) sb.push_back(simbolo(c));
  return razon(sa, sb, static_cast<uint32_t>(alfabeto.size()));
}

}  // namespace uex_api
