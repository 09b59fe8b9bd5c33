/*
 * Answers the wiki's page-image query and draws the pictures that its answers point to. The API
 * route looks titles up in paginas_ and names a thumbnail file; the image route turns stored
 * titles into file names the same way to find the colour, then has a PNG built in memory. Both
 * routes and the setters share paginas_ under mu_, so a change shows on the next request.
 */
#include "peers/wiki.h"

#include <cstdint>
#include <sstream>

namespace sustituto {

namespace {

// The CRC-32 that PNG chunks carry, taken a byte at a time through a table filled on the first
// call.
uint32_t crc32(const std::string& datos) {
  static uint32_t tabla[256] = {};
  static bool lista = false;
  if (!lista) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      tabla[n] = c;
    }
    lista = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : datos) c = tabla[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Appends the highest byte first, as PNG and the zlib checksum require: 320 becomes 00 00 01 40.
void be32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes one PNG chunk. The length counts the data alone, while the CRC covers the type and the
// data, so even the empty IEND chunk has a checksum to compute.
void bloque(std::string& png, const char* tipo, const std::string& datos) {
  be32(png, static_cast<uint32_t>(datos.size()));
  std::string cuerpo = std::string(tipo) + datos;
  png += cuerpo;
  be32(png, crc32(cuerpo));
}

// The titles the demo wiki knows, as the wiki spells its pages.
const char* const MINERALES_DEMO[] = {
    "Aluminum", "Copper",  "Corundum",  "Hephaestanite", "Ice",        "Iron",     "Quartz",
    "Silicon",  "Tin",     "Agricium",  "Aslarite",      "Laranite",   "Titanium", "Torite",
    "Tungsten", "Beryl",   "Bexalite",  "Borase",        "Gold",       "Taranite", "Lindinium",
    "Ouratite", "Riccite", "Savrilium", "Stileron",      "Quantainium"};

// Both routes use this mapping, so a thumbnail's address leads back to its page; changing it in
// one place only would break the images.
std::string archivo_de(const std::string& titulo) {
  std::string r;
  for (char c : titulo) r.push_back(c == ' ' ? '_' : c);
  return r + ".png";
}

}  // namespace

// Brightness runs from 35% at the top left to almost 100% at the bottom right, so a component of
// 100 starts at 35. Components should stay within 0 to 255 to fit their byte.
std::string png_degradado(int w, int h, std::array<int, 3> color) {
  std::string crudo;
  for (int y = 0; y < h; ++y) {
    crudo.push_back('\0');  // filter: none
    for (int x = 0; x < w; ++x) {
      double t = 0.35 + 0.65 * (x + y) / static_cast<double>(w + h);
      for (int c : color) crudo.push_back(static_cast<char>(static_cast<int>(c * t)));
    }
  }
  // zlib stream of stored (uncompressed) deflate blocks.
  std::string z = "\x78\x01";
  // A stored block has a 16-bit length, hence the 65535 limit. A 320 x 240 picture has 240 rows of
  // 961 bytes, 230640 in all, and takes four blocks.
  for (size_t i = 0; i < crudo.size() || i == 0; i += 65535) {
    size_t n = std::min<size_t>(65535, crudo.size() - i);
    bool ultimo = i + n >= crudo.size();
    z.push_back(ultimo ? '\x01' : '\x00');
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    // The format wants the length repeated with its bits inverted; a decoder rejects the block if
    // the two disagree.
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z += crudo.substr(i, n);
    if (ultimo) break;
  }
  // Adler-32 of the uncompressed bytes, which closes the zlib stream.
  uint32_t a = 1, b = 0;
  for (unsigned char c : crudo) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  be32(z, (b << 16) | a);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  be32(ihdr, static_cast<uint32_t>(w));
  be32(ihdr, static_cast<uint32_t>(h));
  // The explicit length of 5 keeps the zero bytes, which would otherwise end the string after two.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  bloque(png, "IHDR", ihdr);
  bloque(png, "IDAT", z);
  bloque(png, "IEND", "");
  return png;
}

void WikiPeer::montar(hosts::Servicio, httplib::Server& srv) {
  srv.Get("/api.php", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("action") != "query" || req.get_param_value("prop") != "pageimages" ||
        req.get_param_value("format") != "json") {
      res.status = 400;
      res.set_content(R"({"error":{"code":"badparams"}})", "application/json");
      return;
    }
    std::string raiz = servicio_.raiz(hosts::Servicio::Wiki);
    json paginas = json::object();
    std::istringstream titulos(req.get_param_value("titles"));
    std::string titulo;
    // Unknown titles get the keys -1, -2 and so on, while found pages count up from 1000, so the
    // two never collide.
    int falta = -1, id = 1000;
    std::lock_guard<std::mutex> l(mu_);
    while (std::getline(titulos, titulo, '|')) {
      // The title must match exactly, and find is used so that asking for an unknown page does not
      // create it.
      auto it = paginas_.find(titulo);
      if (it == paginas_.end()) {
        paginas[std::to_string(falta--)] = {{"ns", 0}, {"title", titulo}, {"missing", ""}};
        continue;
      }
      json p = {{"pageid", id}, {"ns", 0}, {"title", titulo}};
      const Pagina& pg = it->second;
      // A broken picture is still named here, since rota is checked only by the image route.
      if (pg.tipo != Pagina::Tipo::SinImagen) {
        std::string archivo =
            pg.tipo == Pagina::Tipo::Placeholder ? "Placeholder_rock.png" : archivo_de(titulo);
        p["thumbnail"] = {
            {"source", raiz + "/images/thumb/" + archivo}, {"width", 320}, {"height", 240}};
        p["pageimage"] = archivo;
      }
      paginas[std::to_string(id++)] = p;
    }
    json r = {{"batchcomplete", ""}, {"query", {{"pages", paginas}}}};
    res.set_content(r.dump(), "application/json");
  });
  srv.Get(R"(/images/thumb/([A-Za-z0-9_]+)\.png)",
          [this](const httplib::Request& req, httplib::Response& res) {
            std::string archivo = std::string(req.matches[1]) + ".png";
            std::array<int, 3> color{110, 110, 115};
            bool hay = archivo == "Placeholder_rock.png";
            std::lock_guard<std::mutex> l(mu_);
            // Compares file names rather than titles, because an underscore in the address may
            // have been a space.
            for (const auto& [titulo, pg] : paginas_) {
              if (archivo_de(titulo) == archivo && pg.tipo == Pagina::Tipo::Propia && !pg.rota) {
                color = pg.color;
                hay = true;
              }
            }
            if (!hay) {
              res.status = 404;
              res.set_content("Not Found", "text/plain");
              return;
            }
            res.set_content(png_degradado(320, 240, color), "image/png");
          });
}

