#pragma once
// How often each news item and notice was shown, per display cycle of the
// organisation server (tables `noticias_vistas`, `avisos_vistos`). A new cycle
// starts its count from 0.
#include <cstdint>

namespace storage {

std::int64_t veces_vista_noticia(std::int64_t noticia_id, std::int64_t ciclo);
// Adds one showing and answers the new count (1 for the first).
std::int64_t marcar_noticia_vista(std::int64_t noticia_id, std::int64_t ciclo);

std::int64_t veces_visto_aviso(std::int64_t aviso_id, std::int64_t ciclo);
std::int64_t marcar_aviso_visto(std::int64_t aviso_id, std::int64_t ciclo);

}  // namespace storage
