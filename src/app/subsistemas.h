#pragma once
// One function per subsystem adds its routes, navigation entries and hooks to
// the application; each lives in a file of its own in this folder. The order of
// the calls in Aplicacion's constructor is the order of registration.

namespace app {

class Aplicacion;

// Frame endpoints (/api/ping, /api/keepalive) and the cache-header hook.
void registrar_marco(Aplicacion& app);
// The context every rendered page receives.
void registrar_contexto_pagina(Aplicacion& app);
// The landing page /.
void registrar_inicio(Aplicacion& app);
// UEX activity and operations progress for the window (/api/actividad).
void registrar_uex(Aplicacion& app);
// Machine translation set up from the configuration.
void registrar_traduccion(Aplicacion& app);
// Before-request hooks of the other subsystems, in their fixed order: section
// access by role, the mandatory-update gate, the listening-mode timer, the
// unconfirmed-sales gate; and the listening-mode log as the second after hook.
void registrar_hooks_peticion(Aplicacion& app);

}  // namespace app
