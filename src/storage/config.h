#pragma once
// The user's configuration: one JSON object in DATOS/config.json, read afresh by
// every operation that needs it and written back whole and atomically.
//
// In memory every credential (CLAVES_CREDENCIALES) is plain text; in the file a
// non-empty credential is always "protegido:" + Base64 of the bytes the platform's
// per-user secret store makes of it, so a copied file opens with them empty.
//
// Callers that load, work for a while (a network call) and then save should not
// use save_config(): a save by another thread in between would be lost. Use
// update_config() for a quick change, or save_config_cambios(original, modificado)
// after long work: both re-read the file under the lock and write back only the
// keys that the caller changed.
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace storage {

inline constexpr std::string_view TEMPLATE_HEADER_EN =
    "================ ENGLISH VERSION / VERSIÓN EN INGLÉS ================";
inline constexpr std::string_view TEMPLATE_HEADER_ES =
    "================ SPANISH VERSION / VERSIÓN EN ESPAÑOL ================";

// Default description template, welcome text, away text and reply templates.
extern const std::string_view DEFAULT_TEMPLATE;
extern const std::string_view DEFAULT_WELCOME;
extern const std::string_view DEFAULT_AWAY_MSG;
extern const std::string_view DEFAULT_TEMPLATES;

// Keys whose values are secrets: never plain in the file, never shown on a page.
inline constexpr std::array<std::string_view, 5> CLAVES_CREDENCIALES = {
    "secret_key", "bearer_token", "org_token", "deepl_api_key", "clave_sesion"};

// Every key with its default, in file order. A fresh copy per call: the default of
// org_url follows the organisation server's address (QUORBEL_URL_ORG) at call time.
nlohmann::ordered_json DEFAULT_CONFIG();

// DATOS/config.json.
std::filesystem::path CONFIG_PATH();

// The configuration: the defaults overlaid by the file. A missing or invalid file
// gives the defaults and writes nothing. Credentials come back plain; one that
// can't be unprotected comes back empty. Plain credentials found in the file are
// rewritten protected at once.
nlohmann::ordered_json load_config();

// Writes `cfg` as the whole file (defaults first, other keys after, indented by 2),
// atomically under the configuration lock. Throws std::system_error (or
// std::filesystem::filesystem_error) when the write fails; the old file stays whole.
void save_config(const nlohmann::ordered_json& cfg);

// Under the configuration lock: re-reads the file, lets `cambiar` edit the record
// and writes it back. `cambiar` runs under the lock, so keep it short and do not
// save from inside it. Nothing is written when `cambiar` throws or changes nothing.
void update_config(const std::function<void(nlohmann::ordered_json&)>& cambiar);

// For a caller that loaded `original`, worked, and now holds `modificado`: under
// the lock, re-reads the file and applies only the keys that differ between the two
// (changed, added, or removed; a removed key of the defaults goes back to its
// default). Keys that another thread saved meanwhile are kept.
void save_config_cambios(const nlohmann::ordered_json& original,
                         const nlohmann::ordered_json& modificado);

// A copy of `cfg` in which every credential holds empty text, for page templates.
nlohmann::ordered_json config_para_pagina(const nlohmann::ordered_json& cfg);

// The installation's session signing key (64 hex characters), created at random
// and saved on first use.
std::string clave_sesion();

// Replaces old flag headers of a description template by TEMPLATE_HEADER_EN and
// TEMPLATE_HEADER_ES; a text without them comes back byte for byte.
std::string _migrar_cabeceras_plantilla(std::string_view texto);

}  // namespace storage
