/*
 * Answers HTTP requests for the marketplace's search, category and listing pages, and for its
 * photos, from listings held in memory. montar registers the routes for one host at a time, and
 * their handlers read the listings, the raw pages and the page size at request time, so changes
 * show on the next request without mounting again. Handlers and setters share that state under
 * mu_, while the functions that build HTML take no lock and can run with it held. Search and
 * category pages copy the matching listings first and build their HTML after letting go of the
 * lock.
 */
#include "peers/uex_web.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <vector>

namespace sustituto {

namespace {

// Three 8x8 JPEG pictures (red, green, blue) for the photo CDN: one header and
// quantisation/Huffman tables, and the few bytes of each picture's scan.
const unsigned char kCabeceraJpeg[] = {
    255, 216, 255, 224, 0,   16,  74,  70,  73,  70,  0,   1,   1,   0,   0,   1,   0,   1,   0,
    0,   255, 219, 0,   67,  0,   10,  7,   7,   8,   7,   6,   10,  8,   8,   8,   11,  10,  10,
    11,  14,  24,  16,  14,  13,  13,  14,  29,  21,  22,  17,  24,  35,  31,  37,  36,  34,  31,
    34,  33,  38,  43,  55,  47,  38,  41,  52,  41,  33,  34,  48,  65,  49,  52,  57,  59,  62,
    62,  62,  37,  46,  68,  73,  67,  60,  72,  55,  61,  62,  59,  255, 219, 0,   67,  1,   10,
    11,  11,  14,  13,  14,  28,  16,  16,  28,  59,  40,  34,  40,  59,  59,  59,  59,  59,  59,
    59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,
    59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,  59,
    59,  59,  59,  59,  59,  59,  255, 192, 0,   17,  8,   0,   8,   0,   8,   3,   1,   34,  0,
    2,   17,  1,   3,   17,  1,   255, 196, 0,   31,  0,   0,   1,   5,   1,   1,   1,   1,   1,
    1,   0,   0,   0,   0,   0,   0,   0,   0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,
    11,  255, 196, 0,   181, 16,  0,   2,   1,   3,   3,   2,   4,   3,   5,   5,   4,   4,   0,
    0,   1,   125, 1,   2,   3,   0,   4,   17,  5,   18,  33,  49,  65,  6,   19,  81,  97,  7,
    34,  113, 20,  50,  129, 145, 161, 8,   35,  66,  177, 193, 21,  82,  209, 240, 36,  51,  98,
    114, 130, 9,   10,  22,  23,  24,  25,  26,  37,  38,  39,  40,  41,  42,  52,  53,  54,  55,
    56,  57,  58,  67,  68,  69,  70,  71,  72,  73,  74,  83,  84,  85,  86,  87,  88,  89,  90,
    99,  100, 101, 102, 103, 104, 105, 106, 115, 116, 117, 118, 119, 120, 121, 122, 131, 132, 133,
    134, 135, 136, 137, 138, 146, 147, 148, 149, 150, 151, 152, 153, 154, 162, 163, 164, 165, 166,
    167, 168, 169, 170, 178, 179, 180, 181, 182, 183, 184, 185, 186, 194, 195, 196, 197, 198, 199,
    200, 201, 202, 210, 211, 212, 213, 214, 215, 216, 217, 218, 225, 226, 227, 228, 229, 230, 231,
    232, 233, 234, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 255, 196, 0,   31,  1,   0,
    3,   1,   1,   1,   1,   1,   1,   1,   1,   1,   0,   0,   0,   0,   0,   0,   1,   2,   3,
    4,   5,   6,   7,   8,   9,   10,  11,  255, 196, 0,   181, 17,  0,   2,   1,   2,   4,   4,
    3,   4,   7,   5,   4,   4,   0,   1,   2,   119, 0,   1,   2,   3,   17,  4,   5,   33,  49,
    6,   18,  65,  81,  7,   97,  113, 19,  34,  50,  129, 8,   20,  66,  145, 161, 177, 193, 9,
    35,  51,  82,  240, 21,  98,  114, 209, 10,  22,  36,  52,  225, 37,  241, 23,  24,  25,  26,
    38,  39,  40,  41,  42,  53,  54,  55,  56,  57,  58,  67,  68,  69,  70,  71,  72,  73,  74,
    83,  84,  85,  86,  87,  88,  89,  90,  99,  100, 101, 102, 103, 104, 105, 106, 115, 116, 117,
    118, 119, 120, 121, 122, 130, 131, 132, 133, 134, 135, 136, 137, 138, 146, 147, 148, 149, 150,
    151, 152, 153, 154, 162, 163, 164, 165, 166, 167, 168, 169, 170, 178, 179, 180, 181, 182, 183,
    184, 185, 186, 194, 195, 196, 197, 198, 199, 200, 201, 202, 210, 211, 212, 213, 214, 215, 216,
    217, 218, 226, 227, 228, 229, 230, 231, 232, 233, 234, 242, 243, 244, 245, 246, 247, 248, 249,
    250, 255, 218, 0,   12,  3,   1,   0,   2,   17,  3,   17,  0,   63,  0};
// The scans differ in length (10, 9 and 10 bytes), so each is its own vector. An entry's position
// is the number that Anuncio::foto selects.
const std::vector<unsigned char> kEscaneos[] = {{231, 232, 162, 138, 242, 79, 208, 15, 255, 217},
                                                {167, 69, 20, 87, 142, 124, 169, 255, 217},
                                                {228, 104, 162, 138, 251, 163, 206, 63, 255, 217}};

// Joins the shared header to one scan. The explicit sizeof matters because the header holds zero
// bytes, which would end a plain C string early. The index wraps: 3 gives the first picture again,
// so no value of i reads outside the table.
std::string foto_cdn(size_t i) {
  std::string jpeg(reinterpret_cast<const char*>(kCabeceraJpeg), sizeof kCabeceraJpeg);
  const auto& escaneo = kEscaneos[i % std::size(kEscaneos)];
  jpeg.append(escaneo.begin(), escaneo.end());
  return jpeg;
}

// Builds a new string in a single pass, so the '&' of an entity just written is not escaped a
// second time: "a<b" becomes "a&lt;b". Both kinds of quote are covered, which lets the result
// stand inside an attribute as well as in text.
std::string escapar_html(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      case '\'':
        r += "&#39;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

// Changes ASCII letters only and does not depend on the locale. The bytes of a UTF-8 accented
// letter pass through untouched.
std::string minusculas(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Splits text into lower-case runs of ASCII letters and digits; any other byte separates words and
// is dropped. "Aluminum 896 0,5 SCU" gives aluminum, 896, 0, 5, scu. Text without letters or
// digits gives an empty list. Both the search and the demo slugs rest on this split.
std::vector<std::string> palabras(const std::string& s) {
  std::vector<std::string> r;
  std::string actual;
  for (char c : minusculas(s)) {
    bool letra = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (letra) {
      actual += c;
    } else if (!actual.empty()) {
      r.push_back(actual);
      actual.clear();
    }
  }
  // A word that reaches the end of the text has no separator after it to store it, so it is added
  // here.
  if (!actual.empty()) r.push_back(actual);
  return r;
}

// Puts a comma wherever the digits still to be written are a multiple of three. For 1250000 that
// happens at i = 1 (six left) and i = 4 (three left), giving 1,250,000. The i > 0 test keeps
// 100000 from starting with a comma.
std::string con_miles(long long v) {
  std::string s = std::to_string(v), r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && (s.size() - i) % 3 == 0) r += ',';
    r += s[i];
  }
  return r;
}

}  // namespace

// Takes the calendar day in the process's time zone and adds 930 years, so a day in 2026 is shown
// in 2956. Month names come from the table rather than the locale, which keeps the text the same
// on every machine.
std::string PeerUexWeb::fecha_de_juego(std::time_t t) {
  static const char* meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&t, &local);
  const int d = local.tm_mday;
  // Pads the day to two characters: 2 gives '0' and '2', 15 gives '1' and '5'.
  const std::string dia = {static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
  return std::string(meses[local.tm_mon]) + " " + dia + ", " +
         std::to_string(local.tm_year + 1900 + 930);
}

// Writes the price twice: plain digits in the title attribute and grouped digits in the text, so
// 45000 also appears as 45,000. Links are absolute, built on the roots that servicio_ gives for
// the two hosts. The photo address carries the listing's id, and that is the part the CDN route
// looks up.
std::string PeerUexWeb::panel(const Anuncio& a) const {
  const std::string web = servicio_.raiz(hosts::Servicio::UexWeb);
  const std::string cdn = servicio_.raiz(hosts::Servicio::UexCdn);
  const std::string enlace = web + "/marketplace/item/info/" + a.slug + "/";
  std::ostringstream o;
  o << "<div class=\"panel panel-default panel-item\" data-id=\"" << a.id << "\">\n"
    << "  <a href=\"" << enlace << "\" class=\"thumb\"><img src=\"" << cdn << "/listings/" << a.id
    << "/foto_" << a.foto << ".jpg\" alt=\"\" loading=\"lazy\"></a>\n"
    << "  <div class=\"panel-body\">\n"
    << "    <span class=\"badge op\">" << a.operacion << "</span>\n"
    << "    <a href=\"" << enlace << "\" class=\"title\" title=\"" << escapar_html(a.titulo)
    << "\">\n      " << escapar_html(a.titulo) << "\n    </a>\n"
    << "    <a class=\"cat\" href=\"" << web << "/marketplace/home/id_category/" << a.id_categoria
    << "/\">Category</a>\n"
    << "    <div class=\"price\"><strong title=\"" << a.precio << " UEC\">" << con_miles(a.precio)
    << "</strong> UEC <sup>/ " << a.unidad << "</sup></div>\n";
  // Being sold out only adds this label; the listing still appears in searches and in its
  // category.
  if (a.agotado) o << "    <span class=\"label label-danger\">Sold Out</span>\n";
  o << "  </div>\n</div>\n";
  return o.str();
}

// Escapes the heading itself, so callers pass plain text such as the visitor's search words. An
// empty list still gives a complete page, with no panels in its row.
std::string PeerUexWeb::pagina(const std::string& encabezado,
                               const std::vector<Anuncio>& lista) const {
  std::ostringstream o;
  o << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>UEX Marketplace</title>"
       "</head>\n<body>\n<nav class=\"navbar\"><a href=\"/marketplace/\">Marketplace</a></nav>\n"
    << "<h1>" << escapar_html(encabezado) << "</h1>\n<div class=\"row listings\">\n";
  for (const auto& a : lista) o << panel(a);
  o << "</div>\n<footer>UEX</footer>\n</body></html>\n";
  return o.str();
}

// Called by the listing route while it holds mu_. It must not lock mu_ itself, since a std::mutex
// cannot be taken twice by the same thread.
std::string PeerUexWeb::pagina_de_anuncio(const Anuncio& a) const {
  std::ostringstream o;
  o << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << escapar_html(a.titulo)
    << "</title></head>\n<body>\n<div class=\"listing\">\n<h1>" << escapar_html(a.titulo)
    << "</h1>\n<div class=\"price\"><strong title=\"" << a.precio << " UEC\">"
    << con_miles(a.precio) << "</strong></div>\n"
    << "<div class=\"description\">" << escapar_html(a.descripcion) << "</div>\n";
  // With no date the whole seller line is left out, so a reader of the page finds no Last Activity
  // at all rather than an empty one.
  if (!a.ultima_actividad.empty())
    o << "<div class=\"seller\">Seller &middot; Last Activity: <strong title=\""
      << a.ultima_actividad << "\">" << a.ultima_actividad << "</strong></div>\n";
  o << "</div>\n</body></html>\n";
  return o.str();
}

// The photo host gets its single route and returns early; any other host gets the website routes.
// The handlers keep `this`, so the peer must outlive the server they are registered on.
void PeerUexWeb::montar(hosts::Servicio h, httplib::Server& srv) {
  if (h == hosts::Servicio::UexCdn) {
    srv.Get(R"(/listings/(\d+)/([^/]+))",
            [this](const httplib::Request& req, httplib::Response& res) {
              long long id = std::stoll(req.matches[1]);
              std::lock_guard<std::mutex> lock(mu_);
              for (const auto& a : anuncios_) {
                if (a.id != id) continue;
                // The picture follows from the listing's own foto value. The file name in the
                // address must be present for the route to match, but it is not compared with
                // anything.
                res.set_content(foto_cdn(static_cast<size_t>(a.foto)), "image/jpeg");
                return;
              }
              res.status = 404;
            });
    return;
  }

  srv.Get("/marketplace/", [this](const httplib::Request& req, httplib::Response& res) {
    std::string consulta = req.get_param_value("search");
    // A missing or empty search gives no words, so the test below passes for every listing and the
    // page shows them all.
    std::vector<std::string> buscadas = palabras(consulta);
    std::vector<Anuncio> lista;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (const auto& a : anuncios_) {
        std::string t = minusculas(a.titulo);
        bool todas = true;
        // Each word must occur somewhere in the title, in any order and also inside a longer word:
        // "alert helm" finds "Morozov-SH Helmet Red Alert".
        for (const auto& p : buscadas) todas = todas && t.find(p) != std::string::npos;
        if (todas) lista.push_back(a);
      }
    }
    res.set_content(pagina("Search: " + consulta, lista), "text/html; charset=utf-8");
  });

