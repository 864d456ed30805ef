"""The command line: usage text, the configuration file, the run summary."""

from harness import Case, config_not_opened, main

USAGE = b"Aufruf :\n\n Stoppel <CfgFileName>\n     CfgFileName : Filename des ConfigFiles\n"

CASES = [
    Case("no argument", config=b"", args=[], stdout=USAGE, status=1),
    Case("two arguments", config=b"", args=["test.cfg", "x"], stdout=USAGE, status=1),
    Case("missing configuration", config=b"", args=["nope.cfg"],
         stdout=config_not_opened("nope.cfg"), status=2),
    Case("configuration is a directory", config=b"", args=["."],
         stdout=config_not_opened(".", "ist ein Verzeichnis"), status=2),
    Case("empty configuration", config=b"", stdout=b"Nichts zu tun.........fertig.\n"),
    Case("only comments", config=b"remark without comma\n\n  \nanother\n",
         stdout=b"Nichts zu tun.........fertig.\n"),
]

if __name__ == "__main__":
    main(CASES)
