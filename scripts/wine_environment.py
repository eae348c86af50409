"""The environment of a Windows program under Wine in one of the project's
prefixes, for the tests written in Python: WINEPREFIX and the NAME=VALUE
lines of scripts/wine-environment.txt, as scripts/wine-env.sh's
px_wine_env exports them (NAME?=VALUE keeps a value the environment has)."""

import os

_FILE = os.path.join(os.path.dirname(os.path.realpath(__file__)), "wine-environment.txt")


def wine_environment(prefix, base=None):
    env = dict(os.environ if base is None else base)
    env["WINEPREFIX"] = prefix
    with open(_FILE, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line or line.startswith("#"):
                continue
            name, value = line.split("=", 1)
            if name.endswith("?"):
                name = name[:-1]
                if env.get(name):
                    continue
            env[name] = value
    return env
