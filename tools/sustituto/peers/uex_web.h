#pragma once
// The UEX website's public marketplace pages (search, category pages, listing
// pages) and its photo CDN, built from the same page layout the program reads.
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "sustituto.h"

namespace sustituto {

class PeerUexWeb : public Peer {
 public:
  struct Anuncio {
    long long id = 0;
    std::string slug;
    std::string titulo;  // written HTML-escaped into the pages
    long long precio = 0;
    std::string unidad = "un";  // the mark after the price: "un" or "SCU" (or anything)
    std::string operacion = "WTS";
    bool agotado = false;
    long id_categoria = 15;
    std::string ultima_actividad;  // game-calendar date ("Aug 15, 2956"); "" shows none
    std::string descripcion;
    int foto = 0;  // which of the CDN's small pictures
  };

  explicit PeerUexWeb(Servicio& s) : servicio_(s) {}
  std::string nombre() const override { return "uex_web"; }
  std::vector<hosts::Servicio> anfitriones() const override {
    return {hosts::Servicio::UexWeb, hosts::Servicio::UexCdn};
  }
  void montar(hosts::Servicio h, httplib::Server& srv) override;
  void sembrar_demo() override;
  void reiniciar() override;

  void agregar(Anuncio a);
  void fijar_actividad(const std::string& slug, const std::string& fecha_juego);
  void fijar_por_pagina(int n);
  // A listing page answered with this HTML instead (a changed layout, say).
  void fijar_pagina_cruda(const std::string& slug, const std::string& html);

  // The website's game-calendar date for local time t ("Jan 02, 2956").
  static std::string fecha_de_juego(std::time_t t);
  // The HTML of one listing's panel, as category and search pages show it.
  std::string panel(const Anuncio& a) const;

 private:
  std::string pagina(const std::string& encabezado, const std::vector<Anuncio>& lista) const;
  std::string pagina_de_anuncio(const Anuncio& a) const;

  Servicio& servicio_;
  mutable std::mutex mu_;
  std::vector<Anuncio> anuncios_;
  std::vector<std::pair<std::string, std::string>> crudas_;
  int por_pagina_ = 10;
};

}  // namespace sustituto
