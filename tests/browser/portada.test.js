// Real-browser test of the landing page: the real vantorix program, Debian's
// chromium driven by playwright-core. Exit 0 pass, 1 fail, 77 skipped (no
// browser or no playwright-core installed).
"use strict";

const { spawn, execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const http = require("http");

const SALTAR = 77;
const exe = process.env.VANTORIX_EXE;

function buscarChromium() {
  for (const nombre of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${nombre}`]).toString().trim();
    } catch (e) {
      /* next */
    }
  }
  return null;
}

function pedir(puerto, ruta) {
  return new Promise((resolve, reject) => {
    http
      .get({ host: "127.0.0.1", port: puerto, path: ruta }, (res) => {
        let cuerpo = "";
        res.on("data", (d) => (cuerpo += d));
        res.on("end", () => resolve({ estado: res.statusCode, cuerpo }));
      })
      .on("error", reject);
  });
}

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

async function hasta(cond, ms, que) {
  const fin = Date.now() + ms;
  while (Date.now() < fin) {
    if (await cond()) return;
    await esperar(100);
  }
  throw new Error("no llegó a tiempo: " + que);
}

function comprobar(cond, que) {
  if (!cond) throw new Error("falló: " + que);
  console.log("ok - " + que);
}

async function main() {
  let chromium;
  try {
    ({ chromium } = require("playwright-core"));
  } catch (e) {
    console.log("playwright-core no está instalado (scripts/setup-deps lo instala)");
    return SALTAR;
  }
  const ejecutable = buscarChromium();
  if (!ejecutable || !exe) {
    console.log("falta chromium o VANTORIX_EXE");
    return SALTAR;
  }

  const base = fs.mkdtempSync(path.join(os.tmpdir(), "vantorix-nav-"));
  const datos = path.join(base, "datos");
  const perfil = path.join(base, "perfil");
  fs.mkdirSync(datos);
  fs.mkdirSync(path.join(base, "claves"));
  const programa = spawn(exe, [], {
    env: {
      ...process.env,
      QUORBEL_DATA_DIR: datos,
      QUORBEL_KEY_DIR: path.join(base, "claves"),
      QUORBEL_NO_BROWSER: "1",
      QUORBEL_WATCHDOG_MS: "600000,1000,1000",
    },
    stdio: "inherit",
  });
  let contexto;
  try {
    let puerto = 0;
    await hasta(
      async () => {
        try {
          puerto = JSON.parse(fs.readFileSync(path.join(datos, "servidor.json"), "utf8")).puerto;
          return (await pedir(puerto, "/api/ping")).estado === 200;
        } catch (e) {
          return false;
        }
      },
      10000,
      "el servidor contesta"
    );
    const ventanas = async () => JSON.parse((await pedir(puerto, "/api/ping")).cuerpo).ventanas;

    const args = [
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    // A fresh, empty profile folder of our own (the --user-data-dir).
    contexto = await chromium.launchPersistentContext(perfil, {
      executablePath: ejecutable,
      headless: true,
      args,
    });
    const url = `http://localhost:${puerto}/`;
    const pagina = contexto.pages()[0] || (await contexto.newPage());
    const respuesta = await pagina.goto(url);
    comprobar(respuesta.status() === 200, "la portada contesta 200");
    comprobar(respuesta.headers()["cache-control"] === "no-cache", "la portada lleva no-cache");
    comprobar((await pagina.title()) === "Inicio · VANTORIX", "título de la portada");
    comprobar(
      (await pagina.locator("nav.barra a.activa").innerText()) === "Inicio",
      "la barra de navegación marca Inicio"
    );
    const fondo = await pagina.evaluate(() => getComputedStyle(document.body).backgroundColor);
    comprobar(fondo === "rgb(15, 20, 25)", "la hoja de estilo versionada se aplica (" + fondo + ")");
    await pagina.locator("#estado-conexion.conectado").waitFor({ timeout: 10000 });
    comprobar(true, "el script de la ventana conecta su flujo keepalive");
    await hasta(async () => (await ventanas()) === 1, 5000, "una ventana contada");
    comprobar(true, "/api/ping cuenta 1 ventana");

    // The page's own POST passes Origin and CSRF (404: no such route yet);
    // one without the token is refused.
    const conToken = await pagina.evaluate(() =>
      fetch("/api/no-existe", {
        method: "POST",
        headers: { "X-CSRF-Token": window.vantorix.csrf, "Content-Type": "application/json" },
        body: "{}",
      }).then((r) => r.status)
    );
    comprobar(conToken === 404, "un POST de la propia página con su token pasa la seguridad");
    const sinToken = await pagina.evaluate(() =>
      fetch("/api/no-existe", { method: "POST", body: "{}" }).then((r) => r.status)
    );
    comprobar(sinToken === 403, "un POST sin token se rechaza");

    const segunda = await contexto.newPage();
    await segunda.goto(url);
    await hasta(async () => (await ventanas()) === 2, 8000, "dos ventanas contadas");
    comprobar(true, "dos ventanas abiertas: ventanas 2");
    await segunda.close();
    await hasta(async () => (await ventanas()) === 1, 10000, "vuelve a 1 al cerrar una");
    comprobar(true, "al cerrar una, ventanas vuelve a 1");

    const r404 = await pagina.goto(url + "no-existe");
    comprobar(r404.status() === 404, "una dirección desconocida da 404");
    comprobar(
      (await pagina.locator("h1").innerText()) === "Página no encontrada",
      "la página 404 está en español"
    );
    return 0;
  } finally {
    if (contexto) await contexto.close().catch(() => {});
    programa.kill("SIGKILL");
    fs.rmSync(base, { recursive: true, force: true });
  }
}

main().then(
  (codigo) => process.exit(codigo),
  (e) => {
    console.error(e && e.stack ? e.stack : e);
    process.exit(1);
  }
);