  // Serves both category routes. The address without a page number has one capture group, so
  // matches holds two entries and the page defaults to 1.
  auto categoria = [this](const httplib::Request& req, httplib::Response& res) {
    long id = std::stol(req.matches[1]);
    long n = req.matches.size() > 2 && req.matches[2].length() > 0 ? std::stol(req.matches[2]) : 1;
    std::vector<Anuncio> todos, lista;
    int k;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A page size below 1 counts as 1 here, which keeps the division below from dividing by
      // zero.
      k = std::max(1, por_pagina_);
      for (const auto& a : anuncios_)
        if (a.id_categoria == id) todos.push_back(a);
    }
    // Past the end the site shows its last page again.
    long paginas = std::max<long>(1, (static_cast<long>(todos.size()) + k - 1) / k);
    // With 23 listings and k = 10 there are (23 + 9) / 10 = 3 pages, so a request for page 7 shows
    // page 3, holding indexes 20 to 22. Page 0 becomes page 1, and an empty category still has one
    // page, without panels.
    long p = std::min(std::max<long>(n, 1), paginas);
    for (size_t i = static_cast<size_t>((p - 1) * k);
         i < todos.size() && i < static_cast<size_t>(p * k); ++i)
      lista.push_back(todos[i]);
    res.set_content(
        pagina("Category " + std::to_string(id) + " - page " + std::to_string(p), lista),
        "text/html; charset=utf-8");
  };
  srv.Get(R"(/marketplace/home/id_category/(\d+)/)", categoria);
  srv.Get(R"(/marketplace/home/id_category/(\d+)/page/(\d+)/)", categoria);

  srv.Get(R"(/marketplace/item/info/([^/]+)/)",
          [this](const httplib::Request& req, httplib::Response& res) {
            std::string slug = req.matches[1];
            std::lock_guard<std::mutex> lock(mu_);
            // Raw pages are looked up before the listings, so one replaces the generated page of
            // the same slug and also works for a slug that has no listing.
            for (const auto& [s, html] : crudas_) {
              if (s != slug) continue;
              res.set_content(html, "text/html; charset=utf-8");
              return;
            }
            for (const auto& a : anuncios_) {
              if (a.slug != slug) continue;
              // Built with the lock still held, because `a` refers to an element inside anuncios_
              // that a setter could otherwise move or erase.
              res.set_content(pagina_de_anuncio(a), "text/html; charset=utf-8");
              return;
            }
            res.status = 404;
            res.set_content("<html><body><h1>Not found</h1></body></html>", "text/html");
          });
}

