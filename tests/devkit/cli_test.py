"""tornikel-cli against pinpad-sim on a pseudo-terminal: every command, its exit codes, the
masking of card data, and its help.

Usage: cli_test.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

from simkit import Checks, Sim, cli

BUILD = sys.argv[1]
CLI = os.path.join(BUILD, "tools", "tornikel-cli")
PAN = "4761739001010010"
t = Checks()

# probe: speed, identification and features.
with Sim(BUILD, "id 0206061CHIPV2\n") as sim:
    rc, out = cli(BUILD, sim, "probe")
    t.check("probe finds the pad", rc == 0 and "19200 bit/s" in out and "0206061CHIPV2" in out
            and "key-buffer" in out and "binary-card-data" in out, out)

# A pad that never answers: exit 3; a port that does not exist: exit 4.
with Sim(BUILD, "fault silent always\n") as sim:
    rc, out = cli(BUILD, sim, "--config", "1CHIP1", "probe")
    t.check("a silent pad exits 3", rc == 3 and "no PIN pad answered" in out, out)
with Sim(BUILD, "") as sim:
    sim.link = "/nonexistent/tty"
    rc, out = cli(BUILD, sim, "probe")
    t.check("a missing port exits 4", rc == 4, out)

# display, key (and its time-out), swipe with masked tracks, diagnostic log.
scenario = ("after \"TECLE UMA\" 300 key 7\n"
            "after \"PASSE O CARTAO\" 300 swipe mag-credit\n")
with Sim(BUILD, scenario, ["--screen-log", "-"]) as sim:
    rc, out = cli(BUILD, sim, "display", "OLA", "MUNDO")
    t.check("display shows", rc == 0 and "shown" in out, out)
    rc, out = cli(BUILD, sim, "key", "-t", "10")
    t.check("key prints the key", rc == 0 and "key: 7" in out, out)
    rc, out = cli(BUILD, sim, "key", "-t", "1")
    t.check("key without a key exits 5, the code named", rc == 5 and "PP_ERR_TIMEOUT" in out, out)
    diag = os.path.join(sim.dir, "diag.log")
    rc, out = cli(BUILD, sim, "--diag", diag, "swipe", "-t", "10")
    t.check("swipe prints masked tracks",
            rc == 0 and "track 2: 476173******0010=" in out and PAN not in out, out)
    log = open(diag).read() if os.path.exists(diag) else ""
    t.check("--diag writes the link's log, masked",
            "< swipe" in log and "476173******0010" in log and PAN not in log, log)
    sim.stop()
    screens = sim.proc.stdout.read()
    t.check("the pad showed the display text", "|OLA             |MUNDO           |" in screens,
            screens)

# pin: the block under the test key; the PIN is checked, never printed.
with Sim(BUILD, "after \"DIGITE A SENHA\" 300 text 4321\n"
                "after \"DIGITE A SENHA\" 300 text 4321\n") as sim:
    rc, out = cli(BUILD, sim, "pin", "--expect", "4321", "-t", "10")
    t.check("pin --expect matches", rc == 0 and "expected PIN" in out and "4321" not in out, out)
    rc, out = cli(BUILD, sim, "pin", "--expect", "1111", "-t", "10")
    t.check("pin --expect with another PIN exits 7", rc == 7 and "NOT" in out, out)

# card: presence, answer to reset, a raw command; data shown only when asked.
card = ("card 0 atr 3B6500009C11010103\n"
        "card 0 on 00A404000E315041592E5359532E4444463031 6F0A840E3150415900009000\n")
with Sim(BUILD, card) as sim:
    rc, out = cli(BUILD, sim, "card", "--apdu", "00A404000E315041592E5359532E4444463031")
    t.check("card prints the answer to reset and the status",
            rc == 0 and "card present" in out and "3B 65 00 00 9C 11 01 01 03" in out
            and "status 90 00" in out and "6F 0A" not in out, out)
    rc, out = cli(BUILD, sim, "card", "--show-data", "--apdu", "00A404000E315041592E5359532E4444463031")
    t.check("card --show-data prints the answer", rc == 0 and "6F 0A 84 0E" in out, out)
    rc, out = cli(BUILD, sim, "card", "--apdu", "ZZ")
    t.check("a bad command exits 2", rc == 2, out)

# getcard: a swiped card field by field.
with Sim(BUILD, "after \"passe o cartao\" 300 swipe mag-credit\n") as sim:
    rc, out = cli(BUILD, sim, "getcard", "-t", "10")
    t.check("getcard prints the fields, PAN masked",
            rc == 0 and "card type:    1" in out and "PAN:          476173******0010" in out
            and "name:         S****/J***" in out and PAN not in out, out)

# trace: a trace log made readable, the masking kept.
trace = os.path.join(tempfile.mkdtemp(), "trace.log")
with open(trace, "w") as f:
    f.write("\n\n>>>>>>>>>>>>>>>>>> PP_iGetCard\n\n-- EMV: Processing Restrictions\n\nEXCHANGE (0)"
            "\nCmd >> 00 B2 01 0C 00\nRsp >> 70 0A 5A 08 47 61 73 FF FF FF 00 10 90 00"
            "\n\n*** CAPK ausente\n\n<<<<<<<<<<<<<<<<<< PP_iGetCard (-48)")
r = subprocess.run([CLI, "trace", trace], stdout=subprocess.PIPE, text=True)
t.check("trace reads the log", r.returncode == 0 and "== PP_iGetCard" in r.stdout
        and "slot 0 > READ RECORD  00 B2 01 0C  Le 00" in r.stdout
        and "90 00 (done)  12 bytes  70 0A 5A 08 47 61 73 FF FF FF 00 10" in r.stdout
        and "FAILED CHECK: CAPK ausente" in r.stdout and "end of PP_iGetCard (-48) PP_ERR_CARD_DATA" in r.stdout,
        r.stdout)

# help and usage errors.
for command in ([], ["probe"], ["display"], ["key"], ["swipe"], ["card"], ["pin"], ["getcard"],
                ["trace"]):
    r = subprocess.run([CLI, *command, "--help"], stdout=subprocess.PIPE, text=True)
    t.check("--help of %s" % (command[0] if command else "the tool"),
            r.returncode == 0 and "Exit codes" in r.stdout, r.stdout)
r = subprocess.run([CLI, "key", "--no-such-option"], stdout=subprocess.PIPE,
                   stderr=subprocess.STDOUT, text=True)
t.check("an unknown option exits 2", r.returncode == 2, r.stdout)
r = subprocess.run([CLI, "probe"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
t.check("no port exits 2", r.returncode == 2 and "--port" in r.stdout, r.stdout)

t.finish()
