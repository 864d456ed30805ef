"""The program's texts of the command line and the dry run, as data for the
end-to-end and install tests: the usage text, the lines --help adds, the
version line, the unknown-option message and the dry run's own lines."""

import argparse
import os
import re
import sys


def build_version() -> bytes:
    """The version that project() in CMakeLists.txt gives the build under
    test. CTest passes it in STOPPEL_VERSION; a script started by hand reads
    it from the header that the configure writes beside the program given
    with --stoppel (<build>/generated/stoppel_version.h)."""
    version = os.environ.get("STOPPEL_VERSION")
    if version:
        return version.encode()
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--stoppel")
    stoppel = parser.parse_known_args()[0].stoppel
    if stoppel:
        header = os.path.join(os.path.dirname(os.path.abspath(stoppel)), "generated",
                              "stoppel_version.h")
        try:
            with open(header, "rb") as f:
                found = re.search(rb'^#define STOPPEL_VERSION "([^"]+)"$', f.read(), re.M)
            if found:
                return found.group(1)
        except OSError:
            pass
    sys.exit("the program's version is not known: set STOPPEL_VERSION, or give --stoppel "
             "the program of a build tree (as CTest does)")


VERSION_NUMBER = build_version()

USAGE = b"Aufruf :\n\n Stoppel <CfgFileName>\n     CfgFileName : Filename des ConfigFiles\n"

OPTION_LINES = (b"\n Stoppel [Optionen] [--] <CfgFileName>\n"
                b"     -n, --dry-run : Probelauf: alles berichten, nichts aendern\n"
                b"         --strict  : Status 3, wenn ein Eintrag fehlerhaft war\n"
                b"     -q, --quiet   : nur fehlerhafte Eintraege und Abbrueche ausgeben\n"
                b"         --json    : Bericht als JSON-Zeilen\n"
                b"     -h, --help    : diese Hilfe\n"
                b"         --version : Versionsnummer ausgeben\n"
                b"     --            : Ende der Optionen\n")

HELP = USAGE + OPTION_LINES

VERSION = b"Stoppel " + VERSION_NUMBER + b"\n"

# The last line of every dry run.
DRY_RUN_DONE = b"Probelauf: nichts wurde geaendert.\n"


def unknown_option(option: str) -> bytes:
    """The message for an option the program does not know."""
    return b"Unbekannte Option " + option.encode() + b" ! Abbruch...\n"


def dry_leftover_work_file(path: str) -> bytes:
    """The dry run's line for a work file left by an earlier run."""
    return b"Probelauf: altes Temp-File " + path.encode() + b" vorhanden, bleibt unberuehrt.\n"


def dry_record(path: str) -> bytes:
    """The dry run's line for the record of a replacement that an earlier
    run left under way."""
    return (b"Probelauf: Aufzeichnung eines abgebrochenen Laufs " + path.encode() +
            b" vorhanden, bleibt unberuehrt.\n")
