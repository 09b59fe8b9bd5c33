#pragma once
// The sales ledger (table `ventas`): one row per negotiation that may have been a sale.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/registro.h"

namespace storage {

// The values of a sale row besides its negotiation and state; an absent value
// writes null.
struct DatosVenta {
  std::optional<std::int64_t> cantidad{};
  std::optional<std::int64_t> precio_unitario{};
  std::optional<std::int64_t> total{};
  std::optional<std::int64_t> comision{};
  std::optional<std::string> cliente{};
  std::optional<std::int64_t> id_listing{};
  std::optional<std::string> titulo{};
  std::optional<std::string> sugerencia_json{};
  std::optional<std::string> nota{};
};

std::optional<Registro> get_venta(std::int64_t id_negotiation);

// All sales, or those in `estado` (an empty text counts as none), newest
// confirmado_at first and unconfirmed ones last.
std::vector<Registro> list_ventas(const std::optional<std::string>& estado = std::nullopt);

// Creates or replaces the sale. `estado` must be pendiente, vendida or no_vendida,
// else std::invalid_argument("estado de venta inválido: '<estado>'") before any
// database work. confirmado_at becomes now with `confirmar`, else keeps the stored
// value (null for a new row); enviado_org_at always keeps its value.
void set_venta(std::int64_t id_negotiation, const std::string& estado, const DatosVenta& datos,
               bool confirmar = false);

// Confirmed sales never sent to the organisation, or changed since last sent.
std::vector<Registro> ventas_pendientes_envio_org();
void marcar_ventas_enviadas_org(const std::vector<std::int64_t>& ids, std::int64_t ts);

}  // namespace storage
