// VANTORIX window script: keeps the window counted by the server while it is
// open, and gives every page a fetch helper that carries the CSRF token.
(function () {
  "use strict";

  var meta = document.querySelector('meta[name="csrf-token"]');
  var csrf = meta ? meta.getAttribute("content") : "";

  // A stream held for the window's whole life: the server notices the window
  // closing when a write fails (timers of minimised windows are frozen, a
  // connection is not).
  var estado = document.getElementById("estado-conexion");
  function mostrar(conectado) {
    if (!estado) return;
    estado.textContent = conectado ? "Conectado con VANTORIX" : "Sin conexión con VANTORIX; reintentando…";
    estado.className = "estado " + (conectado ? "conectado" : "desconectado");
  }
  if (window.EventSource) {
    var fuente = new EventSource("/api/keepalive");
    var contadas = false;
    fuente.onmessage = function () {
      mostrar(true);
      // The page itself is a window: once its stream counts, show the real figure.
      var ventanas = document.getElementById("ventanas");
      if (ventanas && !contadas) {
        contadas = true;
        fetch("/api/ping").then(function (r) { return r.json(); }).then(function (j) {
          ventanas.textContent = String(j.ventanas);
        });
      }
    };
    fuente.onerror = function () { mostrar(false); };
  }

  // vantorix.enviar("/ruta", {clave: valor}) -> Promise of the parsed JSON answer.
  window.vantorix = {
    csrf: csrf,
    enviar: function (url, datos, metodo) {
      return fetch(url, {
        method: metodo || "POST",
        headers: { "Content-Type": "application/json", "X-CSRF-Token": csrf },
        body: JSON.stringify(datos || {}),
        credentials: "same-origin"
      }).then(function (r) { return r.json(); });
    }
  };
})();
