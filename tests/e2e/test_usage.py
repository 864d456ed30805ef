"""The command line: usage text, the configuration file, the run summary."""

from harness import Case, announce, config_not_opened, log_not_opened, main, summary

USAGE = b"Aufruf :\n\n Stoppel <CfgFileName>\n     CfgFileName : Filename des ConfigFiles\n"

CASES = [
    Case("no argument", config=b"", args=[], stdout=USAGE, status=1),
    Case("two arguments", config=b"", args=["test.cfg", "x"], stdout=USAGE, status=1),
    Case("missing configuration", config=b"", args=["nope.cfg"],
         stdout=config_not_opened("nope.cfg"), status=2),
    # Every file of a directory is read (test_log_sets.py has the rules).
    Case("configuration is a directory: its files are read", args=["."],
         config=b'x.log,no,ByLines,"",1\n',
         stdout=announce("x.log") + log_not_opened("x.log") + summary(1, 1)),
    Case("configuration is a file with a slash after it", config=b"", args=["test.cfg/"],
         stdout=config_not_opened("test.cfg/", "ein Teil des Pfades ist kein Verzeichnis"),
         status=2),
    Case("empty configuration", config=b"", stdout=b"Nichts zu tun.........fertig.\n"),
    Case("only comments", config=b"remark without comma\n\n  \nanother\n",
         stdout=b"Nichts zu tun.........fertig.\n"),
]

if __name__ == "__main__":
    main(CASES)
