"""The program's texts of the command line and the dry run, as data for the
end-to-end and install tests: the usage text, the lines --help adds, the
version line, the unknown-option message and the dry run's own lines."""

USAGE = b"Aufruf :\n\n Stoppel <CfgFileName>\n     CfgFileName : Filename des ConfigFiles\n"

OPTION_LINES = (b"\n Stoppel [Optionen] [--] <CfgFileName>\n"
                b"     -n, --dry-run : Probelauf: alles berichten, nichts aendern\n"
                b"     -h, --help    : diese Hilfe\n"
                b"         --version : Versionsnummer ausgeben\n"
                b"     --            : Ende der Optionen\n")

HELP = USAGE + OPTION_LINES

VERSION = b"Stoppel 1.51\n"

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
