#pragma once
// The one way the website readers fetch a page.
#include <optional>
#include <string>

#include "uex_api/cliente.h"
#include "uex_api/transporte.h"

namespace uex_api::web_detalle {

// GET <web root><ruta> with the website headers and time-outs, inside the
// activity marker; redirects are followed. Throws TransporteError when no answer
// arrived (any HTTP status is an answer).
RespuestaHttp obtener_pagina(const UexClient& cliente, const std::string& ruta,
                             const Pares& consulta = {});

// The listing page path for a slug (kept to one path segment).
std::string ruta_de_anuncio(std::string_view slug);

}  // namespace uex_api::web_detalle
