#!/usr/bin/python3
"""Writes tests/uex_api/fixtures/similitud_pares.json: string pairs with their
similarity ratio computed by an independent implementation (Python's
difflib.SequenceMatcher, isjunk=None, autojunk=True).

Run once by hand; the output is committed, so the tests never need Python:
    /usr/bin/python3 tools/similitud/generar_pares.py
The seed is fixed: running it again gives the same file.
"""
import difflib
import json
import os
import random
import sys

SEMILLA = 20240611
rnd = random.Random(SEMILLA)

PALABRAS = ("arclight pistol morozov sh helmet red alert core arms legs torso backpack "
            "aluminum gold golden ore laranite quantanium scu wts wtb cheap new fast "
            "delivery p4 ar rifle dchs 05 06 mk4 venture undersuit pembroke artimex "
            "antium odyssey ii citadel overlord inquisitor lynx rrs field recon "
            "calico pyro hadanite agricium 965q 870 quality stock price best offer").split()


def aleatoria(alfabeto, minimo, maximo):
    return "".join(rnd.choice(alfabeto) for _ in range(rnd.randint(minimo, maximo)))


def titulo():
    return " ".join(rnd.choice(PALABRAS) for _ in range(rnd.randint(1, 8)))


def mutar(s, cambios):
    s = list(s)
    for _ in range(cambios):
        op = rnd.random()
        pos = rnd.randint(0, len(s)) if s else 0
        letra = rnd.choice("abcdefghijklmnopqrstuvwxyz0123456789 ")
        if op < 0.35 or not s:
            s.insert(pos, letra)
        elif op < 0.7:
            del s[min(pos, len(s) - 1)]
        else:
            s[min(pos, len(s) - 1)] = letra
    return "".join(s)


def mutar_palabras(t):
    w = t.split()
    op = rnd.random()
    if op < 0.4:
        w.insert(rnd.randint(0, len(w)), rnd.choice(PALABRAS))
    elif op < 0.7 and len(w) > 1:
        del w[rnd.randrange(len(w))]
    elif w:
        w[rnd.randrange(len(w))] = rnd.choice(PALABRAS)
    return " ".join(w)


def largo(minimo=200, maximo=450):
    partes = []
    objetivo = rnd.randint(minimo, maximo)
    while len(" ".join(partes)) < objetivo:
        partes.append(rnd.choice(PALABRAS))
    return " ".join(partes)[:objetivo]


pares = []  # (a, b, kind)

# Random texts over small alphabets, where ties and repeated blocks are common.
for alfabeto in ("ab", "abc", "ab ", "abcd", "xyz01 ", "abcdefghij klm", "aaab"):
    for _ in range(120):
        pares.append((aleatoria(alfabeto, 0, 30), aleatoria(alfabeto, 0, 30), "aleatorio"))

# Near-duplicate titles.
for _ in range(350):
    t = titulo()
    pares.append((t, mutar(t, rnd.randint(1, 4)), "casi_igual"))
for _ in range(350):
    t = titulo()
    pares.append((t, mutar_palabras(t), "casi_igual"))

# Long texts: second one long (popular characters are left out), first one long,
# both long and similar, and lengths right at the 200 threshold.
for _ in range(150):
    pares.append((titulo(), largo(), "largo"))
for _ in range(100):
    pares.append((largo(), titulo(), "largo"))
for _ in range(150):
    t = largo()
    pares.append((t, mutar(t, rnd.randint(1, 15)), "largo"))
for _ in range(80):
    pares.append((aleatoria("ab ", 190, 260), aleatoria("ab ", 190, 260), "largo"))
for n in (198, 199, 200, 201, 250, 299, 300, 301):
    for _ in range(10):
        pares.append((aleatoria("abcde ", 5, 60), aleatoria("abcde ", n, n), "largo"))

# Degenerate ones.
pares += [("", "", "borde"), ("a", "", "borde"), ("", "a", "borde"), ("abc", "abc", "borde"),
          (" abcd", "abcd abcd", "borde"), ("a" * 300, "a" * 300, "borde"),
          ("b" * 10, "a" * 250, "borde"), ("a" * 5, "a" * 250, "borde")]

# Unicode texts, compared by code point.
UNI = "aéíóúñ ü€😀🚀ß京"
unicode = []
for _ in range(150):
    unicode.append((aleatoria(UNI, 0, 25), aleatoria(UNI, 0, 25), "unicode"))
for _ in range(30):
    unicode.append((aleatoria(UNI, 0, 20), aleatoria(UNI, 200, 240), "unicode"))

def ratio(a, b):
    return difflib.SequenceMatcher(None, a, b).ratio()

salida = {
    "referencia": "difflib.SequenceMatcher(None, a, b).ratio() de Python %s" % sys.version.split()[0],
    "semilla": SEMILLA,
    "pares": [[a, b, ratio(a, b), k] for a, b, k in pares],
    "pares_unicode": [[a, b, ratio(a, b), k] for a, b, k in unicode],
}
destino = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "uex_api",
                       "fixtures", "similitud_pares.json")
with open(destino, "w", encoding="utf-8") as f:
    json.dump(salida, f, ensure_ascii=False, indent=0)
    f.write("\n")
print("%d pares + %d unicode -> %s" % (len(pares), len(unicode), os.path.normpath(destino)))
