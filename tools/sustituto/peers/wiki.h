#pragma once
// The community wiki (MediaWiki) as the mineral photos use it: /api.php with
// prop=pageimages answers each page's thumbnail, and /images/<name>.png serves the
// picture files themselves (small PNGs drawn on the fly).
#include <array>
#include <map>
#include <mutex>
#include <string>

#include "sustituto.h"

namespace sustituto {

class WikiPeer : public Peer {
 public:
  explicit WikiPeer(Servicio& s) : servicio_(s) {}
  std::string nombre() const override { return "wiki"; }
  std::vector<hosts::Servicio> anfitriones() const override { return {hosts::Servicio::Wiki}; }
  void montar(hosts::Servicio h, httplib::Server& srv) override;
  void sembrar_demo() override;
  void reiniciar() override;

  // A page with its own picture, drawn in `color`.
  void poner_pagina(const std::string& titulo, std::array<int, 3> color);
  // A page whose thumbnail is the wiki's generic placeholder picture.
  void poner_placeholder(const std::string& titulo);
  // A page that exists but has no picture.
  void poner_sin_imagen(const std::string& titulo);
  // Picture files that answer 404 (the page still names them).
  void romper_imagen(const std::string& titulo);

 private:
  struct Pagina {
    enum class Tipo { Propia, Placeholder, SinImagen } tipo = Tipo::Propia;
    std::array<int, 3> color{128, 128, 128};
    bool rota = false;
  };
  Servicio& servicio_;
  std::mutex mu_;
  std::map<std::string, Pagina> paginas_;
};

// A PNG file of w x h pixels: a diagonal gradient of `color` (uncompressed deflate).
std::string png_degradado(int w, int h, std::array<int, 3> color);

}  // namespace sustituto