// Listings stay in the order they were added, and the pages show them in that order.
void PeerUexWeb::agregar(Anuncio a) {
  std::lock_guard<std::mutex> lock(mu_);
  anuncios_.push_back(std::move(a));
}

// An empty date removes the seller line from the listing page. A slug that matches nothing changes
// nothing.
void PeerUexWeb::fijar_actividad(const std::string& slug, const std::string& fecha_juego) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& a : anuncios_)
    if (a.slug == slug) a.ultima_actividad = fecha_juego;
}

// Affects category pages only; a search puts all its results on one page.
void PeerUexWeb::fijar_por_pagina(int n) {
  std::lock_guard<std::mutex> lock(mu_);
  por_pagina_ = n;
}

void PeerUexWeb::fijar_pagina_cruda(const std::string& slug, const std::string& html) {
  std::lock_guard<std::mutex> lock(mu_);
  crudas_.emplace_back(slug, html);
}

// Returns the state to that of a new peer, so the 10 must stay equal to the default of por_pagina_
// in the class.
void PeerUexWeb::reiniciar() {
  std::lock_guard<std::mutex> lock(mu_);
  anuncios_.clear();
  crudas_.clear();
  por_pagina_ = 10;
}

// Replaces the current listings but leaves raw pages and the page size alone. Activity dates are
// counted back from the moment of the call, so a listing's age in days stays the same whenever the
// demo is seeded.
void PeerUexWeb::sembrar_demo() {
  const std::time_t ahora = std::time(nullptr);
  auto hace = [&](int dias) {
    return fecha_de_juego(ahora - static_cast<std::time_t>(dias) * 86400);
  };
  struct Semilla {
    const char* titulo;
    long long precio;
    const char* unidad;
    const char* op;
    bool agotado;
    long categoria;
    int inactivo_dias;  // -1: the page shows no date
  };
  // Category 15 has 14 entries, enough to spill onto a second page at ten per page. The rows also
  // cover a sold-out listing, buy offers, a listing without a date, and ages from 0 to 60 days.
  const Semilla semillas[] = {
      {"Morozov-SH Helmet Red Alert", 45000, "un", "WTS", false, 15, 1},
      {"Morozov-SH Helmet Red Alert 965Q", 62000, "un", "WTS", false, 15, 3},
      {"WTS Morozov SH Helmet Red Alert cheap", 39000, "un", "WTS", false, 15, 45},
      {"Morozov-SH Core Red Alert", 88000, "un", "WTS", false, 15, 2},
      {"Morozov-SH Arms Red Alert", 31000, "un", "WTS", true, 15, 0},
      {"Morozov-SH Legs Red Alert", 36000, "un", "WTS", false, 15, 60},
      {"Pembroke Helmet Desert 870Q", 52000, "un", "WTS", false, 15, 5},
      {"Pembroke Core Desert", 97000, "un", "WTS", false, 15, -1},
      {"Pembroke Arms Desert /w Backpack", 41000, "un", "WTS", false, 15, 8},
      {"DCHS-05 Armor Core", 12000, "un", "WTS", false, 15, 12},
      {"DCHS-06 Armor Core", 14000, "un", "WTS", false, 15, 30},
      {"Antium Helmet Jet", 25000, "un", "WTB", false, 15, 4},
      {"Artimex Core Hurston Edition", 130000, "un", "WTS", false, 15, 2},
      {"Artimex Helmet Hurston Edition", 70000, "un", "WTS", false, 15, 9},
      {"Morozov-SH Red Alert Full Set", 220000, "un", "WTS", false, 7, 1},
      {"Pembroke Desert Full Set", 260000, "un", "WTS", false, 7, 21},
      {"Artimex Hurston Edition Set", 310000, "un", "WTS", false, 7, 3},
      {"Antium Jet Set /w Backpack", 180000, "un", "WTS", false, 7, 0},
      {"Aluminum 896 0,5 SCU", 1250000, "SCU", "WTS", false, 23, 2},
      {"Laranite 970 Quality 2 SCU", 5100000, "SCU", "WTS", false, 23, 14},
      {"Quantanium .275 scu 44%", 880000, "SCU", "WTB", false, 23, 6},
  };
  std::lock_guard<std::mutex> lock(mu_);
  anuncios_.clear();
  // Ids are handed out from 481201 upwards in table order, so moving or inserting a row changes
  // the addresses of those after it.
  long long id = 481200;
  int foto = 0;
  for (const auto& s : semillas) {
    Anuncio a;
    a.id = ++id;
    std::string slug;
    // Joins the title's words with hyphens; the id added next keeps slugs distinct even for equal
    // titles. The tenth row, "DCHS-05 Armor Core", becomes dchs-05-armor-core-481210.
    for (const auto& p : palabras(s.titulo)) slug += (slug.empty() ? "" : "-") + p;
    a.slug = slug + "-" + std::to_string(a.id);
    a.titulo = s.titulo;
    a.precio = s.precio;
    a.unidad = s.unidad;
    a.operacion = s.op;
    a.agotado = s.agotado;
    a.id_categoria = s.categoria;
    a.ultima_actividad = s.inactivo_dias < 0 ? "" : hace(s.inactivo_dias);
    a.descripcion = std::string(s.titulo) + ". Entrega en Area18, pago al recoger.";
    // Goes round the three pictures in turn: 0, 1, 2, 0 and so on.
    a.foto = foto++ % 3;
    anuncios_.push_back(std::move(a));
  }
}

VANTORIX_PEER(PeerUexWeb);

}  // namespace sustituto
