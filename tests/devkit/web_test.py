"""pinpad-sim --web in a real browser (headless Chromium through Selenium): a host
(tornikel-cli) on the simulator's pseudo-terminal, the customer played by clicks and key
strokes on the page, and what the host received and the display showed checked.

Usage: web_test.py BUILD_DIR [SCREENSHOT.png]
Exits 77 (skipped) with a message when no browser, driver or Selenium is installed.
"""
import os
import shutil
import sys
import tempfile
import urllib.error
import urllib.request

BUILD = sys.argv[1]
SHOT = sys.argv[2] if len(sys.argv) > 2 else None

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
except ImportError:
    print("SKIPPED: python3-selenium is not installed (scripts/packages.sh installs it)")
    sys.exit(77)
BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
if BROWSER is None or not os.path.exists(DRIVER):
    print("SKIPPED: no chromium and chromium-driver here (scripts/packages.sh installs them)")
    sys.exit(77)

from simkit import Checks, Sim, cli, wait_for  # noqa: E402

t = Checks()
profile = tempfile.mkdtemp(prefix="tk-chromium-")
options = webdriver.ChromeOptions()
options.binary_location = BROWSER
for arg in ("--headless", "--disable-gpu", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--no-first-run",
            "--disable-dev-shm-usage", "--window-size=1200,900", "--user-data-dir=" + profile):
    options.add_argument(arg)
if os.geteuid() == 0:
    options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox

sim = Sim(BUILD, "sam class01\n", ["--web", "0"])
url = sim.proc.stdout.readline().strip()
browser = None
try:
    t.check("the page's address is on loopback", url.startswith("http://127.0.0.1:"), url)
    browser = webdriver.Chrome(service=Service(DRIVER), options=options)
    browser.get(url)

    def line(n):
        return browser.find_element(By.ID, "line%d" % n).text

    def prompts(text):
        return browser.find_element(By.ID, "log").text.count(text)

    def key(name):
        browser.find_element(By.CSS_SELECTOR, '#keys button[data-key="%s"]' % name).click()

    # The host shows a text: the page's display follows.
    rc, out = cli(BUILD, sim, "display", "NAVEGADOR", "TESTE")
    t.check("the display text shows on the page",
            wait_for(lambda: line(1).strip() == "NAVEGADOR" and line(2).strip() == "TESTE"),
            line(1) + "/" + line(2))

    # A key clicked on the page reaches the host.
    host = cli(BUILD, sim, "key", "-t", "30", background=True)
    wait_for(lambda: "TECLE UMA TECLA" in line(1))
    key("7")
    out, err = host.communicate(timeout=30)
    t.check("a clicked key reaches the host", host.returncode == 0 and "key: 7" in out, out + err)

    # A key typed on the keyboard, and a function key, each once the host asks again.
    shown = prompts("TECLE UMA TECLA")
    host = cli(BUILD, sim, "key", "-t", "30", background=True)
    wait_for(lambda: prompts("TECLE UMA TECLA") > shown)
    browser.find_element(By.TAG_NAME, "body").send_keys("4")
    out, err = host.communicate(timeout=30)
    t.check("a typed key reaches the host", host.returncode == 0 and "key: 4" in out, out + err)
    shown = prompts("TECLE UMA TECLA")
    host = cli(BUILD, sim, "key", "-t", "30", background=True)
    wait_for(lambda: prompts("TECLE UMA TECLA") > shown)
    key("f2")
    out, err = host.communicate(timeout=30)
    t.check("a function key reaches the host", host.returncode == 0 and "key: f2" in out, out + err)

    # A PIN entry shows asterisks; the block the host gets holds the PIN clicked.
    host = cli(BUILD, sim, "pin", "--expect", "1357", "-t", "30", background=True)
    t.check("the PIN prompt shows", wait_for(lambda: "DIGITE A SENHA" in line(1)), line(1))
    for digit in "135":
        key(digit)
    browser.find_element(By.TAG_NAME, "body").send_keys("7")
    t.check("the PIN shows as asterisks", wait_for(lambda: line(2).strip() == "****"), line(2))
    t.check("the page says a PIN is being entered",
            "PIN entry" in browser.find_element(By.ID, "status").text)
    if SHOT:
        browser.save_screenshot(SHOT)
    key("confirm")
    out, err = host.communicate(timeout=30)
    t.check("the host's PIN block holds the PIN clicked",
            host.returncode == 0 and "it is the expected PIN" in out, out + err)
    log = browser.find_element(By.ID, "log").text
    t.check("the live log shows the frames, the PIN keys masked",
            "Z62." in log and "key *" in log and "key 1" not in log, log[-2000:])

    # A chosen card swiped from the list.
    host = cli(BUILD, sim, "swipe", "-t", "30", background=True)
    wait_for(lambda: "PASSE O CARTAO" in line(1))
    Select(browser.find_element(By.ID, "swipe-card")).select_by_value("mag-chip")
    browser.find_element(By.ID, "swipe").click()
    out, err = host.communicate(timeout=30)
    t.check("the chosen card's swipe reaches the host",
            host.returncode == 0 and "track 2: 476173******0028=" in out, out + err)

    # A chosen chip card inserted, its commands in the log, then removed.
    Select(browser.find_element(By.ID, "chip-card")).select_by_value("emv-credit")
    browser.find_element(By.ID, "insert").click()
    t.check("the slot shows the card",
            wait_for(lambda: "in the slot" in browser.find_element(By.ID, "slot0").text))
    rc, out = cli(BUILD, sim, "card", "--apdu", "00A404000E315041592E5359532E4444463031")
    t.check("the inserted card answers the host", rc == 0 and "status 90 00" in out, out)
    t.check("the log shows the card command",
            wait_for(lambda: "I0400" in browser.find_element(By.ID, "log").text or
                     "I1400" in browser.find_element(By.ID, "log").text))
    browser.find_element(By.ID, "remove").click()
    wait_for(lambda: "taken out" in browser.find_element(By.ID, "slot0").text)
    rc, out = cli(BUILD, sim, "card")
    t.check("after Remove the host finds no card", "no card" in out, out)

    # The page's own requests are served; another site's, or another name for loopback, not.
    status = browser.execute_async_script(
        "const done = arguments[0];"
        "fetch('/command', {method: 'POST', body: 'cards'}).then(r => done(r.status))")
    t.check("the page's own command is served", status == 200, str(status))
    for header, value in (("Origin", "http://example.com"), ("Host", "example.com")):
        request = urllib.request.Request(url + "command", data=b"key 1", headers={header: value})
        try:
            code = urllib.request.urlopen(request, timeout=10).status
        except urllib.error.HTTPError as e:
            code = e.code
        t.check("a command with %s %s is refused" % (header, value), code == 403, str(code))
finally:
    if browser is not None:
        browser.quit()
    sim.stop()
    shutil.rmtree(profile, ignore_errors=True)
t.finish()
