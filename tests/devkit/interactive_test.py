"""pinpad-sim --interactive: a person's commands on standard input reach the host (tornikel-cli)
and every screen is printed in a 16 x 2 frame.

Usage: interactive_test.py BUILD_DIR
"""
import subprocess
import sys
import threading

from simkit import Checks, Sim, cli, wait_for

BUILD = sys.argv[1]
t = Checks()

sim = Sim(BUILD, "swipe-card gold 5500000000000004=30121010000|B5500000000000004^OURO/ANA^3012101|00|00|\n",
          ["--interactive"], stdin=subprocess.PIPE)
lines = []
threading.Thread(target=lambda: [lines.append(l.rstrip("\n")) for l in sim.proc.stdout],
                 daemon=True).start()


def shown(text):
    return wait_for(lambda: any(text in l for l in lines))


def say(command):
    sim.proc.stdin.write(command + "\n")
    sim.proc.stdin.flush()


try:
    host = cli(BUILD, sim, "key", "-t", "20", background=True)
    t.check("the key prompt is printed in a frame",
            shown("| TECLE UMA TECLA|") and "+----------------+" in lines, "\n".join(lines))
    say("key 5")
    out, err = host.communicate(timeout=20)
    t.check("key 5 reaches the host", host.returncode == 0 and "key: 5" in out, out + err)

    host = cli(BUILD, sim, "swipe", "-t", "20", background=True)
    shown("|  PASSE O CARTAO|")
    say("swipe mag-credit")
    out, err = host.communicate(timeout=20)
    t.check("a named card's swipe reaches the host",
            host.returncode == 0 and "track 2: 476173******0010=" in out, out + err)

    host = cli(BUILD, sim, "swipe", "-t", "20", background=True)
    wait_for(lambda: sum("PASSE O CARTAO" in l for l in lines) >= 2)
    say("swipe gold")
    out, err = host.communicate(timeout=20)
    t.check("the scenario's own swipe card", host.returncode == 0 and "550000******0004" in out,
            out + err)

    host = cli(BUILD, sim, "pin", "--expect", "2580", "-t", "20", background=True)
    shown("|  DIGITE A SENHA|")
    say("key 2 5 8 0")
    t.check("the PIN shows as asterisks", shown("|****            |"), "\n".join(lines[-12:]))
    say("key confirm")
    out, err = host.communicate(timeout=20)
    t.check("the PIN typed reaches the host's block", host.returncode == 0 and "expected PIN" in out,
            out + err)

    say("insert 0 scripted")
    t.check("insert answers", shown("ok: card scripted inserted"))
    rc, out = cli(BUILD, sim, "card")
    t.check("the inserted card answers its reset", rc == 0 and "3B 65 00 00 9C 11 01 01 03" in out, out)
    say("remove 0")
    shown("ok: card 0 removed")
    rc, out = cli(BUILD, sim, "card")
    t.check("after remove the slot is empty", "no card" in out, out)

    say("swipe no-such-card")
    t.check("an unknown card is refused", shown("error: no swipe card named 'no-such-card'"))
    say("cards")
    t.check("cards lists the named cards", shown("chip  emv-credit"))
    say("quit")
    t.check("quit ends the simulator", wait_for(lambda: sim.proc.poll() is not None) is not None)
finally:
    sim.stop()
t.finish()