void WikiPeer::sembrar_demo() {
  int i = 0;
  for (const char* t : MINERALES_DEMO) {
    // The remainders spread the colours while keeping each component at 249 or less. poner_pagina
    // takes the lock on each call, so it must not be held here.
    poner_pagina(t, {60 + (i * 53) % 190, 70 + (i * 97) % 170, 80 + (i * 31) % 160});
    ++i;
  }
}

void WikiPeer::reiniciar() {
  std::lock_guard<std::mutex> l(mu_);
  paginas_.clear();
}

// Replaces the whole entry, which also mends a picture broken earlier.
void WikiPeer::poner_pagina(const std::string& titulo, std::array<int, 3> color) {
  std::lock_guard<std::mutex> l(mu_);
  paginas_[titulo] = {Pagina::Tipo::Propia, color, false};
}

void WikiPeer::poner_placeholder(const std::string& titulo) {
  std::lock_guard<std::mutex> l(mu_);
  paginas_[titulo] = {Pagina::Tipo::Placeholder, {}, false};
}

void WikiPeer::poner_sin_imagen(const std::string& titulo) {
  std::lock_guard<std::mutex> l(mu_);
  paginas_[titulo] = {Pagina::Tipo::SinImagen, {}, false};
}

// An unknown title is created here as a page with its own, broken, picture.
void WikiPeer::romper_imagen(const std::string& titulo) {
  std::lock_guard<std::mutex> l(mu_);
  paginas_[titulo].rota = true;
}

VANTORIX_PEER(WikiPeer);

}  // namespace sustituto
