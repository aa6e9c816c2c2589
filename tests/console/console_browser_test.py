"""The console's page in headless Chromium (Debian's chromium and
chromium-driver, driven through python3-selenium) against a simulator
started from the page: scan, clocks, a 200-record read-out and its file, a
failing call with its trace. Screenshots go to the folder given.

    console_browser_test.py <orvi tool> <screenshot folder>

A missing browser, driver or selenium fails the test: it never skips.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

TOOL = os.path.abspath(sys.argv[1])
SHOTS = os.path.abspath(sys.argv[2])
RECORDS = 200


def find(name, *candidates):
    for c in candidates:
        if os.path.exists(c):
            return c
    path = shutil.which(name)
    if not path:
        raise RuntimeError("%s not found: install chromium and chromium-driver (scripts/setup.sh test)" % name)
    return path


def record_line(frame_hex, field_a):
    """A type-2000 record reply as its record-file line: 91, bytes 1..7 as
    two decimal digits each (the first two digits of a larger value), field A."""
    frame = bytes.fromhex(frame_hex)
    return "91" + "".join(str(b)[:2].zfill(2) for b in frame[1:8]) + field_a


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.work = tempfile.TemporaryDirectory()
        cls.downloads = os.path.join(cls.work.name, "downloads")
        os.makedirs(cls.downloads)
        cls.console = subprocess.Popen(
            [TOOL, "console", "--listen", "127.0.0.1:0", "--audit", os.path.join(cls.work.name, "audit.log")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=cls.work.name)
        line = cls.console.stdout.readline()
        if "http://127.0.0.1:" not in line:
            cls.console.kill()
            raise RuntimeError("orvi console did not start: " + line)
        cls.base = line.split()[3]
        options = webdriver.ChromeOptions()
        options.binary_location = find("chromium", "/usr/bin/chromium")
        for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=1400,2600",
                     "--user-data-dir=" + os.path.join(cls.work.name, "profile")]:
            options.add_argument(flag)
        options.add_experimental_option("prefs", {"download.default_directory": cls.downloads,
                                                  "download.prompt_for_download": False})
        service = Service(executable_path=find("chromedriver", "/usr/bin/chromedriver"))
        cls.driver = webdriver.Chrome(service=service, options=options)
        cls.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": cls.downloads})
        cls.driver.get(cls.base)
        cls.wait_for(lambda d: len(Select(d.find_element(By.ID, "op-export")).options) > 0)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.console.terminate()
        cls.console.wait(timeout=30)
        cls.console.stdout.close()
        cls.console.stderr.close()
        cls.work.cleanup()

    @classmethod
    def wait_for(cls, condition, seconds=60):
        try:
            return WebDriverWait(cls.driver, seconds, poll_frequency=0.2).until(condition)
        except TimeoutException:
            cls.driver.save_screenshot(os.path.join(SHOTS, "timeout.png"))
            errors = [e.text for e in cls.driver.find_elements(By.CSS_SELECTOR, ".error") if e.text]
            raise AssertionError("the page did not get there; its errors: %s (see timeout.png)" % errors)

    def el(self, id_):
        return self.driver.find_element(By.ID, id_)

    def set_value(self, id_, value):
        e = self.el(id_)
        e.clear()
        e.send_keys(str(value))

    def rows(self, table):
        return [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
                for tr in self.el(table).find_elements(By.CSS_SELECTOR, "tbody tr")]

    def shot(self, name):
        self.driver.save_screenshot(os.path.join(SHOTS, name + ".png"))

    def test_the_technicians_round(self):
        # A simulator from the page, then used as the connection.
        Select(self.el("sim-type")).select_by_value("2000")
        self.set_value("sim-options", "stations=1,2,3 records=%d" % RECORDS)
        self.el("sim-start").click()
        self.wait_for(lambda d: len(self.rows("sims")) == 1)
        self.el("sims").find_element(By.CSS_SELECTOR, "button.sim-use").click()
        sim_port = int(self.rows("sims")[0][2].split(":")[1])
        self.assertEqual(self.el("tcpPort").get_attribute("value"), str(sim_port))

        # Scan: the three stations answer.
        self.set_value("scan-from", 1)
        self.set_value("scan-to", 6)
        self.el("scan-start").click()
        self.wait_for(lambda d: self.el("scan-state").text.startswith("done"))
        found = self.rows("scan-found")
        self.assertEqual([r[0] for r in found], ["1", "2", "3"])
        self.assertEqual(self.el("scan-progress").get_attribute("value"), "6")
        self.shot("scan")

        # The clock of all found.
        self.el("clock-all").click()
        self.wait_for(lambda d: len(self.rows("clock-result")) == 3)
        clocks = self.rows("clock-result")
        self.assertEqual([r[0] for r in clocks], ["1", "2", "3"])
        self.assertTrue(all(r[2] == "105 (success)" for r in clocks), clocks)
        self.shot("clock")

        # A read-out of 200 records: the table and the downloaded file.
        Select(self.el("ro-export")).select_by_value("Collect")
        self.assertEqual(self.el("ro-text").get_attribute("value"), "7;000000;{file}")
        self.el("ro-start").click()
        self.wait_for(lambda d: self.el("ro-status").text != "", seconds=120)
        self.assertEqual(self.el("ro-status").text, "status %d (records collected)" % (200 + RECORDS))
        lines = [r[1] for r in self.rows("ro-records")]
        self.assertEqual(len(lines), RECORDS)
        self.assertEqual(self.el("ro-count").text, str(RECORDS))
        self.shot("readout")
        self.el("ro-download").click()
        self.wait_for(lambda d: [f for f in glob.glob(os.path.join(self.downloads, "records-*.txt"))])
        path = glob.glob(os.path.join(self.downloads, "records-*.txt"))[0]
        time.sleep(0.5)
        with open(path, encoding="ascii") as f:
            downloaded = f.read()
        sim_id = self.rows("sims")[0][0]
        with urllib.request.urlopen(self.base + "api/sims/%s/records" % sim_id) as res:
            frames = json.load(res)["1"]
        expected = [record_line(frame, "7") for frame in frames]
        self.assertEqual(len(expected), RECORDS)
        self.assertEqual(downloaded, "".join(line + "\n" for line in expected))
        self.assertEqual(lines, expected)

        # A call that fails shows its status and trace.
        Select(self.el("op-export")).select_by_value("SearchCtrl")
        self.assertIn("SearchCtrl", self.el("op-doc").text + "SearchCtrl")
        self.set_value("station", 9)
        self.el("op-run").click()
        self.wait_for(lambda d: self.el("op-status").text != "")
        self.assertEqual(self.el("op-status").text, "100")
        self.assertEqual(self.el("op-name").text, "(communication failure)")
        trace = self.rows("op-trace")
        self.assertTrue(any(r[1] == "->" and r[2].startswith("09 F0") and "station" in r[4] for r in trace), trace)
        self.assertTrue(any("no reply" in r[4] for r in trace), trace)
        self.driver.execute_script("document.getElementById('operations').scrollIntoView()")
        self.shot("failing-call")
        self.driver.execute_script("window.scrollTo(0, 0)")
        self.shot("console")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
